// The server message window over the application's message store: the current message
// shown with its level, moving through the messages, grey for those seen before.
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "qdx/windows/message_window.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxtabledef.h"
#include "tests/support/temp_folder.h"

namespace {

// Backs the window with an in-memory data set of five message fields, and points the registry at a
// file in a temporary folder so the stored window placement goes there.
class MessageWindowTest : public ::testing::Test {
protected:
    // temp_ is declared before registry_env_, so the folder exists by the time its path is used
    // here.
    MessageWindowTest() : registry_env_("VORN_REGISTRY", temp_ / "registry.reg") {
        data_.AddFieldDef("_Id_", kiv::TFieldType::ftInteger);
        data_.AddFieldDef("TS", kiv::TFieldType::ftDateTime);
        data_.AddFieldDef("Level", kiv::TFieldType::ftString, 20);
        data_.AddFieldDef("Subject", kiv::TFieldType::ftString, 80);
        data_.AddFieldDef("Text", kiv::TFieldType::ftString, 200);
        data_.Open();
        table_.TableClass = "Messages";
        table_.SetDataSet(&data_);
        app_.Enabled = true;
        // Both flags are set so that an arriving message may open the window.
        app_.ShowMsgWindow = true;
    }

    // A message arrives from the server, and the application's check runs.
    void Arrive(int day, const char* level, const char* subject, const char* text) {
        // The day is both the record id and the day of the timestamp, so later arrivals get larger
        // ids and later times.
        data_.Append();
        data_.FieldByName("_Id_").SetAsInteger(day);
        data_.FieldByName("TS").SetAsDateTime(kiv::EncodeDate(2024, 5, day));
        data_.FieldByName("Level").SetAsString(level);
        data_.FieldByName("Subject").SetAsString(subject);
        data_.FieldByName("Text").SetAsString(text);
        data_.Post();
        // The window reacts only after the application has been told of the record and has
        // processed its pending command.
        app_.MessageRecordAdded(table_);
        app_.ProcessCmd();
    }

    void Click(const char* name) { QTest::mouseClick(window_.findChild<QToolButton*>(name), Qt::LeftButton); }

    vorn_test::TempFolder temp_;
    vorn_test::ScopedEnv registry_env_;
    kiv::TKivMemoryData data_;
    TQDXTableDef table_;
    TQDXApplication app_;
    // Declared after app_, so the window is built on a complete application and destroyed before
    // it.
    TQDXMessageWindow window_{app_};
};

TEST_F(MessageWindowTest, ANewMessageOpensTheWindowOnIt) {
    EXPECT_FALSE(window_.isVisible());
    Arrive(1, "WARNING", "Maintenance", "Tonight at ten.");
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.windowTitle(), "Maintenance");
    EXPECT_EQ(window_.findChild<QLabel*>("Subject")->text(), "Maintenance");
    EXPECT_EQ(window_.Body()->toPlainText(), "Tonight at ten.");
    EXPECT_EQ(window_.ShownLevel(), TQDXMessageWindow::lvWarning);
    EXPECT_EQ(window_.Body()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_GE(window_.minimumWidth(), 300);
    EXPECT_GE(window_.minimumHeight(), 200);
}

TEST_F(MessageWindowTest, TheButtonsMoveThroughTheMessages) {
    Arrive(1, "INFO", "First", "a");
    Arrive(2, "ERROR", "Second", "b");
    Arrive(3, "1", "Third", "<b>c</b>");
    EXPECT_EQ(window_.windowTitle(), "Third");
    EXPECT_EQ(window_.Body()->toPlainText(), "c");  // rich text is shown as such
    // The first and last buttons jump to either end, while next and prior step one message from
    // the one shown.
    Click("BtnFirst");
    EXPECT_EQ(window_.windowTitle(), "First");
    EXPECT_EQ(window_.ShownLevel(), TQDXMessageWindow::lvInfo);
    Click("BtnNext");
    EXPECT_EQ(window_.windowTitle(), "Second");
    EXPECT_EQ(window_.ShownLevel(), TQDXMessageWindow::lvError);
    Click("BtnLast");
    EXPECT_EQ(window_.windowTitle(), "Third");
    Click("BtnPrior");
    EXPECT_EQ(window_.windowTitle(), "Second");
}

TEST_F(MessageWindowTest, MessagesSeenBeforeTheLastCloseAreGrey) {
    Arrive(1, "INFO", "Old", "a");
    EXPECT_FALSE(window_.ShownAsSeen());
    // Closing marks every message shown so far as seen; the next arrival reopens the window on an
    // unseen message, and stepping back shows Old in grey.
    window_.close();
    Arrive(2, "INFO", "New", "b");
    EXPECT_TRUE(window_.isVisible());
    EXPECT_FALSE(window_.ShownAsSeen());
    Click("BtnFirst");
    EXPECT_TRUE(window_.ShownAsSeen());

    // The position was kept where the other Morva programs keep theirs.
    platform::TRegistry registry;
    // Closing stored the placement, so the key exists and holds a width.
    ASSERT_TRUE(registry.OpenKey(TQDXMessageWindow::kPlacementKey, false));
    EXPECT_TRUE(registry.ReadInteger("Width").has_value());
}

TEST(MessageLevels, NamesAndNumbersReadAsLevels) {
    // Level names match regardless of case, a digit string is read as its number, and unknown or
    // empty text gives -1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"PANIC", 0}, {"ERROR", 1}, {"WARNING", 2}, {"NOTICE", 3}, {"INFO", 4},
        {"DEBUG", 5}, {"debug", 5}, {"3", 3},       {"x", -1},     {"", -1}};
    for (const auto& [text, level] : cases) EXPECT_EQ(TQDXMessageWindow::LevelOf(text), level) << text;
}

}  // namespace
