// An unattended run keeps news.dbf current: items arrive while it stays connected and
// their bodies follow at once, read meanwhile by another process from the same file.
#include <gtest/gtest.h>

#include <chrono>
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
        if (row.body.size() != std::stoul(row.bodylen)) return false;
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
    const std::string news = platform::DataFolder() + "news.dbf";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool held = false;
    while (!(held = HoldsBodies(news, 6)) && std::chrono::steady_clock::now() < end) {
    }
    EXPECT_TRUE(held) << ReadText(err_path_);
    vorn.Signal(SIGTERM);
    vorn.Wait();
    const auto rows = vorn_test::ReadWithDbfread(news);
    ASSERT_TRUE(rows.has_value());
    ASSERT_GE(rows->size(), 6u);
    for (size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].id, std::to_string(i + 1));
        EXPECT_FALSE((*rows)[i].deleted);
    }
}

}  // namespace
}  // namespace app_test
