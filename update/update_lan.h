// TUpdateLan (instance UpdateLan1 of the main window): checks whether a newer build of
// the program is offered in a LAN folder or at an FTP location and, when it is, offers
// to install it. A check reads the one-line version file next to the installer and
// compares it with the program's own version; a newer version is offered only after its
// installer and the detached signature beside it ("<installer>.sig") were fetched into a
// private temporary folder and the signature verified against a trusted key. Otherwise
// the user is told why the installer was refused, and nothing runs.
//
// Main thread only (QtCore: the periodic check's timer). A check blocks while it reads
// the folder or talks to the FTP server, bounded by the FTP time-out and size caps. The
// settings live in the registry under RegEntry; questions and boxes go through
// platform::Prompter(); the window that announces a version is reached through Announce.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kiv/datetime.h"
#include "update/update_fetch.h"
#include "update/update_version.h"

namespace update {
class TPrivateFolder;
}

// What the confirmation window shows of a newer version.
struct TUpdateAnnouncement {
    std::string Message;        // the versions and the question
    std::string InstallerPath;  // the verified installer in its private folder
    bool ShowWindow = true;     // false: the tray icon alone announces it
};

class TUpdateLan : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kDefaultRegEntry = "\\SOFTWARE\\Morva\\Vorn 3.0\\Update";
    // The anonymous FTP login's password unless the setting "FtpPassword" gives another.
    static constexpr const char* kDefaultFtpPassword = "vrn";
    static constexpr int64_t kDefaultMaxInstallerBytes = int64_t{256} << 20;
    static constexpr int kDefaultFtpTimeout = 30;
    static constexpr int kCheckTimerMs = 60000;

    explicit TUpdateLan(QObject* parent = nullptr);
    ~TUpdateLan() override;

    // ---- properties
    std::string LanPath = "/net/computer/path/";
    std::string FtpPath = "ftp://ftp.example.org/pub/vorn/";
    std::string InstallFile = "vorn.tar.gz";
    std::string VerinfoFile = "vorn.inf";
    std::string LanMessage = "Would you like to upgrade your installation?";
    std::string FtpMessage = "You may download it from ftp site. Download now?";
    std::string RegEntry = kDefaultRegEntry;
    bool UseLan = false;
    bool UseFtp = false;
    double CheckPeriod = 0;  // days; 0 or less: no periodic check
    int HrFrom = 0;
    int HrTo = 0;
    bool HideWindow = false;
    // Settings beside the four of the "Auto upgrade" page, read from RegEntry:
    // "FtpPassword", "KeyFile" (a PEM public key trusted beside the release key),
    // "MaxInstallerBytes" and "FtpTimeout" (seconds).
    std::string FtpPassword = kDefaultFtpPassword;
    std::string KeyFile;
    int64_t MaxInstallerBytes = kDefaultMaxInstallerBytes;
    int FtpTimeout = kDefaultFtpTimeout;
    // The running program's version, a.b.d, and the title in the tray icon's hint.
    std::string LocalVersion = "0.0.0";
    std::string ApplicationTitle = "Vorn";

    kiv::TDateTime LastCheck = 0;
    std::string StatusText;

    // ---- hooks, each may stay empty
    // Where progress lines are shown (the options page's status label); empty: none.
    std::function<void(const std::string& text)> StatusLabel;
    // Shows the confirmation window and its tray icon; it calls AnnouncementClosed when
    // both are gone. Empty (no desktop): the offer is only logged.
    std::function<void(const TUpdateAnnouncement& announcement)> Announce;
    std::function<void(const std::string& line)> Log;
    std::function<void(bool busy)> BusyCursor;
    // Runs the verified installer; true when it started. Empty: TInstaller's default.
    std::function<bool(const std::string& installer)> RunInstaller;
    // Ends the program after the installer started.
    std::function<void()> Terminate;

    // One check; true when a newer version was announced (or its installer refused and
    // the user told why) or, interactive, a version file was read and found not newer.
    bool Execute(bool interactive);
    void LoadSettings();
    void SaveSettings();
    void CheckTimer();
    // The tray-icon hint of an announcement.
    std::string TrayHint() const { return ApplicationTitle + " - newer version available."; }

    // ---- the confirmation window's answers
    bool NewVersionShown() const { return announced_ != nullptr; }
    // Yes: runs the announced installer, then ends the program; false when it could not start.
    bool InstallNow();
    // The window and its tray icon are gone; with dont_check_again both checks are switched off.
    void AnnouncementClosed(bool dont_check_again);

    QTimer& Timer() { return timer_; }

private:
    enum class TFound { Nothing, NotNewer, Newer };
    // A newer version's installer and signature fetched by name into the private folder.
    using TFetchInto = std::function<update::TFetchStatus(const std::string& name, const std::string& destination,
                                                  int64_t max_bytes)>;

    // Where a version file was read: "LAN" or "FTP", how its status lines end, the
    // question of its announcement, the folder or URL, and how files are fetched from it.
    struct TSource {
        const char* Name;
        const char* LineEnd;
        std::string Question;
        std::string Location;
        TFetchInto Fetch;
    };

    bool CheckLan(bool interactive, bool& result);
    bool CheckFtp(bool interactive, bool& result);
    // The version file read: refused when too large, else compared and a newer version offered.
    bool Consider(update::TFetchStatus read, const std::string& bytes, const TSource& source, bool interactive,
                  bool& result);
    // The comparison's status line, and the not-newer box when interactive.
    TFound Compare(const std::string& bytes, const TSource& source, bool interactive, update::TUpdateVersion& remote);
    // Fetches, verifies and announces; false when the installer was refused.
    bool Offer(const update::TUpdateVersion& remote, const std::string& message, const TSource& source,
               bool interactive);
    void Refuse(const update::TUpdateVersion& remote, const std::string& origin, const std::string& reason,
                const char* line_end);
    void Status(const std::string& line, bool replace = false);
    void WriteLog(const std::string& line) const;

    QTimer timer_;
    std::unique_ptr<update::TPrivateFolder> announced_;
    std::string announced_installer_;
};
