// The main window and the news store: what feeds it (the News table's rows, the session's
// details answers), when the file is opened (first activation, or the start of an
// unattended run) and compacted (every close).
#include <string>

#include "app/vornwnd.h"
#include "platform/paths.h"

void TVornWnd::ConnectNews() {
    News.Options = [this] {
        TNewsOptions options;
        options.EnableNews = FrmItemsList.EdtEnableNews;
        options.ShowNewsBody = static_cast<int>(FrmItemsList.EdtShowNewsBody);
        options.NewsDays = FrmItemsList.EdtNewsDays;
        options.NewsWarnSize = FrmItemsList.EdtNewsWarnSize;
        options.NewsSelectNew = FrmItemsList.EdtNewsSelectNew;
        return options;
    };
    News.DefNews = &rDm.DefNews;
    News.StartDownload = [this] { ItmStartClick(); };
    News.WriteToLog = [this](const std::string& text) { Log(text); };
    // The News, IntervalsForItem and Snap tables all post here; the store reads the
    // News table's current row whichever it was.
    connect(&rDm, &TrDm::NewsPosted, this, [this] { News.TblNewsAfterPost(); });
    Sck.BeforeItemDetails = [this](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int id, std::string& text) {
        return News.SckBeforeItemDetails(table, id, text);
    };
}

void TVornWnd::NewsActivate() {
    if (news_activated_) return;
    news_activated_ = true;
    const std::string folder = platform::DataFolder();
    platform::ForceDirectories(folder);
    News.OpenStore(folder);
}

void TVornWnd::CompactNews() {
    if (!news_activated_) return;
    BusyCursor(true);
    News.CompactNews();
    BusyCursor(false);
}
