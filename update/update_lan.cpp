/*
 * Runs one update check against a LAN folder and then an FTP location. It reads the version file,
 * compares it with LocalVersion and, for a newer version, fetches the signature and then the
 * installer into a private folder, verifies them and announces the offer. Execute drives CheckLan
 * and CheckFtp. Each builds a TSource whose Fetch closure copies files from its own location, then
 * hands the version bytes to Consider, which calls Compare and then Offer; any failure in Offer
 * goes through Refuse. The verified folder is held in announced_ until AnnouncementClosed releases
 * it, and while it is held Execute does nothing and InstallNow may run the installer.
 */
#include "update/update_lan.h"

#include <QDateTime>

#include <cstdlib>

#include "platform/prompter.h"
#include "settings/reg.h"
#include "update/installer.h"
#include "update/private_folder.h"
#include "update/update_schedule.h"
#include "update/update_signature.h"

using namespace update;

namespace {

// Appends the delimiter unless the path already ends with it, so "/mnt/share" becomes
// "/mnt/share/" and an empty path becomes "/".
std::string WithTrailing(std::string path, char delimiter) {
    if (path.empty() || path.back() != delimiter) path += delimiter;
    return path;
}

// A registry text that is a whole number; none otherwise.
bool ReadNumber(const std::string& text, long long& value) {
    // Empty text is no number, so an absent or blank registry entry leaves the setting as it was.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // Any text left after the digits, as in "1x" or "12 ", makes the read fail; value may already
    // be overwritten then, so callers use it only on true.
    return end && *end == '\0';
}

}  // namespace

TUpdateLan::TUpdateLan(QObject* parent) : QObject(parent) {
    LastCheck = kiv::Now();
    timer_.setInterval(kCheckTimerMs);
    connect(&timer_, &QTimer::timeout, this, &TUpdateLan::CheckTimer);
    timer_.start();
}

TUpdateLan::~TUpdateLan() = default;

void TUpdateLan::LoadSettings() {
    // Each read goes to the same RegEntry key under HKEY_CURRENT_USER.
    const auto read = [this](const char* name) { return settings::RegReadString(settings::HKEY_CURRENT_USER, RegEntry, name); };
    long long number = 0;
    // A setting changes only when the registry holds a valid value; otherwise the default or the
    // last loaded value stays.
    if (ReadNumber(read("UseLan"), number)) UseLan = number != 0;
    if (ReadNumber(read("UseFtp"), number)) UseFtp = number != 0;
    if (std::string text = read("LanPath"); !text.empty()) LanPath = text;
    if (std::string text = read("FtpPath"); !text.empty()) FtpPath = text;
    if (std::string text = read("FtpPassword"); !text.empty()) FtpPassword = text;
    // Read unconditionally, so an empty read clears KeyFile and only the release key is trusted.
    KeyFile = read("KeyFile");
    // Only positive sizes are taken; zero or a negative number keeps the current cap.
    if (ReadNumber(read("MaxInstallerBytes"), number) && number > 0) MaxInstallerBytes = number;
    // Only 1 to 3600 seconds are accepted, e.g. 7200 keeps the previous time-out.
    if (ReadNumber(read("FtpTimeout"), number) && number > 0 && number <= 3600) FtpTimeout = static_cast<int>(number);
}

// Only the four settings of the setup page are written; the password, key file, size cap and
// time-out are only ever read.
void TUpdateLan::SaveSettings() {
    const auto write = [this](const char* name, const std::string& text) {
        settings::RegWriteString(settings::HKEY_CURRENT_USER, RegEntry, name, text);
    };
    write("UseLan", UseLan ? "1" : "0");
    write("UseFtp", UseFtp ? "1" : "0");
    write("LanPath", LanPath);
    write("FtpPath", FtpPath);
}

void TUpdateLan::CheckTimer() {
    // With no period the timer keeps ticking untouched and no check runs.
    if (CheckPeriod <= 0) return;
    // Stopping and restarting around the check makes the next tick come a full kCheckTimerMs after
    // the check ended.
    timer_.stop();
    // Example: LastCheck day 100.2, now 101.3, CheckPeriod 1: 1.1 days passed, so it is due if the
    // current hour is inside HrFrom..HrTo.
    if (PeriodicCheckDue(kiv::Now(), LastCheck, CheckPeriod, QTime::currentTime().hour(), HrFrom, HrTo))
        Execute(false);
    timer_.start();
}

bool TUpdateLan::Execute(bool interactive) {
    // While a version is announced, further checks do nothing.
    if (NewVersionShown()) return false;
    // Settings are reloaded on every check, so registry changes, such as those AnnouncementClosed
    // writes, take effect here.
    LoadSettings();
    // LastCheck is set before the checks, so even a failed check waits a full period before the
    // next periodic one.
    LastCheck = kiv::Now();
    bool result = false;
    if (BusyCursor) BusyCursor(true);
    // The FTP check runs only when the LAN check did not leave an announcement, i.e. it found
    // nothing or its installer was refused.
    const bool announced = (UseLan && CheckLan(interactive, result)) || (UseFtp && CheckFtp(interactive, result));
    if (BusyCursor) BusyCursor(false);
    return announced || result;
}

bool TUpdateLan::CheckLan(bool interactive, bool& result) {
    // replace starts a fresh status text; the FTP check's first line appends to it.
    Status("Checking for LAN update:", true);
    const std::string folder = WithTrailing(LanPath, '/');
    std::string bytes;
    const TFetchStatus read = ReadLanFile(folder + VerinfoFile, kMaxVersionFileBytes, bytes);
    // TooLarge still goes on so that Consider reports the size; any other failure ends the LAN
    // check.
    if (read != TFetchStatus::Ok && read != TFetchStatus::TooLarge) {
        Status(" Can't read version information from folder '" + folder + "'\n");
        return false;
    }
    // The closure holds folder by reference; it is used only inside Consider and Offer, while this
    // frame is alive.
    const TSource source{"LAN", "\n", LanMessage, folder,
                         [&folder](const std::string& name, const std::string& destination, int64_t max_bytes) {
                             return CopyLanFile(folder + name, destination, max_bytes);
                         }};
    return Consider(read, bytes, source, interactive, result);
}

bool TUpdateLan::CheckFtp(bool interactive, bool& result) {
    Status("Checking for FTP update:");
    const std::string path = WithTrailing(FtpPath, '/');
    const TFtpLocation location = TFtpLocation::Parse(path);
    // The login is always anonymous, with FtpPassword and FtpTimeout from the settings.
    TFtpFetch ftp(location, "anonymous", FtpPassword, FtpTimeout);
    std::string listing;
    // Connection failures and failures other than a missing directory are logged with the
    // fetcher's detail as well as shown.
    switch (ftp.List(listing)) {
        case TFetchStatus::Ok:
            break;
        case TFetchStatus::CannotConnect:
            Status(" Can't connect FTP server '" + location.Host + "'.");
            WriteLog("FTP update: " + ftp.Detail());
            return false;
        case TFetchStatus::NoDirectory:
            Status(" Directory '" + location.Directory + "' not found.");
            return false;
        default:
            Status(" Version information not found.");
            WriteLog("FTP update: " + ftp.Detail());
            return false;
    }
    // The listing must name the version file before a read of it is tried.
    if (!TFtpFetch::Lists(listing, VerinfoFile)) {
        Status(" Version information not found.");
        return false;
    }
    std::string bytes;
    const TFetchStatus read = ftp.Read(VerinfoFile, kMaxVersionFileBytes, bytes);
    if (read != TFetchStatus::Ok && read != TFetchStatus::TooLarge) {
        Status(" Can't download version information.");
        return false;
    }
    // FTP status lines carry no newline, and the closure reuses the same connection object, alive
    // until this method returns.
    const TSource source{"FTP", "", FtpMessage, path,
                         [&ftp](const std::string& name, const std::string& destination, int64_t max_bytes) {
                             return ftp.Download(name, destination, max_bytes);
                         }};
    return Consider(read, bytes, source, interactive, result);
}

bool TUpdateLan::Consider(TFetchStatus read, const std::string& bytes, const TSource& source, bool interactive,
                          bool& result) {
    // An oversized version file is reported but does not set result, so a non-interactive caller
    // sees no outcome.
    if (read == TFetchStatus::TooLarge) {
        Status(" Version information is larger than " + std::to_string(kMaxVersionFileBytes) + " bytes." +
               source.LineEnd);
        return false;
    }
    TUpdateVersion remote;
    const TFound found = Compare(bytes, source, interactive, remote);
    // Only an interactive check counts a not-newer version as a result; the user has just seen the
    // box saying so.
    if (found == TFound::NotNewer && interactive) result = true;
    if (found != TFound::Newer) return false;
    const std::string message = "Local version " + LocalVersion + " " + source.Name + " remote version " +
                                remote.Text() + "\n" + source.Question;
    // A refusal has already shown the user a box, so it counts as a result for Execute.
    if (!Offer(remote, message, source, interactive)) result = true;
    // True only when Offer kept the folder for an announcement; without an Announce hook this
    // stays false.
    return NewVersionShown();
}

TUpdateLan::TFound TUpdateLan::Compare(const std::string& bytes, const TSource& source, bool interactive,
                                       TUpdateVersion& remote) {
    const std::string line_end = source.LineEnd;
    const TVersionFile file = ReadVersionFile(bytes);
    const std::optional<TUpdateVersion> local = ParseUpdateVersion(LocalVersion);
    // An unreadable or malformed version file and an unparsable LocalVersion are both reported as
    // the same reading error.
    if (file.Status != TVersionFileStatus::Ok || !local) {
        Status(" Error reading version information." + line_end);
        return TFound::Nothing;
    }
    remote = file.Version;
    // Example: local 3.0.12, remote 3.1.0: minor 1 > 0, so it is newer; remote 3.0.12 equals local
    // and is not.
    if (IsNewerVersion(remote, *local)) {
        Status(" New version found." + line_end);
        return TFound::Newer;
    }
    if (interactive) {
        Status(" Old version found." + line_end);
        platform::Prompter().Information("update-not-newer", "Local version " + LocalVersion + "\n" + source.Name +
                                                                 " remote version " + remote.Text() + "\n" +
                                                                 "No need to upgrade.");
    }
    return TFound::NotNewer;
}

bool TUpdateLan::Offer(const TUpdateVersion& remote, const std::string& message, const TSource& source,
                       bool interactive) {
    // origin is only used in messages, naming where the installer was offered.
    const std::string origin = source.Location + InstallFile;
    const char* line_end = source.LineEnd;
    const TFetchInto& fetch = source.Fetch;
    // Held by unique_ptr so that every refusal below releases the folder on return; only an
    // announcement moves it into announced_.
    auto folder = std::make_unique<TPrivateFolder>();
    if (!folder->Made()) {
        Refuse(remote, origin, "no private temporary folder could be made for it", line_end);
        return false;
    }
    const std::string installer = folder->File(InstallFile);
    const std::string signature = installer + ".sig";
    // The small signature first: an installer without one is not worth its download.
    switch (fetch(InstallFile + ".sig", signature, static_cast<int64_t>(kMaxSignatureBytes))) {
        case TFetchStatus::Ok:
            break;
        case TFetchStatus::NotFound:
            Refuse(remote, origin, "it has no signature ('" + InstallFile + ".sig' is missing)", line_end);
            return false;
        case TFetchStatus::TooLarge:
            Refuse(remote, origin, "its signature is not a signature (too large)", line_end);
            return false;
        default:
            Refuse(remote, origin, "its signature could not be fetched", line_end);
            return false;
    }
    // MaxInstallerBytes also bounds the whole-file read that VerifyDetachedSignature does.
    switch (fetch(InstallFile, installer, MaxInstallerBytes)) {
        case TFetchStatus::Ok:
            break;
        case TFetchStatus::TooLarge:
            Refuse(remote, origin, "it is larger than " + std::to_string(MaxInstallerBytes) + " bytes", line_end);
            return false;
        default:
            Refuse(remote, origin, "it could not be fetched", line_end);
            return false;
    }
    std::vector<std::string> skipped;
    // An empty KeyFile is skipped by TrustedKeys, leaving only the release key.
    const std::vector<std::string> keys = TrustedKeys({KeyFile}, &skipped);
    for (const std::string& file : skipped) WriteLog("Update: the key file '" + file + "' holds no public key.");
    const TSignatureCheck check = VerifyDetachedSignature(installer, signature, keys);
    if (!check.Verified()) {
        Refuse(remote, origin, check.Reason, line_end);
        return false;
    }
    WriteLog("Update: version " + remote.Text() + " offered at '" + origin + "', its signature verified.");
    // With no Announce hook the offer is only logged, and the folder is released on return, so
    // NewVersionShown stays false.
    if (!Announce) return true;
    announced_ = std::move(folder);
    announced_installer_ = installer;
    // The window is shown when the user asked for the check or HideWindow is off; otherwise only
    // the tray icon announces.
    Announce({message, installer, interactive || !HideWindow});
    return true;
}

// Every refusal is shown in a status line, written to the log and shown in a box, even for a
// periodic check.
void TUpdateLan::Refuse(const TUpdateVersion& remote, const std::string& origin, const std::string& reason,
                        const char* line_end) {
    Status(" Installer refused: " + reason + "." + line_end);
    const std::string text = "A newer version " + remote.Text() + " is offered at '" + origin +
                             "', but its installer was refused: " + reason + ".\nNothing was installed.";
    WriteLog(text);
    platform::Prompter().Information("update-refused", text, "Update");
}

bool TUpdateLan::InstallNow() {
    // Nothing is run without a verified announcement.
    if (!announced_) return false;
    const bool started = RunInstaller ? RunInstaller(announced_installer_) : TInstaller().Run(announced_installer_);
    // On failure the announcement is kept, so the confirmation window stays open and Yes can be
    // tried again.
    if (!started) {
        platform::Prompter().Information("update-install-failed",
                                         "The installer '" + announced_installer_ + "' could not be run.", "Update");
        return false;
    }
    // Terminate runs only after the installer started.
    if (Terminate) Terminate();
    return true;
}

void TUpdateLan::AnnouncementClosed(bool dont_check_again) {
    // Only the registry is changed; UseLan and UseFtp in memory switch off at the next
    // LoadSettings, which every Execute does.
    if (dont_check_again) {
        settings::RegWriteString(settings::HKEY_CURRENT_USER, RegEntry, "UseLan", "0");
        settings::RegWriteString(settings::HKEY_CURRENT_USER, RegEntry, "UseFtp", "0");
    }
    // Releasing the folder ends NewVersionShown, so later checks run again.
    announced_.reset();
    announced_installer_.clear();
}

void TUpdateLan::Status(const std::string& line, bool replace) {
    // Lines build up in StatusText until a replacing line starts over; the whole text goes to the
    // label each time.
    StatusText = replace ? line : StatusText + line;
    if (StatusLabel) StatusLabel(StatusText);
}

void TUpdateLan::WriteLog(const std::string& line) const {
    if (Log) Log(line);
}
