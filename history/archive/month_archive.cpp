/*
 * Takes the one month member out of an archive held in memory, and builds archives in memory, both
 * through libzip. ReadMonthArchive wraps the caller's bytes with OpenArchive and lets
 * FindMonthMember vet every entry's name and pick the month member. It then checks that member's
 * recorded sizes, encryption and ratio, and only after that unpacks it into text. The two
 * unique_ptr deleters tie the archive and the open member to scope; the member pointer is declared
 * later, so it is closed before the archive is discarded. BuildArchive writes into an in-memory
 * source and copies the finished bytes out after closing.
 */
#include "history/archive/month_archive.h"

#include <zip.h>

#include <memory>
#include <string_view>

namespace history {

namespace {

struct ArchiveCloser {
    // Discard rather than close: the archive is only read, so there is nothing to write back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

TArchiveStatus Corrupted(std::string reason) { return {TArchiveResult::Corrupted, std::move(reason)}; }

// Refused: empty names, a leading slash or backslash, a drive letter as in "C:x", and ".."
// anywhere, even inside a harmless-looking name such as "a..b".
bool UnsafePath(std::string_view name) {
    return name.empty() || name.front() == '/' || name.front() == '\\' ||
           (name.size() > 1 && name[1] == ':') || name.find("..") != std::string_view::npos;
}

bool IsMonthMember(std::string_view name) { return name == kMonthMember || name == "data"; }

ArchivePtr OpenArchive(std::span<const uint8_t> bytes, std::string& reason) {
    zip_error_t error;
    zip_error_init(&error);
    // The last 0 keeps libzip from freeing the caller's bytes; the archive only borrows them for
    // the length of the call.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        reason = zip_error_strerror(&error);
        // When the open fails, the source has not been taken over and is still ours to free.
        if (source) zip_source_free(source);
    }
    zip_error_fini(&error);
    return ArchivePtr(archive);
}

// The index of the one month member; a status when there is none or the archive is unsafe.
bool FindMonthMember(zip_t* archive, zip_uint64_t& index, TArchiveStatus& status) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    int found = 0;
    // Every entry's name is vetted, not only the month member's, so one unsafe name anywhere makes
    // the whole archive corrupted; index ends on the last match.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name || UnsafePath(name)) {
            status = Corrupted(std::string("unsafe member path '") + (name ? name : "") + "'");
            return false;
        }
        if (IsMonthMember(name)) {
            index = static_cast<zip_uint64_t>(i);
            ++found;
        }
    }
    // found counts every match, so an archive holding both "data." and "data" is refused rather
    // than one of them being picked.
    if (found > 1) {
        status = Corrupted("more than one month file");
        return false;
    }
    if (found == 0) {
        status = {TArchiveResult::NoMonthFile, "no month file \"data.\""};
        return false;
    }
    return true;
}

}  // namespace

TArchiveStatus ReadMonthArchive(std::span<const uint8_t> bytes, std::string& text, const TArchiveLimits& limits) {
    // Every failing return below leaves text empty, either through this clear or an explicit one
    // later.
    text.clear();
    // libzip takes no bytes for a new, empty archive; an answer must hold one.
    if (bytes.empty()) return Corrupted("no archive");
    std::string reason;
    ArchivePtr archive = OpenArchive(bytes, reason);
    if (!archive) return Corrupted(reason);
    zip_uint64_t index = 0;
    TArchiveStatus status;
    if (!FindMonthMember(archive.get(), index, status)) return status;

    zip_stat_t stat;
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) return Corrupted(zip_strerror(archive.get()));
    const zip_uint64_t wanted = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & wanted) != wanted) return Corrupted("the month file's sizes are unknown");
    if (stat.encryption_method != ZIP_EM_NONE) return Corrupted("the month file is encrypted");
    if (stat.size > limits.MaxUnpackedBytes) return Corrupted("the month file is too large");
    // Example: a member packed into 1000 bytes may unpack to at most 100000 with the default ratio
    // of 100.
    if (stat.size > stat.comp_size * limits.MaxRatio) return Corrupted("the month file packs too tightly");

    FilePtr file(zip_fopen_index(archive.get(), index, 0));
    if (!file) return Corrupted(zip_strerror(archive.get()));
    // Read until libzip reports the end, which is where it checks the member's checksum;
    // a member that unpacks longer than its entry promises is refused.
    text.resize(static_cast<size_t>(stat.size) + 1);
    zip_uint64_t read = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), text.data() + read, text.size() - read);
        if (n < 0) {
            reason = zip_file_strerror(file.get());
            text.clear();
            return Corrupted(reason);
        }
        if (n == 0) break;
        read += static_cast<zip_uint64_t>(n);
        if (read > stat.size) break;
    }
    if (read != stat.size) {
        text.clear();
        return Corrupted("the month file's length differs from its entry");
    }
    // Drops the spare byte once the length is known to match.
    text.resize(static_cast<size_t>(read));
    return {TArchiveResult::Read, {}};
}

std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target) return {};
    zip_source_keep(target);  // the bytes are read back after the archive is closed
    std::string archive_bytes;
    if (zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr)) {
        bool added = true;
        for (const auto& [name, bytes] : members) {
            // The member only borrows its bytes from members; libzip reads them in zip_close, so
            // the vector has to outlive that call, which it does within this function.
            zip_source_t* member = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            if (member && zip_file_add(archive, name.c_str(), member, ZIP_FL_ENC_UTF_8) >= 0) continue;
            // zip_file_add does not take over the source when it fails, so it is freed here.
            if (member) zip_source_free(member);
            added = false;
            break;
        }
        if (!added || zip_close(archive) != 0) {
            zip_discard(archive);
            zip_source_free(target);
            return {};
        }
        zip_stat_t stat;
        // The whole buffer is read back in one read; a short read yields an empty result, just as
        // a libzip failure does.
        if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
            archive_bytes.resize(static_cast<size_t>(stat.size));
            const zip_int64_t n = zip_source_read(target, archive_bytes.data(), archive_bytes.size());
            if (n != static_cast<zip_int64_t>(archive_bytes.size())) archive_bytes.clear();
            zip_source_close(target);
        }
    }
    // Drops the reference kept by zip_source_keep; the archive gave up its own reference when it
    // was closed or discarded.
    zip_source_free(target);
    return archive_bytes;
}

std::string BuildMonthArchive(const std::string& text) { return BuildArchive({{kMonthMember, text}}); }

}  // namespace history
