// An unattended run keeps news.dbf current: items arrive while it stays connected and
// their bodies follow at once, while another process reads the same file; a signal then
// ends the run, which compacts the file on its way out.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/app/headless_fixture.h"
#include "tests/support/dbfread.h"

namespace app_test {
namespace {

// Whether the file holds at least `count` items, each with its whole body.
bool HoldsBodies(const std::string& path, size_t count) {
    const auto rows = vorn_test::ReadWithDbfread(path);
    if (!rows || rows->size() < count) return false;
    for (const auto& row : *rows)
        if (row.bodylen.empty() || row.body.size() != std::stoul(row.bodylen)) return false;
    return true;
}

TEST_F(HeadlessTest, UnattendedRunKeepsTheNewsFileCurrent) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, 3));
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    SetSetting("EnableNews", "1");
    SetSetting("ShowNewsBody", "2");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "2", "--news-every", "150"}));
    VornProcess vorn;
    Start(vorn, Arguments({"/g"}));
    ASSERT_TRUE(WaitForText(err_path_, "Stop download.")) << ReadText(err_path_);
    const std::string news = platform::DataFolder() + "news.dbf";
    ASSERT_TRUE(vorn_test::WaitFor([&] { return HoldsBodies(news, 6); })) << ReadText(err_path_);

    // The pass had completed: the run ends as after a pass, having compacted the file.
    vorn.Signal(SIGTERM);
    EXPECT_EQ(vorn.Wait(), 0) << ReadText(err_path_);
    const auto rows = vorn_test::ReadWithDbfread(news);
    ASSERT_TRUE(rows.has_value());
    ASSERT_GE(rows->size(), 6u);
    for (size_t i = 0; i < rows->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*rows)[i].id, std::to_string(i + 1));
        EXPECT_FALSE((*rows)[i].deleted);
    }
}

}  // namespace
}  // namespace app_test
