// Telling a running MetaStock that a security changed: the notification block in a
// short-lived "MS????.TMP" file of the folder, handed over through the link.
#include <atomic>
#include <chrono>
#include <random>
#include <unistd.h>

#include "metastock/ms_metastock_link.h"
#include "metastock/ms_names.h"
#include "metastock/ms_notify.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_table.h"

namespace metastock {

namespace {

// One pointer for the whole process, atomic so that setting the link on one thread and notifying
// on another each see a whole pointer.
std::atomic<MsMetaStockLink*>& CurrentLink() {
    static std::atomic<MsMetaStockLink*> link{nullptr};
    return link;
}

// Four lowercase letters for a notification file name; each thread seeds its own generator once,
// from the clock with the process id shifted into higher bits.
std::string RandomLetters() {
    thread_local std::minstd_rand random(static_cast<unsigned>(
        std::chrono::system_clock::now().time_since_epoch().count() ^ (static_cast<long long>(::getpid()) << 16)));
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string letters(4, 'a');
    for (char& c : letters)
        c = static_cast<char>(letter(random));
    return letters;
}

NotificationBlock BlockFor(const MsFolder& f, const MsSecurity& s, int sequence) {
    NotificationBlock b;
    b.file_number = s.file_number;
    b.sequence = sequence;
    b.full_name = s.name;
    b.symbol = s.symbol;
    b.period_char = static_cast<char>(s.period_char);
    b.interval = s.interval;
    b.auxiliary = static_cast<uint8_t>(s.auxiliary);
    b.first_date = LongDateOf(s.first_bar);
    b.last_date = LongDateOf(s.last_bar);
    b.first_time = PackedTimeOf(s.first_bar);
    b.last_time = PackedTimeOf(s.last_bar);
    MsTime start;
    MsTime end;
    // A trading-day bound that TimeOfDay cannot read as a time of day is sent as 0.
    b.trading_day_start = TimeOfDay(s.trading_day_start, &start) ? PackedTimeCode(start) : 0;
    b.trading_day_end = TimeOfDay(s.trading_day_end, &end) ? PackedTimeCode(end) : 0;
    b.field_mask = static_cast<uint8_t>(s.field_mask);
    b.folder_path = f.path;
    return b;
}

}  // namespace

// Returns the link it replaces, so a caller can put it back; while no link is set,
// ms_notify_metastock does nothing.
MsMetaStockLink* ms_set_metastock_link(MsMetaStockLink* link) { return CurrentLink().exchange(link); }

void ms_notify_metastock(MsFolder* f, MsSecurity* s) {
    MsMetaStockLink* link = CurrentLink().load();
    if (!link || !BelongsTo(f, s) || !link->IsRunning())
        return;
    MsBytes block;
    if (!EncodeNotificationBlock(BlockFor(*f, *s, f->notify_sequence), &block).ok())
        return;
    // The sequence moves on only once a block is encoded, so a failed encoding uses up no number.
    ++f->notify_sequence;
    MsFileSystem& fs = *f->fs;
    std::string path;
    // Up to 16 random names are tried, skipping any that already exist in the folder; when all 16
    // are taken, no notification goes out.
    for (int attempt = 0; attempt < 16 && path.empty(); ++attempt) {
        const std::string candidate = FolderFilePath(f->path, NotificationFileName(RandomLetters()));
        if (!fs.Exists(candidate))
            path = candidate;
    }
    if (path.empty())
        return;
    const int handle = fs.Open(path, MsOpenMode::kCreate);
    if (handle < 0)
        return;
    // Refresh is called only when the write succeeds; either way the file is then closed and
    // removed, so it lasts only while Refresh runs.
    if (fs.Write(handle, 0, block))
        link->Refresh(path, block);
    fs.Close(handle);
    fs.Remove(path);
}

}  // namespace metastock
