// The news store: news.dbf in the program's data folder with its two cursors, the
// arrival of News rows from the server, body requests (QDX_ITEMDETAILS) and their
// answers, the selected message's body, the news filter and the compaction at close.
// The window (TFrmNews) is a thin view of it through TNewsPane; unattended runs have no
// pane and run the same code, so the file stays current there too.
//
// Owned by the main window's non-visual part; main thread only. The file's failures are
// values of the cursors; as the store's handlers end silently on failure, they only log
// (a damaged file: one line, the file set aside and a fresh one started).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "metastock/ms_file_system.h"
#include "news/news_cursor.h"
#include "news/news_filter.h"

class TQDXTableDef;
namespace kiv {
class TKivMemoryData;
}

// The "News" page of the options.
struct TNewsOptions {
    bool EnableNews = false;
    int ShowNewsBody = 0;  // 0 on request, 1 when the title is selected, 2 when a message arrives
    double NewsDays = 2;
    double NewsWarnSize = 16;  // kb; 0: never ask
    bool NewsSelectNew = false;
};

// The texts the store shows and asks.
inline constexpr char kNewsOfflineQuestion[] =
    "Message unavailable while offline.\nIf you would like to retrieve this message,\nyou must connect to the server.\n"
    "Connect now?";
inline constexpr char kNewsBannerDownload[] = "Click here if you want to download message body";
inline constexpr char kNewsBannerNoMessage[] = "There is no message selected";
inline constexpr char kNewsCompacting[] = "Compacting news database...";
// BODY while a request is out: from the window, and for a new item fetched on arrival.
inline constexpr char kNewsRequested[] = "<EMPTY>";
inline constexpr char kNewsRequestedOnArrival[] = "< EMPTY >";
inline constexpr char kNewsUnavailable[] = "<unavailable>";
std::string NewsLargeBodyQuestion(double warn_size_kb);

// The news window's body pane and message windows, as the store drives them.
class TNewsPane {
public:
    virtual ~TNewsPane() = default;
    virtual bool IsVisible() const = 0;
    virtual void SetBannerText(const std::string& text) = 0;
    // Exactly one of the two shows: the banner, or the body viewer holding body.
    virtual void ShowBanner(bool banner, const std::string& body) = 0;
    // ShowDetailPending: set by a double click on a title whose body is not fetched yet.
    virtual bool DetailPending() const = 0;
    virtual void SetDetailPending(bool pending) = 0;
    virtual void OpenMessage(const std::string& caption, const std::string& text) = 0;
    // The view's rows or its current row changed.
    virtual void ViewChanged() = 0;
};

class TNewsStore {
public:
    explicit TNewsStore(metastock::MsFileSystem& fs = metastock::PosixFileSystem());

    // ---- surroundings, set by the owner
    std::function<TNewsOptions()> Options;
    // The remote table definition "News": its data set is the session's News table, its
    // socket the session that requests go to.
    TQDXTableDef* DefNews = nullptr;
    TNewsPane* Pane = nullptr;
    // Start a download as the Start command does.
    std::function<void()> StartDownload;
    std::function<void(const std::string&)> WriteToLog;
    // The progress window: a text and a percentage; ProgressDone closes it.
    std::function<void(const std::string& text, int percent)> Progress;
    std::function<void()> ProgressDone;

    // ---- the file
    TNewsCursor TblNewsDbfView;  // the window's list: filtered by NewsFilter
    TNewsCursor TblNewsDbfEdit;  // unfiltered: lookups and writes
    bool SrcNewsDbfViewEnabled = true;
    const std::string& NewsFilter() const { return news_filter_; }
    void SetNewsFilter(const std::string& filter);

    // news.dbf in folder (ending with "/"): created when missing; both cursors opened,
    // the view on its last row.
    void OpenStore(const std::string& folder);
    // A row was posted in the remote News, IntervalsForItem or Snap table: the News
    // table's current row is stored once.
    void TblNewsAfterPost();
    // Requests the body of the view's current row.
    void PnlClickClick();
    // A QDX_ITEMDETAILS answer: false (handled) for News, true for other tables.
    bool SckBeforeItemDetails(TQDXTableDef* table, int record_id, const std::string& details);
    // Shows the view's current row in the pane.
    void TblNewsDbfViewAfterScroll();
    bool TblNewsDbfViewFilterRecord(const newsdbf::NewsRecord& record) const;
    // Deletes the items older than the kept days and packs the file.
    void CompactNews();

private:
    TNewsOptions Current() const;
    void Log(const std::string& text) const;
    // Sends QDX_ITEMDETAILS for a record of the remote News table.
    void RequestDetails(int record_id);
    // The remote News table when it is open.
    kiv::TKivMemoryData* RemoteNews() const;
    void OpenCursor(TNewsCursor& cursor, const std::string& path);

    std::string news_filter_;
    TNewsFilter filter_;
    std::optional<int64_t> last_arrival_;  // the News row handled last
};
