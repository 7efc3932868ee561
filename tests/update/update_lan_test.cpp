// TUpdateLan against a real folder and a real FTP server on loopback: what a check finds,
// what it tells the user, and that only a verified installer is ever offered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "settings/reg.h"
#include "tests/support/ftp_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_signer.h"
#include "update/update_lan.h"

namespace {

// Where the offered release is read from; every UpdateCheck test runs once for each value.
enum class Where { Lan, Ftp };

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Opens in binary mode and truncates, so each call replaces the whole file.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Members are built in declaration order. temp_ therefore exists before registry_env_ points
// VORN_REGISTRY into it, and prompter_ before prompter_guard_ installs it. Settings written
// through Reg reach TUpdateLan through that registry file.
class UpdateCheck : public ::testing::TestWithParam<Where> {
protected:
    static constexpr const char* kInstaller = "the release archive's bytes";
    static constexpr const char* kPassword = "s3cret-ftp-word";

    UpdateCheck() : registry_env_("VORN_REGISTRY", temp_ / "registry.reg"), prompter_guard_(prompter_) {
        ::mkdir(Offered().c_str(), 0755);
        signer_.WritePublicKey(temp_ / "test-key.pem");
        Reg("KeyFile", temp_ / "test-key.pem");
        Reg("FtpPassword", kPassword);
        Reg("FtpTimeout", "10");
        // The local version is fixed at 4.2.4, so 4.2.5 is newer and 4.2.4 and 4.1.9 are not. The
        // callbacks record the last status text, every log line and every announcement.
        update_.LocalVersion = "4.2.4";
        update_.StatusLabel = [this](const std::string& text) { label_ = text; };
        update_.Log = [this](const std::string& line) { log_.push_back(line); };
        update_.Announce = [this](const TUpdateAnnouncement& announcement) { announced_.push_back(announcement); };
    }

    bool Ftp() const { return GetParam() == Where::Ftp; }
    std::string Offered() const { return temp_ / "pub"; }
    void Reg(const char* name, const std::string& value) {
        settings::RegWriteString(settings::HKEY_CURRENT_USER, TUpdateLan::kDefaultRegEntry, name, value);
    }

    // Offers the version with a signed installer.
    void Offer(const std::string& version) {
        // The version file holds one line. The archive is then signed, and its signature is kept
        // beside it as vorn.tar.gz.sig, as the unsigned case shows by deleting that file.
        Write(Offered() + "/vorn.inf", version + "\n");
        Write(Offered() + "/vorn.tar.gz", kInstaller);
        signer_.SignFile(Offered() + "/vorn.tar.gz");
    }

    // Points the check at the offer (or at where nothing answers) and runs it.
    bool Check(bool interactive, bool reachable = true) {
        if (Ftp()) {
            // The FTP server serves the whole temp folder, so "pub" on it is Offered(). It starts
            // on the first reachable check and is reused by later ones.
            if (reachable && !server_) server_ = std::make_unique<vorn_test::FtpServer>(temp_.Path());
            Reg("UseFtp", "1");
            Reg("FtpPath", reachable ? server_->Location("pub") : FtpNobodyListens());
        } else {
            Reg("UseLan", "1");
            Reg("LanPath", reachable ? Offered() : temp_ / "no-such-share");
        }
        return update_.Execute(interactive);
    }
    std::string FtpNobodyListens() {
        // A free loopback port with no server on it. It is kept so the expected status can name
        // it.
        nobody_port_ = vorn_test::FreeLoopbackPort();
        return "ftp://127.0.0.1:" + std::to_string(nobody_port_) + "/pub";
    }
    // A status line as the source writes it: LAN lines end with a line feed.
    std::string Line(const std::string& text) const { return Ftp() ? text : text + "\n"; }
    std::string Origin() const { return Ftp() ? "FTP" : "LAN"; }
    std::vector<platform::TScriptedPrompter::TAsked> Asked(const char* id) const { return prompter_.AskedWithId(id); }

    vorn_test::TempFolder temp_;
    vorn_test::ScopedEnv registry_env_;
    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter prompter_guard_;
    vorn_test::TestSigner signer_;
    std::unique_ptr<vorn_test::FtpServer> server_;
    int nobody_port_ = 0;
    TUpdateLan update_;
    std::string label_;
    std::vector<std::string> log_;
    std::vector<TUpdateAnnouncement> announced_;
};

// A newer signed release is announced once, with a message naming both versions and the source.
// The installer is copied into a private folder, and no prompt is shown.
TEST_P(UpdateCheck, ANewerSignedVersionIsAnnouncedWithItsVerifiedInstaller) {
    Offer("4.2.5");
    EXPECT_TRUE(Check(false));
    ASSERT_EQ(announced_.size(), 1u);
    const std::string question = Ftp() ? "You may download it from ftp site. Download now?"
                                       : "Would you like to upgrade your installation?";
    EXPECT_EQ(announced_[0].Message, "Local version 4.2.4 " + Origin() + " remote version 4.2.5\n" + question);
    EXPECT_TRUE(announced_[0].ShowWindow);
    EXPECT_EQ(ReadAll(announced_[0].InstallerPath), kInstaller);
    // The installer waits in a folder no other user can enter.
    struct stat folder {};
    const std::string path = announced_[0].InstallerPath;
    ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The status is the source prefix followed by the finding. Only LAN lines end with a line
    // feed.
    EXPECT_EQ(label_, std::string(Ftp() ? "Checking for FTP update:" : "Checking for LAN update:") +
                          Line(" New version found."));
    EXPECT_TRUE(prompter_.Asked().empty());
    EXPECT_EQ(update_.TrayHint(), "Vorn - newer version available.");

    // While it is announced, further checks do nothing; once its window is gone they run again.
    EXPECT_FALSE(update_.Execute(true));
    EXPECT_EQ(announced_.size(), 1u);
    update_.AnnouncementClosed(false);
    EXPECT_FALSE(std::ifstream(path).good());  // the private folder went with the announcement
    EXPECT_TRUE(update_.Execute(true));
    EXPECT_EQ(announced_.size(), 2u);
}

TEST_P(UpdateCheck, TheSameOrAnOlderVersionNeedsNoUpgrade) {
    // Both an equal and an older remote version need no upgrade. An interactive check reports that
    // in a prompt with id "update-not-newer", and an unattended check returns false silently.
    for (const char* version : {"4.2.4", "4.1.9"}) {
        prompter_.Clear();
        Offer(version);
        EXPECT_TRUE(Check(true)) << version;
        EXPECT_TRUE(announced_.empty()) << version;
        // Only the end of the label is compared, because it starts with the "Checking for ...
        // update:" prefix.
        EXPECT_EQ(label_.substr(label_.size() - Line(" Old version found.").size()), Line(" Old version found."));
        const auto boxes = Asked("update-not-newer");
        ASSERT_EQ(boxes.size(), 1u) << version;
        EXPECT_EQ(boxes[0].Prompt.Text, "Local version 4.2.4\n" + Origin() + " remote version " + version +
                                            "\nNo need to upgrade.");
        // Unattended, the same finding says nothing and counts as nothing found.
        prompter_.Clear();
        EXPECT_FALSE(update_.Execute(false)) << version;
        EXPECT_TRUE(prompter_.Asked().empty()) << version;
    }
}

TEST_P(UpdateCheck, AnUnreachableLocationIsNamedInTheStatus) {
    Offer("4.2.5");
    EXPECT_FALSE(Check(true, false));
    EXPECT_TRUE(announced_.empty());
    const std::string expected =
        Ftp() ? " Can't connect FTP server '127.0.0.1:" + std::to_string(nobody_port_) + "'."
              : " Can't read version information from folder '" + temp_ / "no-such-share" + "/'\n";
    EXPECT_EQ(label_.substr(label_.size() - expected.size()), expected);
    // The FTP password from the settings must not appear in any log line.
    for (const std::string& line : log_) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

// One way of spoiling a signed offer, applied after Offer, with the reason the refusal must state.
struct Refusal {
    const char* name;
    void (*damage)(const std::string& offered, const vorn_test::TestSigner& signer);
    const char* reason;
};

TEST_P(UpdateCheck, AnInstallerWithoutAValidSignatureIsRefusedAndNothingRuns) {
    const Refusal refusals[] = {
        {"unsigned", [](const std::string& offered, const vorn_test::TestSigner&) { ::unlink((offered + "/vorn.tar.gz.sig").c_str()); },
         "it has no signature ('vorn.tar.gz.sig' is missing)"},
        {"installer changed after signing",
         [](const std::string& offered, const vorn_test::TestSigner&) { Write(offered + "/vorn.tar.gz", "tampered bytes"); },
         "its signature does not match any trusted key"},
        {"signed by an unknown key",
         [](const std::string& offered, const vorn_test::TestSigner&) {
             vorn_test::TestSigner stranger;
             stranger.SignFile(offered + "/vorn.tar.gz");
         },
         "its signature does not match any trusted key"},
    };
    bool ran = false;
    // Records whether the installer runner was ever called across all cases; it must never be.
    update_.RunInstaller = [&ran](const std::string&) { return ran = true; };
    for (const Refusal& refusal : refusals) {
        prompter_.Clear();
        Offer("4.2.5");
        // Offer re-signs a fresh archive each time, so each case damages a valid offer and not the
        // previous case's leftovers.
        refusal.damage(Offered(), signer_);
        // The check still returns true because a newer version was found, but nothing is announced
        // or installable. The refusal is reported in one prompt with id "update-refused" and in
        // the status.
        EXPECT_TRUE(Check(false)) << refusal.name;
        EXPECT_TRUE(announced_.empty()) << refusal.name;
        EXPECT_FALSE(update_.NewVersionShown()) << refusal.name;
        EXPECT_FALSE(update_.InstallNow()) << refusal.name;
        const auto boxes = Asked("update-refused");
        ASSERT_EQ(boxes.size(), 1u) << refusal.name;
        // The prompt names the archive's full location: an FTP URL or a LAN path.
        const std::string origin = Ftp() ? server_->Location("pub") + "/vorn.tar.gz" : Offered() + "/vorn.tar.gz";
        EXPECT_EQ(boxes[0].Prompt.Text, "A newer version 4.2.5 is offered at '" + origin +
                                            "', but its installer was refused: " + refusal.reason +
                                            ".\nNothing was installed.")
            << refusal.name;
        EXPECT_NE(label_.find(Line(std::string(" Installer refused: ") + refusal.reason + ".")), std::string::npos)
            << label_;
    }
    EXPECT_FALSE(ran);
}

TEST_P(UpdateCheck, AMalformedOrOversizedVersionFileIsRefused) {
    struct Case {
        std::string bytes;
        std::string status;
    };
    // A leading blank line, a version with only two parts, and 5000 bytes, which exceeds the
    // 4096-byte limit.
    const Case cases[] = {
        {"\n4.2.5\n", " Error reading version information."},
        {"4.2\n", " Error reading version information."},
        {std::string(5000, '9'), " Version information is larger than 4096 bytes."},
    };
    for (const Case& c : cases) {
        Offer("4.2.5");
        Write(Offered() + "/vorn.inf", c.bytes);
        EXPECT_FALSE(Check(true));
        EXPECT_TRUE(announced_.empty());
        EXPECT_EQ(label_.substr(label_.size() - Line(c.status).size()), Line(c.status));
    }
}

// After an interactive announcement, InstallNow runs the runner on the copied installer, whose
// bytes must equal the offered archive, and then calls Terminate.
TEST_P(UpdateCheck, AnsweringYesRunsTheVerifiedInstallerAndEndsTheProgram) {
    Offer("4.2.5");
    ASSERT_TRUE(Check(true));
    ASSERT_EQ(announced_.size(), 1u);
    std::string ran;
    bool terminated = false;
    update_.RunInstaller = [&ran](const std::string& installer) {
        ran = ReadAll(installer);
        return true;
    };
    update_.Terminate = [&terminated] { terminated = true; };
    EXPECT_TRUE(update_.InstallNow());
    EXPECT_EQ(ran, kInstaller);
    EXPECT_TRUE(terminated);
}

// Closing with "don't check again" stores both checks as off. A new instance that starts with both
// on reads them back as off from the registry.
TEST_P(UpdateCheck, DontCheckAgainSwitchesBothChecksOffForTheNextStart) {
    Offer("4.2.5");
    ASSERT_TRUE(Check(false));
    update_.AnnouncementClosed(true);
    TUpdateLan next_start;
    next_start.UseLan = next_start.UseFtp = true;
    next_start.LoadSettings();
    EXPECT_FALSE(next_start.UseLan);
    EXPECT_FALSE(next_start.UseFtp);
}

INSTANTIATE_TEST_SUITE_P(Sources, UpdateCheck, ::testing::Values(Where::Lan, Where::Ftp),
                         [](const auto& info) { return info.param == Where::Lan ? "Lan" : "Ftp"; });

// The status text grows across checks on one instance. label is assigned each time, yet the second
// value still holds the first message, so the text passed to StatusLabel accumulates.
TEST(UpdateFtp, AMissingFolderOrVersionFileIsNamed) {
    vorn_test::TempFolder temp;
    vorn_test::ScopedEnv registry_env("VORN_REGISTRY", temp / "registry.reg");
    ::mkdir((temp / "empty").c_str(), 0755);
    vorn_test::FtpServer server(temp.Path());
    TUpdateLan update;
    std::string label;
    update.StatusLabel = [&label](const std::string& text) { label = text; };
    update.UseFtp = true;
    update.FtpPath = server.Location("nope");
    EXPECT_FALSE(update.Execute(true));
    EXPECT_EQ(label, "Checking for FTP update: Directory 'nope/' not found.");
    update.FtpPath = server.Location("empty");
    EXPECT_FALSE(update.Execute(true));
    EXPECT_EQ(label, "Checking for FTP update: Directory 'nope/' not found.Checking for FTP update: Version information not found.");
}

// UseLan and UseFtp are stored as "1" and "0". LanPath and FtpPath come back unchanged, and
// FtpPassword keeps its default when no setting names one.
TEST(UpdateSettings, TheFourValuesOfTheAutoUpgradePageRoundTrip) {
    vorn_test::TempFolder temp;
    vorn_test::ScopedEnv registry_env("VORN_REGISTRY", temp / "registry.reg");
    TUpdateLan saved;
    saved.UseLan = true;
    saved.LanPath = "/srv/share/vorn/";
    saved.FtpPath = "ftp://ftp.example.net/vorn/";
    saved.SaveSettings();
    const auto read = [](const char* name) {
        return settings::RegReadString(settings::HKEY_CURRENT_USER, TUpdateLan::kDefaultRegEntry, name);
    };
    EXPECT_EQ(read("UseLan"), "1");
    EXPECT_EQ(read("UseFtp"), "0");
    TUpdateLan loaded;
    loaded.LoadSettings();
    EXPECT_TRUE(loaded.UseLan);
    EXPECT_FALSE(loaded.UseFtp);
    EXPECT_EQ(loaded.LanPath, "/srv/share/vorn/");
    EXPECT_EQ(loaded.FtpPath, "ftp://ftp.example.net/vorn/");
    // The anonymous password keeps its default until the setting names another.
    EXPECT_EQ(loaded.FtpPassword, TUpdateLan::kDefaultFtpPassword);
    // A non-numeric UseFtp value is ignored by LoadSettings, so the field keeps the true set just
    // before.
    settings::RegWriteString(settings::HKEY_CURRENT_USER, TUpdateLan::kDefaultRegEntry, "UseFtp", "x");
    loaded.UseFtp = true;
    loaded.LoadSettings();
    EXPECT_TRUE(loaded.UseFtp);  // not a number: left as it was
}

}  // namespace
