// News groups: saved to and loaded from the registry file in their layout, the filter
// text and name the group dialog makes, and a filter read back into the dialog.

#include <gtest/gtest.h>

#include <cstdlib>

#include "news/news_filter.h"
#include "news/news_groups.h"
#include "platform/registry.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/temp_folder.h"

namespace {

// Dots between day, month and year and a dot as decimal separator, the form in which these tests
// write dates and day numbers.
kiv::TFormatSettings DotForm() {
    kiv::TFormatSettings form;
    form.DateSeparator = '.';
    form.ShortDateFormat = "dd/mm/yyyy";
    form.DecimalSeparator = '.';
    return form;
}

class NewsGroupsTest : public ::testing::Test {
protected:
    // The registry is kept in a file of the temporary folder named by this variable, which the
    // first test then reads as text; TearDown removes the variable again.
    void SetUp() override { setenv("VORN_REGISTRY", (folder_ / "registry.reg").c_str(), 1); }
    void TearDown() override { unsetenv("VORN_REGISTRY"); }
    vorn_test::TempFolder folder_;
    vorn_test::ScopedUserForm form_{DotForm()};
};

TEST_F(NewsGroupsTest, GroupsAreSavedInTheirLayoutAndLoadedBack) {
    // Two groups: a keys list, and an all-except group that also carries a title rule; each is
    // saved as a numbered key under Groups, starting at 0.
    const std::vector<TNewsGroup> groups = {{"Keys list: OIL,GAS", "-*;+OIL;+GAS"}, {"Sport", "+*;-SPORT;~cup"}};
    ASSERT_TRUE(SaveNewsGroups(groups));
    const std::string file = *vorn_test::ReadFile(folder_ / "registry.reg");
    const size_t first = file.find("[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Groups\\0]");
    ASSERT_NE(first, std::string::npos) << file;
    // The first quote after the header of group 0 must open the Name value, so Name is the first
    // value written in that key.
    EXPECT_EQ(file.find("\"Name\"=\"Keys list: OIL,GAS\"", first), file.find('"', first)) << file;
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Groups\\1]"), std::string::npos) << file;
    // The loaded list must equal the saved one in order, with names and filter texts alike.
    EXPECT_EQ(LoadNewsGroups(), groups);

    // Saving rewrites the key whole: a group deleted is gone from the file.
    ASSERT_TRUE(SaveNewsGroups({groups[1]}));
    EXPECT_EQ(LoadNewsGroups(), std::vector<TNewsGroup>{groups[1]});
    ASSERT_TRUE(SaveNewsGroups({}));
    EXPECT_TRUE(LoadNewsGroups().empty());
    EXPECT_EQ(vorn_test::ReadFile(folder_ / "registry.reg")->find("Groups\\0"), std::string::npos);
}

TEST_F(NewsGroupsTest, LoadingStopsAtTheFirstMissingNumber) {
    platform::TRegistry registry;
    for (const char* n : {"0", "2"}) {
        // Groups 0 and 2 are written straight through the registry with a Name only, which leaves
        // number 1 missing.
        ASSERT_TRUE(registry.OpenKey(std::string(kNewsGroupsKey) + "\\" + n, true));
        ASSERT_TRUE(registry.WriteString("Name", std::string("group ") + n));
        registry.CloseKey();
    }
    // Loading reads group 0, finds no group 1 and stops, so group 2 is never seen; group 0 comes
    // back with an empty filter because no filter value was written for it.
    EXPECT_EQ(LoadNewsGroups(), (std::vector<TNewsGroup>{{"group 0", ""}}));
}

// One dialog setup: the mode, the keys, whether the default From and To are kept, the title, and
// the filter text and group name that setup must give.
struct DialogCase {
    const char* name;
    const char* mode;
    std::vector<std::string> keys;
    bool dates;
    std::string title;
    std::string filter;
    std::string group_name;
};

class GroupDialogTest : public NewsGroupsTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(GroupDialogTest, MakesTheFilterAndNameAndReadsThemBack) {
    const DialogCase& c = GetParam();
    TFrmFilter dialog;
    dialog.Reset(2005);
    // Reset(2005) sets the defaults, among them From and To on the year's first and last days,
    // 38353 and 38717; the fields below then override them.
    dialog.Mode = c.mode;
    dialog.Keys = c.keys;
    dialog.Title = c.title;
    if (!c.dates) dialog.From = dialog.To = std::nullopt;
    // In keys-list mode the filter starts with -* and adds +KEY for each key; in all-except mode
    // it starts with +* and adds -KEY. Date rules follow, then the title as ~text, and the title
    // never enters the group name.
    EXPECT_EQ(BuildFilter(dialog), c.filter);
    EXPECT_EQ(BuildGroupName(dialog), c.group_name);

    TFrmFilter loaded;
    // A fresh dialog must get back the mode, keys and title; From and To are compared only when
    // they were kept, since otherwise the filter holds no date rules to read back.
    LoadFilterDialog(loaded, c.filter, 2005);
    EXPECT_EQ(loaded.Mode, dialog.Mode);
    EXPECT_EQ(loaded.Keys, dialog.Keys);
    EXPECT_EQ(loaded.Title, dialog.Title);
    if (c.dates) {
        EXPECT_EQ(loaded.From, dialog.From);
        EXPECT_EQ(loaded.To, dialog.To);
    }
}

// 1 January 2005 is day 38353, 31 December 2005 day 38717.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupDialogTest,
    ::testing::Values(DialogCase{"defaults", kGroupAllExcept, {}, true, "", "+*;>38353;<38717", "All except "},
                      DialogCase{"keys_list", kGroupKeysList, {"OIL", "GAS"}, true, "", "-*;+OIL;+GAS;>38353;<38717",
                                 "Keys list: OIL,GAS"},
                      DialogCase{"all_except_no_dates", kGroupAllExcept, {"SPORT"}, false, "", "+*;-SPORT",
                                 "All except SPORT"},
                      DialogCase{"title", kGroupKeysList, {"FX"}, false, "dollar", "-*;+FX;~dollar", "Keys list: FX"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewsGroupsTest, DefaultGroupShowsTheYearUpToTheLastDaysMidnight) {
    TFrmFilter dialog;
    dialog.Reset(2005);
    const TNewsFilter filter(BuildFilter(dialog));
    // Accepted rows need a day number from 38353 to 38717 inclusive. Midnight of the last day is
    // 38717.0 and passes, one minute later is about 38717.0007 and fails, and so does a minute
    // before the first day, about 38352.9993.
    EXPECT_TRUE(filter.Accepts("OIL", "01.01.2005 00:00:00", "x"));
    EXPECT_TRUE(filter.Accepts("OIL", "31.12.2005 00:00:00", "x"));
    EXPECT_FALSE(filter.Accepts("OIL", "31.12.2005 00:01:00", "x"));
    EXPECT_FALSE(filter.Accepts("OIL", "31.12.2004 23:59:00", "x"));
}

TEST_F(NewsGroupsTest, EmptyKeysListIsRefusedAndABadRuleEndsTheLoading) {
    TFrmFilter dialog;
    dialog.Reset(2005);
    dialog.Mode = kGroupKeysList;
    std::string refusal;
    // Keys-list mode with no keys cannot close, and the reason comes back through the pointer.
    EXPECT_FALSE(dialog.CanClose(&refusal));
    EXPECT_EQ(refusal, "Empty keys list is not allowed.");
    dialog.Keys = {"OIL"};
    EXPECT_TRUE(dialog.CanClose(&refusal));

    // ">soon" has no number to read, so loading stops there: the mode and key before it are taken,
    // and the title rule after it is never read.
    LoadFilterDialog(dialog, "-*;+OIL;>soon;~never read", 2005);
    EXPECT_EQ(dialog.Mode, kGroupKeysList);
    EXPECT_EQ(dialog.Keys, std::vector<std::string>{"OIL"});
    EXPECT_EQ(dialog.Title, "");
}

}  // namespace
