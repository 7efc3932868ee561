/*
 * Keeps a local news.dbf in step with the remote News table and drives the news pane from it.
 * TblNewsAfterPost stores each newly seen remote item through the unfiltered edit cursor, then
 * refreshes the filtered view. PnlClickClick marks the view's current row as requested and sends
 * an item-details request. SckBeforeItemDetails writes the answer into that row's body.
 * CompactNews deletes old items and packs the file, with the scroll handler switched off
 * meanwhile.
 */
#include "news/news_store.h"

#include <cmath>

#include "common/timetext.h"
#include "kiv/format_settings.h"
#include "kiv/kivmemds.h"
#include "platform/prompter.h"
#include "qdx/session/qdxtabledef.h"
#include "qdx/wire/packet_builders.h"

namespace {

using newsdbf::NewsRecord;

// The remote row's values; kiv raises on a missing field, which ends the caller.
int64_t NumberOf(kiv::TKivMemoryData& table, const char* field) {
    // Trims the field text and reads it as a whole number; text that does not read gives 0.
    int64_t value = 0;
    return kiv::TryStrToInt64(kiv::Trim(table.FieldByName(field).AsString()), value) ? value : 0;
}

}  // namespace

std::string NewsLargeBodyQuestion(double warn_size_kb) {
    return "Message body is greater then " + kiv::FloatToStr(warn_size_kb) +
           "kb. Are you sure you want to download this message?";
}

TNewsStore::TNewsStore(metastock::MsFileSystem& fs) : TblNewsDbfView(fs), TblNewsDbfEdit(fs) {
    // The view consults filter_ for each row, so a filter set through SetNewsFilter applies from
    // the next time the view applies its filter.
    TblNewsDbfView.OnFilterRecord = [this](const NewsRecord& r) { return TblNewsDbfViewFilterRecord(r); };
}

// Without an Options source all options are at their defaults, so EnableNews is false and no
// arrival is stored.
TNewsOptions TNewsStore::Current() const { return Options ? Options() : TNewsOptions{}; }

void TNewsStore::Log(const std::string& text) const {
    if (WriteToLog)
        WriteToLog(text);
}

void TNewsStore::SetNewsFilter(const std::string& filter) {
    news_filter_ = filter;
    filter_ = TNewsFilter(filter);
}

bool TNewsStore::TblNewsDbfViewFilterRecord(const NewsRecord& record) const {
    return filter_.Accepts(record.mainkey, record.date, record.head);
}

kiv::TKivMemoryData* TNewsStore::RemoteNews() const {
    kiv::TKivMemoryData* table = DefNews ? DefNews->DataSet() : nullptr;
    return table && table->Active() ? table : nullptr;
}

void TNewsStore::OpenCursor(TNewsCursor& cursor, const std::string& path) {
    std::string damage;
    // A damaged file is logged even when Open succeeds with a fresh file.
    const newsdbf::DbfStatus opened = cursor.Open(path, &damage);
    if (!damage.empty())
        Log(damage);
    if (!opened.ok())
        Log("The news file " + path + " cannot be opened: " + opened.ToString());
}

void TNewsStore::OpenStore(const std::string& folder) {
    const std::string path = folder + "news.dbf";
    OpenCursor(TblNewsDbfEdit, path);
    OpenCursor(TblNewsDbfView, path);
    TblNewsDbfView.Last();
    if (Pane)
        Pane->ViewChanged();
}

void TNewsStore::RequestDetails(int record_id) {
    TQDXTableOwner* session = DefNews ? DefNews->QDXSocket() : nullptr;
    if (!session)
        return;
    // The table ID is narrowed to 16 bits for the packet, and a send error goes to the session's
    // own error handling.
    uint8_t* request = qdx_pkt_itemdetails(session->NextSeq(), static_cast<int16_t>(DefNews->TableID), record_id);
    session->ProcessError(session->SendPkt(request));
}

void TNewsStore::TblNewsAfterPost() {
    const TNewsOptions options = Current();
    kiv::TKivMemoryData* news = RemoteNews();
    if (!options.EnableNews || !news || news->RecordCount() == 0)
        return;
    try {
        NewsRecord record;
        record.id = NumberOf(*news, "ID");
        // The other tables' posts bring the same News row again and again: the file is
        // not searched for an item this store has just stored or found.
        if (last_arrival_ == record.id)
            return;
        // Locate refreshes the edit cursor first, so an item already in the file is found and
        // remembered rather than appended again.
        if (TblNewsDbfEdit.Locate(record.id)) {
            last_arrival_ = record.id;
            return;  // stored once, never updated here
        }
        record.date = news->FieldByName("TimeStamp").AsString();
        record.head = news->FieldByName("HeadLine").AsString();
        record.mainkey = news->FieldByName("MainKey").AsString();
        record.body_len = NumberOf(*news, "BodySize");
        // The body request names the remote row by its first field, not by the ID column.
        const int record_id = news->Fields(0).AsInteger();
        if (const auto appended = TblNewsDbfEdit.Append(record, ""); !appended.ok()) {
            Log("The news item " + std::to_string(record.id) + " cannot be stored: " + appended.ToString());
            return;
        }
        last_arrival_ = record.id;
        (void)TblNewsDbfView.Refresh();
        if (Pane)
            Pane->ViewChanged();
        if (options.NewsSelectNew) {
            TblNewsDbfView.Last();
            if (Pane)
                Pane->ViewChanged();
            TblNewsDbfViewAfterScroll();
        }
        // When bodies are fetched on arrival and new items are not selected, the stored row gets
        // its own marker and its body is requested at once; the method ends here.
        if (options.ShowNewsBody == 2 && !options.NewsSelectNew) {
            if (TblNewsDbfEdit.Locate(record.id) && TblNewsDbfEdit.SetBody(kNewsRequestedOnArrival).ok())
                RequestDetails(record_id);
            return;
        }
        // Selecting the new row asked for its body already when the mode wants it; a
        // second request would only fetch the same body again.
        if (options.NewsSelectNew && TblNewsDbfView.Locate(record.id) && options.ShowNewsBody > 0 &&
            TblNewsDbfView.Body().empty())
            PnlClickClick();
    } catch (...) {
        // A News row that cannot be read is not stored.
    }
}

void TNewsStore::PnlClickClick() {
    try {
        TQDXTableOwner* session = DefNews ? DefNews->QDXSocket() : nullptr;
        // With no session, or a session not logged in, a visible pane asks the user to connect,
        // and no request is made.
        if ((!session || !session->LoggedIn()) && Pane && Pane->IsVisible()) {
            // Unattended runs have no window, so this is only asked of a user.
            if (platform::Prompter().Confirm("news-offline", kNewsOfflineQuestion, false) && StartDownload)
                StartDownload();
            return;
        }
        const NewsRecord* row = TblNewsDbfView.Current();
        kiv::TKivMemoryData* news = RemoteNews();
        if (!news || !row)
            return;
        const TNewsOptions options = Current();
        // Example: NewsWarnSize 16 sets the limit at 16384 bytes, so a body_len of 20000 asks
        // first.
        if (options.ShowNewsBody != 2 && !options.NewsSelectNew && options.NewsWarnSize > 0 &&
            static_cast<double>(row->body_len) > options.NewsWarnSize * 1024 &&
            !platform::Prompter().Confirm("news-large-body", NewsLargeBodyQuestion(options.NewsWarnSize), false))
            return;
        // Either marker makes Body non-empty, so the viewer shows the marker while the request is
        // out.
        if (news->Locate("ID", {kiv::TValue(row->id)})) {
            (void)TblNewsDbfView.SetBody(kNewsRequested);
            RequestDetails(news->Fields(0).AsInteger());
        } else {
            (void)TblNewsDbfView.SetBody(kNewsUnavailable);
        }
        const std::string body = TblNewsDbfView.Body();
        if (Pane)
            Pane->ShowBanner(body.empty(), body);
    } catch (...) {
        // The request is simply not made.
    }
}

// Answers for other tables return true. Every News answer returns false, including one that is
// dropped.
bool TNewsStore::SckBeforeItemDetails(TQDXTableDef* table, int record_id, const std::string& details) {
    if (table == nullptr || table != DefNews)
        return true;
    try {
        kiv::TKivMemoryData* news = RemoteNews();
        if (!news || !news->Locate(news->Fields(0).FieldName(), {kiv::TValue(int64_t{record_id})}))
            return false;
        const int64_t id = NumberOf(*news, "ID");
        const NewsRecord* shown = TblNewsDbfView.Current();
        // The pane is updated only when the view's current row is the answered item.
        const bool selected = shown && shown->id == id;
        if (!TblNewsDbfEdit.Locate(id) || details.empty())
            return false;
        (void)TblNewsDbfEdit.SetBody(details);
        const std::string body = TblNewsDbfEdit.Body();
        if (selected && Pane)
            Pane->ShowBanner(body.empty(), body);
        // A double click that waited for this body now opens the message window with the stored
        // head and the answer.
        if (Pane && Pane->DetailPending()) {
            Pane->SetDetailPending(false);
            Pane->OpenMessage(TblNewsDbfEdit.Current()->head, details);
        }
    } catch (...) {
        // The answer is dropped.
    }
    return false;
}

void TNewsStore::TblNewsDbfViewAfterScroll() {
    if (!SrcNewsDbfViewEnabled || !Pane)
        return;
    try {
        const NewsRecord* row = TblNewsDbfView.Current();
        if (!row) {
            Pane->SetBannerText(kNewsBannerNoMessage);
            Pane->ShowBanner(true, "");
            return;
        }
        const int64_t id = row->id;
        if (!TblNewsDbfEdit.Locate(id))
            return;
        // PnlClickClick acts on the view's row, which is this same item; locating again refreshes
        // the edit cursor after the view wrote the marker.
        if (TblNewsDbfEdit.Body().empty() && Current().ShowNewsBody > 0) {
            PnlClickClick();
            if (!TblNewsDbfEdit.Locate(id))
                return;
        }
        if (TblNewsDbfEdit.Current()->head.empty()) {
            Pane->SetBannerText(kNewsBannerNoMessage);
            Pane->ShowBanner(true, "");
            return;
        }
        const std::string body = TblNewsDbfEdit.Body();
        Pane->SetBannerText(kNewsBannerDownload);
        Pane->ShowBanner(body.empty(), body);
    } catch (...) {
        // Nothing is shown.
    }
}

void TNewsStore::CompactNews() {
    SrcNewsDbfViewEnabled = false;
    // today is midnight of the current day. Example with NewsDays 2 and today day 100: an item of
    // day 98.6 is 1.4 old and is deleted, while one of day 99.0 is 1.0 old and is kept.
    const kiv::TDateTime today = std::floor(kiv::Now());
    const double days = Current().NewsDays;
    if (Progress)
        Progress(kNewsCompacting, 0);
    if (TblNewsDbfEdit.Active() && TblNewsDbfEdit.Refresh().ok()) {
        const int count = TblNewsDbfEdit.RecordCount();
        int number = 0;
        TblNewsDbfEdit.First();
        // Delete makes the next row current, so the loop moves on by itself only for a kept row.
        // It ends when no row is current or the move fails.
        while (const NewsRecord* row = TblNewsDbfEdit.Current()) {
            // count is taken before any deletion and number counts the rows visited, so the
            // percentage stays between 0 and 99.
            if (Progress && count > 0)
                Progress(kNewsCompacting, number * 100 / count);
            ++number;
            // ParseDateTime reports a text that is no date and gives day 0: such an item goes.
            const double age = today - ParseDateTime(row->date);
            if (age > days - 1) {
                if (const auto deleted = TblNewsDbfEdit.Delete(); !deleted.ok()) {
                    ShowInfo(deleted.ToString());
                    break;
                }
            } else if (!TblNewsDbfEdit.MoveTo(TblNewsDbfEdit.RecNo() + 1)) {
                break;
            }
        }
    }
    // The view is closed before packing and is not reopened here; packing runs even when the
    // refresh failed.
    TblNewsDbfView.Close();
    if (TblNewsDbfEdit.Active()) {
        if (const auto packed = TblNewsDbfEdit.Pack(); !packed.ok())
            ShowInfo(packed.ToString());
    }
    if (ProgressDone)
        ProgressDone();
    SrcNewsDbfViewEnabled = true;
}
