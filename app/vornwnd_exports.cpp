// The main window and the exports to other trading programs: the Ensign registration of
// the catalogue's instruments, and what runs at start-up and at the end of a pass.
#include <QTimer>

#include <string>

#include "app/vornwnd.h"
#include "distribution/exports/ensign_files.h"
#include "kiv/format_settings.h"
#include "platform/presence.h"

namespace {

// The window TradingSolutions holds while it runs.
constexpr const char* kTradingSolutionsWindow = "TradingSolutions";

}  // namespace

void TVornWnd::ConnectExports() {
    FrmItemsList.RegisterEnsignSymbols = [this] { RegisterEnsignSymbols(); };
    FrmItemsList.UpdateOmegaSymbols = [this] { SetOmegaOptions(true); };
}

void TVornWnd::StartExports() {
    SetOmegaOptions(false);
    RegisterEnsignSymbols();
    if (FrmItemsList.EdtEnaTradingSol) {
        const std::string workspace = TradingSolutionsWorkspace();
        if (!workspace.empty()) exports::TtrsDm(workspace).RegisterExchange();
    }
    if (FrmItemsList.EdtEnableOmegaExport) CheckOmegaSystem();
}

void TVornWnd::RefreshTradingSolutions() {
    // Its "Standard Tools" toolbar, at the reload button.
    static constexpr const char* kDown = "Standard Tools: lbuttondown 191 13";
    static constexpr const char* kUp = "Standard Tools: lbuttonup 191 13";
    if (!platform::WindowExists(kTradingSolutionsWindow)) return;
    platform::SendMessage(kTradingSolutionsWindow, kDown);
    platform::SendMessage(kTradingSolutionsWindow, kUp);
    QTimer::singleShot(1000, this, [] {
        platform::SendMessage(kTradingSolutionsWindow, kDown);
        platform::SendMessage(kTradingSolutionsWindow, kUp);
    });
}

void TVornWnd::RegisterEnsignSymbols() {
    if (!FrmItemsList.EdtEnsignEnabled) return;
    kiv::TKivMemoryData& items = Dm.TblOptions;
    kiv::TKivMemoryData& instruments = rDm.TblItems;
    // The server's instrument list gives ID and tick size; before a login it is empty
    // and nothing is registered.
    if (!items.Active() || !instruments.Active() || instruments.RecordCount() == 0) return;
    const kiv::TBookmark position = items.GetBookmark();
    const kiv::TBookmark instrument_position = instruments.GetBookmark();
    for (items.First(); !items.Eof(); items.Next()) {
        if (!items.FieldByName("Active").AsBoolean() || items.FieldByName("IsExpired").AsBoolean()) continue;
        const std::string name = items.FieldByName("Name").AsString();
        if (!instruments.Locate("Name", {name})) continue;
        double tick_size = 0;
        const kiv::TField* tick = instruments.FindField("TickSize");
        if (tick == nullptr || !kiv::TryStrToFloat(tick->AsString(), tick_size)) tick_size = 0;
        const metastock::MsStatus status =
            exports::ens_register_symbol(FrmItemsList.EdtEnsignPath, "future.qot", "symbols.dat", name,
                                         instruments.FieldByName("ID").AsString(), exports::EnsDecimals(tick_size));
        if (!status.ok()) {
            // One line for the whole list: the next item would fail the same way.
            App.WriteToLog(nullptr, "Can't register " + name + " with Ensign: " + status.ToString());
            break;
        }
    }
    if (instruments.BookmarkValid(instrument_position)) instruments.GotoBookmark(instrument_position);
    if (items.BookmarkValid(position)) items.GotoBookmark(position);
}
