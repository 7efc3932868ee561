// What the session tests share: waiting on the event loop for a condition, a private
// home and registry, the reference server qdxd, and a session set up the way the main
// window sets up its own, with every event and log line recorded.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxsck.h"
#include "qdx/session/qdxsck_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/event_wait.h"
#include "tests/support/qdxd_process.h"

namespace session_test {

// Every wait is bounded by this; a healthy run never comes near it.
inline constexpr int kWaitMs = vorn_test::kEventWaitMs;
using vorn_test::WaitFor;

// Points the program's folders and registry at a fresh temporary folder.
class PrivateHome {
public:
    PrivateHome() {
        setenv("VORN_HOME", folder_.Path().c_str(), 1);
        setenv("VORN_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
    }
    ~PrivateHome() {
        unsetenv("VORN_HOME");
        unsetenv("VORN_REGISTRY");
    }
    const std::string& Path() const { return folder_.Path(); }
    std::string operator/(const std::string& name) const { return folder_ / name; }

private:
    vorn_test::TempFolder folder_;
};

// The account qdxd knows in these tests.
inline constexpr const char* kPrefix = "r";
inline constexpr const char* kUser = "tester";
inline constexpr const char* kPassword = "s3cret-pw";

// Points a session at a server on loopback with the test account.
inline void PointAt(TQDXSckSettings& settings, int port, const std::string& password = kPassword) {
    settings.ServerAddress = "127.0.0.1";
    settings.ServerPortNo = port;
    settings.UserPrefix = kPrefix;
    settings.UserName = kUser;
    settings.Password = password;
}

// The desktop's side of the session windows, recording what it is asked to show.
class RecordingViews : public TQDXSessionViews {
public:
    void LoginFormChanged(TQDXLoginForm&) override { ++login_changes; }
    void ProfilesFormChanged(TQDXProfilesForm& form) override {
        profiles_visible = form.Visible();
        profiles_caption = form.Caption;
        profiles_names = form.Names;
    }
    void ShowDetails(const std::string& title, const std::string& body, bool is_url) override {
        details.push_back({title, body, is_url});
    }

    struct Details {
        std::string title, body;
        bool is_url;
    };
    int login_changes = 0;
    bool profiles_visible = false;
    std::string profiles_caption;
    std::vector<std::string> profiles_names;
    std::vector<Details> details;
};

// A session wired like the main window's, against qdxd on loopback.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.AppCode = 10;
        app_.AccessLevel = 8;
        app_.AppCaption = "QDX Vorn";
        app_.AppRegEntry = "Software\\Morva\\Vorn 3.0";
        app_.SetAppVersion("4.0.0");
        QObject::connect(&app_, &TQDXApplication::LogLineWritten,
                         [this](const QString& line) { log_.push_back(line.toStdString()); });
        sck_.SetQDXApp(&app_);
        sck_.Settings.Caption = "QDX Vorn";
        sck_.Settings.TableClassesOpt = tcAccept;
        sck_.Settings.TableClasses = {"ItemsBars", "FullItemsBars",    "ClientOptions", "Messages",
                                      "Items",     "StdIntervals",     "UserQuotes",    "Time",
                                      "News",      "IntervalsForItem", "Snap"};
        sck_.Settings.AutoRequestItems = true;
        sck_.Settings.AutoRequestStructure = true;
        sck_.Settings.DisableFastModify = true;
        sck_.Settings.ShowAccType = atRDC;
        sck_.Settings.Timings.ReconnectTickMs = 5;
        sck_.Settings.Timings.WatchIntervalMs = 50;
        RecordEvents();
        // The tables the program keeps on its data module, bound before any login.
        for (const char* name : {"Items", "StdIntervals", "IntervalsForItem", "ItemsBars", "FullItemsBars", "Time",
                                 "Messages", "ClientOptions"}) {
            auto table = std::make_unique<TQDXTableDef>();
            table->TableName = name;
            table->SetQDXSocket(sck_.TableOwner());
            static_tables_.push_back(std::move(table));
        }
        std::ofstream(home_ / "accounts") << "# test accounts\n" << kPrefix << kUser << ":" << kPassword << "\n";
    }

    void TearDown() override {
        sck_.Logout({.FireEvents = false});
        if (server_.running()) {
            EXPECT_EQ(server_.Stop(), 0) << "qdxd did not stop cleanly";
        }
    }

    // Starts qdxd with the test account, a small generated market and the given extra
    // arguments (test hooks).
    void StartServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--accounts", home_ / "accounts", "--generate", "7", "--history", "30",
                                         "--key-bits", "512", "--log", home_ / "qdxd.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.Start(args)) << server_.error();
    }

    void PointAtServer(const std::string& password = kPassword) { PointAt(sck_.Settings, server_.port(), password); }

    // Logs in and waits until every table has loaded.
    void LoginAndLoad() {
        PointAtServer();
        ASSERT_TRUE(sck_.DoLogin(false));
        ASSERT_TRUE(WaitFor([&] { return sck_.GetDataLoaded(); })) << "still loading " << sck_.LoadingTable() << "\n"
                                                                   << LogText();
    }

    void RecordEvents() {
        auto notice = [this](const char* name) {
            return [this, name](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int id, bool success) {
                events_.push_back(std::string(name) + "(" + (table ? table->TableName : std::string("-")) + "," +
                                  std::to_string(id) + "," + (success ? "1" : "0") + ")");
            };
        };
        sck_.AfterLogin = notice("AfterLogin");
        sck_.AfterLogout = notice("AfterLogout");
        sck_.AfterOffline = notice("AfterOffline");
        sck_.AfterTerminate = notice("AfterTerminate");
        sck_.AfterAddTable = notice("AfterAddTable");
        sck_.AfterAddItemGroup = notice("AfterAddItemGroup");
        sck_.AfterUpdateItemPart = notice("AfterUpdateItemPart");
        sck_.AfterAddKey = notice("AfterAddKey");
        sck_.OnError = [this](TQDXApplication*, TQDXSck*, TQDXTableDef*, int code) {
            events_.push_back("OnError(" + std::to_string(code) + ")");
        };
    }

    int CountEvents(const std::string& prefix) const {
        return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                              [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    bool HasEvent(const std::string& event) const {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }
    // Log lines that end with the text (the stamp and server name come first).
    int CountLogEndingWith(const std::string& text) const {
        return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        }));
    }
    bool LogContains(const std::string& text) const {
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::string LogText() const {
        std::string all;
        for (const std::string& line : log_) all += line + "\n";
        return all;
    }

    PrivateHome home_;
    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter scoped_prompter_{prompter_};
    TQDXApplication app_;
    RecordingViews views_;
    TQDXSck sck_;
    TQDXSckProbe probe_{sck_};
    std::vector<std::unique_ptr<TQDXTableDef>> static_tables_;
    vorn_test::QdxdProcess server_;
    std::vector<std::string> events_;
    std::vector<std::string> log_;
};

}  // namespace session_test
