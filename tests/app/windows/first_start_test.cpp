// A first start without a data folder: the grid says what to do next, and Start says
// so too instead of doing nothing; once a folder is active the hint goes.
#include <QLabel>

#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

constexpr const char* kHint = "Add a data folder in Options, then tick the items to download";

class FirstStartTest : public WindowTest {};

TEST_F(FirstStartTest, TheEmptyGridSaysWhatToDoNext) {
    TVornWindow& window = Open();
    QLabel& hint = window.Grid().NoFolderHint();
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.text().toStdString(), kHint);
    EXPECT_EQ(window.Grid().Model().ItemRows(), 0);
}

TEST_F(FirstStartTest, StartWithoutAFolderSaysSoAndLogsInNowhere) {
    TVornWindow& window = Open();
    ASSERT_TRUE(window.BtnStart->isEnabled());
    Click(window.BtnStart);
    const auto told = prompter_.AskedWithId("no-data-folder");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Prompt.Text, kHint);
    EXPECT_EQ(told[0].Prompt.Kind, platform::TPromptKind::Information);
    EXPECT_EQ(logins_shown_, 0);
    EXPECT_TRUE(window.BtnStart->isEnabled());
}

TEST_F(FirstStartTest, AnActiveFolderHidesTheHint) {
    UseFolder();
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    TVornWindow& window = Open();
    EXPECT_FALSE(window.Grid().NoFolderHint().isVisible());
    EXPECT_EQ(ShownNames(window.Grid()), std::vector<std::string>{"EURUSD"});
}

}  // namespace
}  // namespace windows_test
