// The main window and the Omega export: the registration in Omega's symbol universe and
// the server's symbol filter file, the checks before an export, and the converter.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <string>
#include <vector>

#include "app/vornwnd.h"
#include "distribution/exports/omega.h"
#include "metastock/ms_names.h"
#include "platform/presence.h"
#include "platform/prompter.h"
#include "settings/reg.h"

namespace {

constexpr const char* kVorn4 = "\\SOFTWARE\\Morva\\Vorn4";
// While the converter runs it holds this window; a timed download waits for it.
constexpr const char* kConverterWindow = "TMs2OmWnd";

std::string ReadCurrentUser(const char* key, const char* name) {
    return settings::RegReadString(settings::HKEY_CURRENT_USER, key, name);
}

}  // namespace

void TVornWnd::SetOmegaOptions(bool force) {
    if (!force && ReadCurrentUser(kVorn4, "CheckOmega") == "0") return;  // done before
    const std::string universe_folder = ReadCurrentUser("\\Software\\Omega Research\\OmegaUniverse\\Main", "Path");
    if (universe_folder.empty()) return;  // Omega is not installed
    auto done = [] { settings::RegWriteString(settings::HKEY_CURRENT_USER, kVorn4, "CheckOmega", "0"); };

    exports::ExpDatabase universe;
    exports::ExpStatus status = universe.Open(metastock::FolderFilePath(universe_folder, "universe.mdb"));
    if (status.ok)
        status = exports::RegisterOmegaExchange(universe,
                                                [this] { App.WriteToLog(nullptr, "Registering MORVA exchange..."); });
    if (!status.ok) {
        App.WriteToLog(nullptr, "Error accessing exchanges list: " + status.message);
        done();
        return;
    }
    kiv::TKivMemoryData& items = Dm.TblOptions;
    if (items.Active()) {
        App.WriteToLog(nullptr, "Checking symbols...");
        std::vector<std::string> symbols;
        const kiv::TBookmark position = items.GetBookmark();
        for (items.First(); !items.Eof(); items.Next()) symbols.push_back(items.FieldByName("Symbol").AsString());
        if (items.BookmarkValid(position)) items.GotoBookmark(position);
        (void)exports::RegisterOmegaSymbols(universe, symbols);  // a symbol that will not go in is not fatal
    }
    universe.Close();

    const metastock::MsStatus filter =
        exports::RegisterOmegaSymbolFilter(ReadCurrentUser("\\Software\\Omega Research\\Server\\Main", "ServerDir"));
    if (filter.code() == metastock::MsCode::kFileError) {
        App.WriteToLog(nullptr, filter.ToString());
        return;  // tried again at the next start
    }
    done();
}

bool TVornWnd::CheckOmegaSystem() {
    struct statvfs disk {};
    if (::statvfs(".", &disk) == 0 && static_cast<double>(disk.f_bavail) * disk.f_frsize < 10000000)
        platform::Prompter().Information(
            "omega-disk-space",
            "Free disk space on your hard drive is low. It may cause some problems in working with Omega ProSuite. "
            "To export Omega data you need at least 10Mb of free space.");
    struct sysinfo memory {};
    if (::sysinfo(&memory) != 0 || static_cast<double>(memory.totalram) * memory.mem_unit >= 64000000) return true;
    platform::Prompter().Information(
        "omega-memory", "At least 64Mb of physical memory required to export Omega data. Export to Omega will be disabled.");
    FrmItemsList.EdtEnableOmegaExport = false;
    FrmItemsList.SaveSettings();
    return false;
}

void TVornWnd::ItpOAutomaticClick() { RunOmegaExport(false); }

void TVornWnd::ItpOManualClick() { RunOmegaExport(true); }

void TVornWnd::BtnOmegaClick() { RunOmegaExport(OmegaButtonManual); }

void TVornWnd::RunOmegaExport(bool manual) {
    if (!CheckOmegaSystem()) return;
    OmegaButtonManual = manual;
    // A converter still at work on the last automatic export is left to finish it.
    if (!manual && platform::WindowExists(kConverterWindow)) return;
    QStringList arguments;
    for (const std::string& a : exports::OmegaConverterArguments(
             manual ? exports::TOmegaExportMode::Manual : exports::TOmegaExportMode::Automatic,
             FrmItemsList.EdtOMZPath, FrmItemsList.EdtEnableOmegaImport))
        arguments << QString::fromStdString(a);
    const QString folder = QCoreApplication::applicationDirPath();
    const QString program =
        OmegaConverter.empty() ? folder + "/ms2om.exe" : QString::fromStdString(OmegaConverter);
    // The converter reads the folders once their last writes have settled; it is not
    // waited for, and one that cannot be started says nothing.
    QTimer::singleShot(1000, this, [program, arguments, folder] {
        QProcess::startDetached(program, arguments, folder);
    });
}
