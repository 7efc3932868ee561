// The command line, read once at the first show, before the settings are loaded.
#include "app/command_line.h"
#include "app/vornwnd.h"
#include "platform/registry.h"
#include "settings/reg.h"

namespace {

constexpr const char* kLoginKey = "\\SOFTWARE\\Morva\\Vorn4\\Login";

}  // namespace

void TVornWnd::ParseCommandLine(const std::vector<std::string>& arguments) {
    using settings::HKEY_CURRENT_USER;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The report's path is no switch, even when it starts with "/".
        if (argument == kReportSwitch) {
            ++i;
            continue;
        }
        const TSwitch found = MatchSwitch(argument);
        switch (found.Kind) {
            case TSwitchKind::None:
                break;
            case TSwitchKind::Account: {
                SplitAccount(found.Rest, Sck.Settings.UserPrefix, Sck.Settings.UserName);
                // The whole account is remembered, so a later "g" logs in with both.
                platform::TRegistry batch;
                batch.BeginUpdate();
                settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "UserName", Sck.Settings.UserName);
                settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "UserPrefix", Sck.Settings.UserPrefix);
                batch.EndUpdate();
                break;
            }
            case TSwitchKind::Password:
                // Kept in memory only.
                Sck.Settings.Password = found.Rest;
                break;
            case TSwitchKind::Server:
                Sck.SetServerName(found.Rest);
                settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "Server", found.Rest);
                break;
            case TSwitchKind::Go:
                // Without "u:", the account the login dialog (or an earlier "u:") remembered:
                // its type as well as its name, since the server knows the name by both.
                if (Sck.Settings.UserName.empty()) {
                    Sck.Settings.UserName = settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "UserName");
                    Sck.Settings.UserPrefix = settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "UserPrefix");
                }
                if (Sck.Settings.ServerAddress.empty()) {
                    const std::string server = settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "Server");
                    if (!server.empty()) Sck.SetServerName(server);
                }
                ScheduleStart();
                break;
            case TSwitchKind::OutputFile:
                Writer.OutputFile = found.Rest;
                Log("Output file sets to " + found.Rest);
                break;
            case TSwitchKind::BlockSize: {
                const TBlockSize parsed = ParseBlockSize(found.Rest);
                BlockSize = parsed.Size;
                if (parsed.Clamped)
                    Log("Block size " + found.Rest + " is more than a request can ask for; " +
                        std::to_string(kMaxBlockSize) + " is used.");
                if (parsed.Valid) Log("Block size sets to " + (parsed.Clamped ? std::to_string(BlockSize) : found.Rest));
                break;
            }
            case TSwitchKind::ClearPeriod:
                // Loading the settings sets the period again.
                FrmItemsList.EdtPeriod = 0;
                break;
            case TSwitchKind::Dde:
                DdeEnabled = true;
                Log("DDE enabled.");
                break;
            case TSwitchKind::NoTimeCheck:
                Log("Time checking disabled.");
                break;
            case TSwitchKind::LogFile:
                App.LogToFile = true;
                Log("Log file enabled.");
                break;
            case TSwitchKind::CloseWhenDone:
                CloseWhenDone = true;
                break;
        }
    }
}
