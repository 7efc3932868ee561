// Telling a running MetaStock about a changed security, and the version number the
// folders are stamped with.
#include <gtest/gtest.h>

#include "metastock/ms_metastock_link.h"
#include "metastock/ms_notify.h"
#include "metastock/ms_store.h"
#include "metastock/ms_version.h"
#include "platform/registry.h"
#include "store_test_support.h"

namespace {

using namespace mstore;

// Stands in for MetaStock: says whether it runs and keeps what it was handed.
class FakeMetaStock final : public MsMetaStockLink {
public:
    // A test sets this to false to stand for a MetaStock that is not running.
    bool running = true;
    struct Call {
        std::string file;
        bool file_existed;
        MsBytes file_bytes;
        NotificationBlock block;
    };
    // One entry per Refresh, in call order.
    std::vector<Call> calls;

    bool IsRunning() override { return running; }
    void Refresh(const std::string& file, std::span<const uint8_t> block) override {
        // Existence and contents are taken during the call, because the test expects the file to
        // be gone once notifying ends.
        Call call{file, Exists(file), Bytes(file), {}};
        // Each block handed over must decode; the decoded form is kept for the checks.
        EXPECT_TRUE(DecodeNotificationBlock(block, &call.block).ok());
        calls.push_back(std::move(call));
    }
};

class StoreNotify : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFolder(dir.Path(), {Security("ABCD", 'I', 5, "M5_ABCD full name")});
        folder = OpenFolder(dir.Path());
        ASSERT_TRUE(folder);
        s = ms_find_security(folder.get(), "ABCD");
        const auto bars = Bars(kMarch4At0930, 4);
        ASSERT_EQ(AppendBars(folder.get(), s, bars.data(), 4), 4);
        // Recorded after setup, so the tests can check that notifying leaves no file behind.
        names_before = Names(dir);
    }
    // Resets the global link, so a later test never calls a fake that no longer exists.
    void TearDown() override { ms_set_metastock_link(nullptr); }

    vorn_test::TempFolder dir;
    MsFolderPtr folder;
    MsSecurity* s = nullptr;
    std::set<std::string> names_before;
};

TEST_F(StoreNotify, WithoutMetaStockNothingHappensAndNoFileIsMade) {
    // First called with no link set, then with a link that says MetaStock is not running; neither
    // call hands anything over.
    ms_notify_metastock(folder.get(), s);
    FakeMetaStock absent;
    absent.running = false;
    ms_set_metastock_link(&absent);
    ms_notify_metastock(folder.get(), s);
    EXPECT_TRUE(absent.calls.empty());
    EXPECT_EQ(Names(dir), names_before);
    // Still 1 after both calls: a notification that is not delivered takes no sequence number.
    EXPECT_EQ(folder->notify_sequence, 1);
}

TEST_F(StoreNotify, ARunningMetaStockGetsTheBlockInATemporaryFileThatIsRemovedAfterwards) {
    FakeMetaStock metastock;
    // ms_set_metastock_link returns the link it replaces, and no link was set before this.
    EXPECT_EQ(ms_set_metastock_link(&metastock), nullptr);
    ms_notify_metastock(folder.get(), s);
    ms_notify_metastock(folder.get(), s);
    ASSERT_EQ(metastock.calls.size(), 2u);
    const auto& first = metastock.calls[0];
    EXPECT_TRUE(first.file_existed);
    // The temporary file handed to MetaStock is 4096 bytes long.
    EXPECT_EQ(first.file_bytes.size(), 4096u);
    // The part after the last '/' is the bare file name, which must have the form of a
    // notification file's name.
    const std::string name = first.file.substr(first.file.find_last_of('/') + 1);
    EXPECT_TRUE(IsNotificationFileName(name)) << name;
    EXPECT_EQ(first.block.sequence, 1);
    // Sequences 1 and 2: each delivered notification takes the next number.
    EXPECT_EQ(metastock.calls[1].block.sequence, 2);
    EXPECT_EQ(first.block.file_number, 1);
    EXPECT_EQ(first.block.symbol, "ABCD");
    EXPECT_EQ(first.block.full_name, "M5_ABCD full name");
    EXPECT_EQ(first.block.period_char, 'I');
    EXPECT_EQ(first.block.interval, 5);
    EXPECT_EQ(first.block.field_mask, 0xBF);
    EXPECT_EQ(first.block.first_date, 20050304);
    // Dates are written as yyyymmdd and times as hhmmss; the times span the four stored bars.
    EXPECT_EQ(first.block.first_time, 930000);
    EXPECT_EQ(first.block.last_time, 945000);
    EXPECT_EQ(first.block.folder_path, dir.Path());
    NotificationBlock in_file;
    ASSERT_TRUE(DecodeNotificationBlock(first.file_bytes, &in_file).ok());
    // The file holds the same block that Refresh was given.
    EXPECT_EQ(in_file, first.block);
    EXPECT_EQ(Names(dir), names_before);
    // Two delivered notifications move the sequence from 1 to 3.
    EXPECT_EQ(folder->notify_sequence, 3);
}

struct VersionCase {
    const char* key;  // under HKEY_CURRENT_USER; empty for none
    int version;
};

class StoreVersion : public ::testing::TestWithParam<VersionCase> {};

// The expected version depends on which key the registry holds, if any.
TEST_P(StoreVersion, FollowsTheKeysMetaStockLeaves) {
    vorn_test::TempFolder home;
    // The registry is kept in a file under the temporary home, named through VORN_REGISTRY, so the
    // keys made here go no further than this test.
    vorn_test::ScopedEnv registry("VORN_REGISTRY", home / "registry.reg");
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    // The store's own key is opened in every case, so it alone does not change the version.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Morva\\Vorn4", true));
    // A non-empty key is opened as well.
    if (*GetParam().key) {
        ASSERT_TRUE(reg.OpenKey(GetParam().key, true));
    }
    EXPECT_EQ(MetaStockVersion(), GetParam().version);
}

// No key gives 651; Common keys 8.0, 9.0 and 10.0 give 800, and 8.0 in lower case shows that the
// lookup ignores case; 7.0 and the bare Common key give 651.
INSTANTIATE_TEST_SUITE_P(Keys, StoreVersion,
                         ::testing::Values(VersionCase{"", 651},
                                           VersionCase{"\\SOFTWARE\\Equis\\Common\\10.0", 800},
                                           VersionCase{"\\SOFTWARE\\Equis\\Common\\9.0", 800},
                                           VersionCase{"\\Software\\equis\\common\\8.0", 800},
                                           VersionCase{"\\SOFTWARE\\Equis\\Common\\7.0", 651},
                                           VersionCase{"\\SOFTWARE\\Equis\\Common", 651}));

}  // namespace
