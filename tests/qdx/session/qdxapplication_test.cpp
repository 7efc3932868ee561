/*
 * Exercises TQDXApplication through its public calls. WriteToLog stamps lines onto an on-screen
 * TMessageLog, and into a file under VORN_HOME when LogToFile is set, while WriteToFile writes the
 * file only. SetAppVersion splits version text into three numbers. Sessions join the application
 * through SetQDXApp, and MessageRecordAdded copies message-table records into a shared store. The
 * log fixture fixes the user format settings so stamps have a known shape, and puts back the
 * previous settings in TearDown. MessagesTable builds the kind of table a server fills, so the
 * store can be fed without a connection.
 */
#include "qdx/session/qdxapplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "kiv/format_settings.h"
#include "qdx/session/qdxsck.h"
#include "qdx/session/qdxtabledef.h"
#include "common/timetext.h"

namespace {

// Gives a fixed server name, so lines written with a session can be matched exactly.
class FakeSession : public TQDXLogSource {
public:
    std::string FullServerName() const override { return "quotes.example:2189"; }
};

// Returns the whole file, or an empty string when it cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ApplicationLogTest : public ::testing::Test {
protected:
    // mkdtemp creates a unique directory, and VORN_HOME points at it, so "message.log" lands there
    // (the file test reads home_ + "/message.log"). The format settings give the dotted date and
    // colon time that kStamp expects.
    void SetUp() override {
        char pattern[] = "/tmp/vorn-log-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("VORN_HOME", home_.c_str(), 1);
        saved_ = kiv::UserFormatSettings();
        kiv::SetUserFormatSettings({'.', ':', ',', "dd/mm/yyyy", "hh:nn:ss"});
        app_.LogDestination = &screen_;
        app_.LogFileName = "message.log";
    }
    // Undoes SetUp so later tests see the saved format settings and no VORN_HOME, and the
    // temporary directory is deleted.
    void TearDown() override {
        kiv::SetUserFormatSettings(saved_);
        unsetenv("VORN_HOME");
        std::system(("rm -rf " + home_).c_str());
    }

    std::string home_;
    kiv::TFormatSettings saved_;
    TMessageLog screen_;
    TQDXApplication app_;
};

// Matches "[dd.dd.dddd dd:dd:dd] " at the start of a line, which follows from the settings
// installed in SetUp.
const std::regex kStamp(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] )");

// Lines are read newest first, so the session-less line written second is lines[0]. Without a
// session, a single blank separates the stamp from the text.
TEST_F(ApplicationLogTest, LineCarriesStampAndServerNameOnlyWithASession) {
    FakeSession session;
    app_.WriteToLog(&session, "Connected.");
    app_.WriteToLog(nullptr, "Nothing to download.");
    const auto lines = screen_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] Nothing to download\.$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^\[[^\]]+\] quotes\.example:2189 Connected\.$)")))
        << lines[1];
}

TEST_F(ApplicationLogTest, ScreenKeepsNewestOnTopAndTrimsFromTheBottom) {
    for (int i = 0; i < 150; ++i) app_.WriteToLog(nullptr, "line " + std::to_string(i));
    const auto lines = screen_.Lines();
    // Trimmed to 100 before each insertion, so 101 after it.
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_NE(lines.front().find("] line 149"), std::string::npos);
    EXPECT_NE(lines.back().find("] line 49"), std::string::npos);
}

TEST_F(ApplicationLogTest, HiddenScreenIsNotWritten) {
    screen_.SetVisible(false);
    app_.WriteToLog(nullptr, "unseen");
    EXPECT_EQ(screen_.LineCount(), 0u);
}

// While LogToFile is off, the file is not even created. Once it is on, both WriteToLog and
// WriteToFile append to the file.
TEST_F(ApplicationLogTest, FileGetsLinesOnlyWhenSwitchedOn) {
    const std::string path = home_ + "/message.log";
    app_.WriteToLog(nullptr, "before");
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0) << "log file written while LogToFile is off";

    app_.LogToFile = true;
    FakeSession session;
    app_.WriteToLog(&session, "first");
    app_.WriteToLog(nullptr, "second");
    app_.WriteToFile(nullptr, "file only");
    app_.WriteToFile(&session, "file with session");

    std::istringstream file(ReadFile(path));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(file, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, kStamp)) << l;
    EXPECT_NE(lines[0].find("] quotes.example:2189 first"), std::string::npos);
    EXPECT_NE(lines[1].find("] second"), std::string::npos);
    // Without a session the file-only form leaves two blanks after the stamp.
    EXPECT_NE(lines[2].find("]  file only"), std::string::npos);
    EXPECT_NE(lines[3].find("] quotes.example:2189 file with session"), std::string::npos);
    // The file-only lines never reach the screen ("before", "first", "second" do).
    EXPECT_EQ(screen_.LineCount(), 3u);
}

// The path runs through /dev/null, so the file cannot be created. Both calls must still return
// normally, and the screen line must still appear.
TEST_F(ApplicationLogTest, UnwritableFileNeverStopsTheLog) {
    app_.LogToFile = true;
    app_.LogFileName = "/dev/null/cannot/message.log";
    EXPECT_NO_THROW(app_.WriteToLog(nullptr, "still shown"));
    EXPECT_NO_THROW(app_.WriteToFile(nullptr, "dropped"));
    ASSERT_EQ(screen_.LineCount(), 1u);
    EXPECT_NE(screen_.Lines()[0].find("still shown"), std::string::npos);
}

struct VersionCase {
    const char* text;
    std::array<int, 3> numbers;
};

class AppVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AppVersionTest, SplitsTheVersionText) {
    TQDXApplication app;
    app.SetAppVersion(GetParam().text);
    EXPECT_EQ(app.VersionNumbers(), GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(Forms, AppVersionTest,
                         ::testing::Values(VersionCase{"3.2.1.7", {3, 2, 7}}, VersionCase{"3.2.1", {3, 2, 1}},
                                           VersionCase{"3.2", {3, 2, 0}}, VersionCase{"3", {3, 0, 0}},
                                           VersionCase{"4.0.12.5.9", {4, 0, 9}}));

// One message box is shown for "8.x.1". The part before the bad one is applied (8), and the rest
// keep the 6 and 7 from "5.6.7". The handler is reset so later tests get the normal boxes.
TEST(AppVersion, BadPartShowsErrorAndKeepsWhatWasSet) {
    std::vector<std::string> shown;
    SetMessageBoxHandler([&](TMsgBoxKind, const std::string& text) { shown.push_back(text); });
    TQDXApplication app;
    app.SetAppVersion("5.6.7");
    app.SetAppVersion("8.x.1");
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Invalid software version 8.x.1");
    EXPECT_EQ(app.VersionNumbers(), (std::array<int, 3>{8, 6, 7}));
}

// Until SetAppVersion is called, GetAppVersion returns the program's VORN_VERSION.
TEST(AppVersion, UnsetVersionIsTheProgramsOwn) {
    TQDXApplication app;
    EXPECT_EQ(app.GetAppVersion(), VORN_VERSION);
    app.SetAppVersion("1.2.3");
    EXPECT_EQ(app.GetAppVersion(), "1.2.3");
}

}  // namespace

// ---------------------------------------------------------------- sessions and messages

namespace {

// Calling SetQDXApp again with the same application adds no second entry, and sessions stay in
// joining order. IsConnected is already true here, although neither session has connected.
TEST(ApplicationSessions, SessionsJoinAndLeaveTheList) {
    TQDXApplication app;
    EXPECT_FALSE(app.IsConnected());
    {
        TQDXSck first;
        TQDXSck second;
        first.SetQDXApp(&app);
        second.SetQDXApp(&app);
        first.SetQDXApp(&app);  // once only
        EXPECT_EQ(app.Sessions(), (std::vector<TQDXSck*>{&first, &second}));
        EXPECT_TRUE(app.IsConnected());
        // Neither is connected, so neither is found by address or connection.
        first.Settings.ServerAddress = "127.0.0.1";
        first.Settings.ServerPortNo = 2189;
        EXPECT_EQ(app.FindSocket("127.0.0.1", 2189), nullptr);
        EXPECT_EQ(app.FindSocket(static_cast<const tagQDXSOCKSTRUCT*>(nullptr)), nullptr);
        // Passing nullptr takes the session out of the application's list.
        second.SetQDXApp(nullptr);
        EXPECT_EQ(app.Sessions(), (std::vector<TQDXSck*>{&first}));
    }
    // A session leaves the list when it goes.
    EXPECT_FALSE(app.IsConnected());
}

// CloseAllServers leaves the session attached. Only the application's destruction clears the
// session's pointer, after which ProcessError still records its code.
TEST(ApplicationSessions, SessionOutlivingTheApplicationForgetsIt) {
    TQDXSck session;
    {
        TQDXApplication app;
        session.SetQDXApp(&app);
        app.CloseAllServers();
        EXPECT_FALSE(app.IsConnected());
        EXPECT_EQ(session.QDXApp(), &app);
    }
    EXPECT_EQ(session.QDXApp(), nullptr);
    session.ProcessError(QDXERR_ACCESSDENIED);  // logs nowhere, and does not crash
    EXPECT_EQ(session.LastErrorCode(), QDXERR_ACCESSDENIED);
}

// A messages table as a server fills it: id, then the named fields.
class MessagesTable {
public:
    // "_Id_" comes first as an integer, then each named field as a string of width 80. The dataset
    // is opened before the table is bound to it.
    explicit MessagesTable(const std::vector<std::string>& fields) {
        data_.AddFieldDef("_Id_", kiv::TFieldType::ftInteger);
        for (const std::string& name : fields) data_.AddFieldDef(name, kiv::TFieldType::ftString, 80);
        data_.Open();
        table_.TableClass = "Messages";
        table_.SetDataSet(&data_);
    }
    // Appends a record and leaves the table on it, as a record from the server does.
    TQDXTableDef& Add(int id, const std::vector<std::pair<std::string, std::string>>& values) {
        // Appended and posted, so the dataset's current record is the new one, which
        // MessageRecordAdded reads.
        data_.Append();
        data_.FieldByName("_Id_").SetAsInteger(id);
        for (const auto& [name, value] : values) data_.FieldByName(name).SetAsString(value);
        data_.Post();
        return table_;
    }
    kiv::TKivMemoryData& data() { return data_; }

private:
    // Declared before table_, so it is destroyed after the table that points at it.
    kiv::TKivMemoryData data_;
    TQDXTableDef table_;
};

TEST(ApplicationMessages, NewRecordsAreCopiedIntoTheStoreAndAnnounced) {
    TQDXApplication app;
    int announced = 0;
    int beeps = 0;
    int shown = 0;
    app.OnNewMessage = [&](QObject* sender) {
        EXPECT_EQ(sender, &app);
        ++announced;
    };
    app.Beep = [&] { ++beeps; };
    app.ShowMessageWindow = [&] { ++shown; };
    MessagesTable table({"TS", "Level", "Subject", "Text"});
    // This record arrives while BeepOnMessage is still off, so only records 2 and 3 beep. Its
    // values are given out of field order, and the store copies them by name.
    app.MessageRecordAdded(table.Add(1, {{"Subject", "Maintenance"}, {"Text", "Tonight."}, {"Level", "INFO"}}));
    app.BeepOnMessage = true;
    app.MessageRecordAdded(table.Add(2, {{"Subject", "Prices"}, {"Text", "Late."}}));
    app.MessageRecordAdded(table.Add(3, {{"Subject", "Maintenance"}, {"Text", "Moved."}}));

    ASSERT_NE(app.MessageStore(), nullptr);
    kiv::TKivMemoryData& store = *app.MessageStore();
    ASSERT_EQ(store.RecordCount(), 3);
    EXPECT_EQ(store.RecordFieldAsString(0, store.FieldByName("Text")), "Tonight.");
    EXPECT_EQ(store.RecordFieldAsString(0, store.FieldByName("Level")), "INFO");
    EXPECT_EQ(store.RecordFieldAsString(2, store.FieldByName("Subject")), "Maintenance");
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(app.NewMessage());

    // The check shows the window only while enabled, and only when asked to.
    app.ProcessCmd();
    EXPECT_TRUE(app.NewMessage());
    app.Enabled = true;
    app.ProcessCmd();
    EXPECT_FALSE(app.NewMessage());
    EXPECT_EQ(shown, 0);
    app.ShowMsgWindow = true;
    app.MessageRecordAdded(table.Add(4, {{"Subject", "Other"}}));
    app.ProcessCmd();
    EXPECT_EQ(shown, 1);

    // The newest message of a subject.
    EXPECT_TRUE(app.SeekMessage("Maintenance"));
    EXPECT_EQ(store.FieldByName("Text").AsString(), "Moved.");
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(app.SeekMessage("Unknown"));
}

// The store takes its fields from the first table it sees. The wide table's extra "Author" field
// is dropped, while "Subject" is still copied by name.
TEST(ApplicationMessages, StoreKeepsTheFieldsOfTheFirstTable) {
    TQDXApplication app;
    MessagesTable narrow({"Subject", "Text"});
    MessagesTable wide({"TS", "Level", "Subject", "Text", "Author"});
    app.MessageRecordAdded(narrow.Add(1, {{"Subject", "First"}}));
    ASSERT_NE(app.MessageStore(), nullptr);
    const int fields = app.MessageStore()->FieldCount();
    app.MessageRecordAdded(wide.Add(1, {{"Subject", "Second"}, {"Author", "ops"}}));
    EXPECT_EQ(app.MessageStore()->FieldCount(), fields);
    ASSERT_EQ(app.MessageStore()->RecordCount(), 2);
    EXPECT_EQ(app.MessageStore()->RecordFieldAsString(1, app.MessageStore()->FieldByName("Subject")), "Second");
}

}  // namespace
