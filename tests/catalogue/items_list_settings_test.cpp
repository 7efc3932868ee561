// The options dialog's settings in the registry: what a fresh registry gives, how stored
// texts read, and a full round trip.
#include <gtest/gtest.h>

#include <functional>

#include "tests/catalogue/items_list_fixture.h"

namespace vorn_test {
namespace {

// Every setting as text, in the order the dialog stores them.
std::vector<std::string> Snapshot(const TFrmItemsList& f) {
    // b gives "on" or "off", n gives the number as FloatToStr writes it, and c gives a choice's
    // index. Two models then compare setting by setting, and a failure shows which position
    // differs.
    auto b = [](bool v) { return std::string(v ? "on" : "off"); };
    auto n = [](double v) { return kiv::FloatToStr(v); };
    auto c = [](auto choice) { return std::to_string(static_cast<int>(choice)); };
    return {f.EdtPath,
            b(f.EdtBidAskDownload), b(f.EdtDataMix), n(f.EdtPeriod), b(f.EdtKeepConnection), b(f.EdtMs),
            b(f.EdtNotBidAskSend), b(f.EdtPermanent), f.EdtFast, b(f.EdtScroll), b(f.EdtSyncronizeTime),
            c(f.EdtSkipLockedSecurities), n(f.EdtMidnightAdj), c(f.EdtOnDisconnect),
            c(f.EdtWindowState), b(f.EdtEnableNews), c(f.EdtShowNewsBody),
            n(f.EdtNewsDays), n(f.EdtNewsWarnSize), b(f.EdtNewsSelectNew), b(f.EdtEnableOmegaExport),
            b(f.EdtEnableOmegaImport), f.EdtOMZPath, c(f.EdtOmRecType), b(f.EdtEnsignEnabled),
            f.EdtEnsignPath, n(f.EdtDRTAdj), n(f.EdtEnsnFileFize), b(f.EdtEnaTradingSol), b(f.EdtSendOrSave),
            n(f.EdtSendOrSaveInterval), n(f.EdtMsPort), b(f.EdtMsAllAddresses)};
}

// Every setting away from what a fresh registry gives.
void SetUnusualValues(TFrmItemsList& f) {
    // Every setting is moved away from its default. KeepConnection and SendOrSave are set off
    // because a fresh registry turns them on, so a load that left any member alone would show up.
    f.EdtPath = "/data/one/";
    f.EdtBidAskDownload = f.EdtDataMix = f.EdtMs = f.EdtNotBidAskSend = f.EdtPermanent = true;
    f.EdtScroll = f.EdtSyncronizeTime = f.EdtEnableNews = f.EdtNewsSelectNew = true;
    f.EdtEnableOmegaExport = f.EdtEnableOmegaImport = f.EdtEnsignEnabled = f.EdtEnaTradingSol = true;
    f.EdtKeepConnection = f.EdtSendOrSave = false;
    f.EdtPeriod = 45;
    f.EdtFast = "http://127.0.0.1:8080/";
    f.EdtSkipLockedSecurities = TLockedItems::Ignore;
    f.EdtMidnightAdj = -1.5;
    f.EdtOnDisconnect = TOnDisconnect::ReconnectAutomatically;
    f.EdtWindowState = TWindowState::FrontOnDataReceived;
    f.EdtShowNewsBody = TNewsBodyDownload::WhenTitleSelected;
    f.EdtNewsDays = 7;
    f.EdtNewsWarnSize = 64;
    f.EdtOMZPath = "/data/omega/";
    f.EdtOmRecType = TOmegaRecordType::BidRecord;
    f.EdtEnsignPath = "/data/ensign/";
    f.EdtDRTAdj = 3;
    f.EdtEnsnFileFize = 12000;
    f.EdtSendOrSaveInterval = 2.5;
    f.EdtMsPort = 3189;
    f.EdtMsAllAddresses = true;
}

using SettingsTest = ItemsListTest;
using T = TFrmItemsList;

TEST_F(SettingsTest, FreshRegistryGivesTheDefaults) {
    SetUnusualValues(form_);  // the defaults must come from the load, not from construction
    int reconnect_mode_applied = 0;
    // Counting the hook's calls shows that LoadSettings runs it exactly once.
    form_.ApplyReconnectMode = [&] { ++reconnect_mode_applied; };
    form_.LoadSettings();

    // Listed in Snapshot's order. For example, Period loads as 30, OnDisconnect as choice 1,
    // NewsDays as 2, NewsWarnSize as 16, DRTAdj as -2, EnsnFileFize as 5000, SendOrSaveInterval as
    // 1.5 and MsPort as 2189.
    const std::vector<std::string> expected = {
        "", "off", "off", "30", "on", "off", "off", "off", "", "off", "off", "0", "0", "1", "0", "off", "0", "2",
        "16", "off", "off", "off", "", "0", "off", "", "-2", "5000", "off", "on", "1.5", "2189", "off"};
    EXPECT_EQ(Snapshot(form_), expected);
    // The news controls follow EdtEnableNews, which a fresh registry leaves off; the round trip
    // test shows them turned on.
    EXPECT_FALSE(form_.NewsControlsEnabled);
    EXPECT_FALSE(form_.Modified);
    EXPECT_FALSE(form_.ApplyEnabled);
    EXPECT_EQ(reconnect_mode_applied, 1);
    // Loading from an empty registry adds no data source.
    EXPECT_TRUE(dm_.TblSources.IsEmpty());
}

// KeepConnection and SendOrSave read as on for anything except exactly "0", including an absent
// value. Scroll and Ms read as on only for exactly "1", so "yes", "True" and "" leave them off.
TEST_F(SettingsTest, CheckBoxesReadFromTheirStoredText) {
    struct Case {
        const char* stored;  // nullptr: no value
        bool keep_connection;  // on unless "0"
        bool scroll;           // on only from "1"
    };
    const Case cases[] = {
        {"1", true, true}, {"0", false, false}, {nullptr, true, false}, {"yes", true, false}, {"True", true, false},
        {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<absent>");
        // Each value is deleted before the optional write, so an absent case really stores nothing
        // instead of keeping the previous case's text.
        for (const char* name : {"KeepConnection", "SendOrSave", "Scroll", "Ms"}) {
            settings::RegDeleteValue(settings::HKEY_CURRENT_USER, kVorn4, name);
            if (c.stored) settings::RegWriteString(settings::HKEY_CURRENT_USER, kVorn4, name, c.stored);
        }
        form_.LoadSettings();
        EXPECT_EQ(form_.EdtKeepConnection, c.keep_connection);
        EXPECT_EQ(form_.EdtSendOrSave, c.keep_connection);
        EXPECT_EQ(form_.EdtScroll, c.scroll);
        EXPECT_EQ(form_.EdtMs, c.scroll);
    }
}

TEST_F(SettingsTest, NumbersAndChoicesThatCannotBeReadTakeTheDefault) {
    struct Case {
        const char* value;
        const char* stored;
        std::string expected;  // the member as text
    };
    // Text that is not a number, "inf" and "nan" all give the default. Numbers are held to the
    // control's range and rounded to its step: Period stays within 2..1000000 and MsPort within
    // 1..65535, "12.6" gives 13, and "1,25" reads as 1.25 and rounds to 1.3. An index that matches
    // no choice gives the default.
    const Case cases[] = {
        {"Period", "abc", "30"},
        {"Period", "45", "45"},
        {"Period", "1", "2"},              // the spin control's range
        {"Period", "2000000", "1000000"},
        {"Period", "12.6", "13"},          // whole minutes
        {"Period", "inf", "30"},
        {"Period", "nan", "30"},
        {"NewsDays", "x", "2"},
        {"NewsDays", "-3", "0"},
        {"NewsWarnSize", "99999", "9999"},
        {"SendOrSaveInterval", "1,25", "1.3"},  // one decimal; "," from an older installation reads too
        {"SendOrSaveInterval", "0.4", "0.4"},
        {"DRTAdj", "", "-2"},
        {"EnsnFileFize", "12 bars", "5000"},
        {"OnDisconnect", "7", "1"},        // no such choice
        {"OnDisconnect", "2", "2"},
        {"OnDisconnect", "-1", "1"},
        {"SkipSecurities", "x", "0"},
        {"OmRecType", "2", "0"},
        {"MsPort", "0", "1"},
        {"MsPort", "70000", "65535"},
        {"MsPort", "port", "2189"},
    };
    // Each case stores one value, loads, checks only that member, then deletes the value. The next
    // case therefore starts from defaults for everything else.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + "=" + c.stored);
        settings::RegWriteString(settings::HKEY_CURRENT_USER, kVorn4, c.value, c.stored);
        form_.LoadSettings();
        const std::string name = c.value;
        std::string got;
        if (name == "Period") got = kiv::FloatToStr(form_.EdtPeriod);
        else if (name == "NewsDays") got = kiv::FloatToStr(form_.EdtNewsDays);
        else if (name == "NewsWarnSize") got = kiv::FloatToStr(form_.EdtNewsWarnSize);
        else if (name == "SendOrSaveInterval") got = kiv::FloatToStr(form_.EdtSendOrSaveInterval);
        else if (name == "DRTAdj") got = kiv::FloatToStr(form_.EdtDRTAdj);
        else if (name == "EnsnFileFize") got = kiv::FloatToStr(form_.EdtEnsnFileFize);
        else if (name == "OnDisconnect") got = std::to_string(static_cast<int>(form_.EdtOnDisconnect));
        else if (name == "SkipSecurities") got = std::to_string(static_cast<int>(form_.EdtSkipLockedSecurities));
        else if (name == "MsPort") got = kiv::FloatToStr(form_.EdtMsPort);
        else if (name == "OmRecType") got = std::to_string(static_cast<int>(form_.EdtOmRecType));
        EXPECT_EQ(got, c.expected);
        settings::RegDeleteValue(settings::HKEY_CURRENT_USER, kVorn4, c.value);
    }
}

TEST_F(SettingsTest, SaveAndLoadGiveBackEverySetting) {
    // Even with "," as the user's decimal mark, stored numbers use ".", as the MidnightAdj value
    // "-1.5" shows.
    ScopedUserForm user({'.', ':', ',', "dd.mm.yyyy", "hh:nn:ss"});  // "," as the user's decimal
    SetUnusualValues(form_);
    // "/data/one" is added without a trailing "/" and is stored with one.
    AddSource("/data/one", "Morva");
    AddSource("/data/two/", "rorUror", false);
    // The change handler marks the model as modified; SaveSettings then clears that and disables
    // Apply.
    form_.EdtPeriodChange();
    ASSERT_TRUE(form_.Modified);
    int ensign_registered = 0;
    // SaveSettings calls this hook once here, with EdtEnsignEnabled on.
    form_.RegisterEnsignSymbols = [&] { ++ensign_registered; };
    form_.SaveSettings();

    EXPECT_FALSE(form_.Modified);
    EXPECT_FALSE(form_.ApplyEnabled);
    EXPECT_EQ(ensign_registered, 1);
    // The texts as stored: checks "1"/"0", numbers with ".", choices as indexes.
    EXPECT_EQ(Setting("MSPath"), "/data/one/");
    EXPECT_EQ(Setting("KeepConnection"), "0");
    EXPECT_EQ(Setting("Ms"), "1");
    EXPECT_EQ(Setting("Period"), "45");
    EXPECT_EQ(Setting("MidnightAdj"), "-1.5");
    EXPECT_EQ(Setting("SendOrSaveInterval"), "2.5");
    EXPECT_EQ(Setting("OnDisconnect"), "0");
    EXPECT_EQ(Setting("FAST"), "http://127.0.0.1:8080/");
    // Every folder is stored ending with "/".
    EXPECT_EQ(SourceRows(), (std::vector<std::string>{"+/data/one/;Morva", "-/data/two/;rorUror"}));

    // A second model on its own TDm sees only what went through the registry. Equal snapshots and
    // equal source tables therefore mean every setting and every row round-tripped.
    TDm other_dm;
    TFrmItemsList other(other_dm, nullptr);
    other.LoadSettings();
    EXPECT_EQ(Snapshot(other), Snapshot(form_));
    // CurrentFolder follows the loaded EdtPath.
    EXPECT_EQ(other.CurrentFolder, "/data/one/");
    EXPECT_TRUE(other.NewsControlsEnabled);
    EXPECT_EQ(Records(other_dm.TblSources), Records(dm_.TblSources));
}

// Saving holds each value to its control's range before writing it: 0.5 becomes 2, 12345 becomes
// 9999, choice 9 becomes 1 and 1.26 rounds to 1.3. Period and OnDisconnect are also written back
// into the members.
TEST_F(SettingsTest, ValuesOutsideTheControlsAreStoredAsTheControlsWouldHoldThem) {
    form_.EdtPeriod = 0.5;
    form_.EdtNewsDays = 12345;
    form_.EdtOnDisconnect = static_cast<TOnDisconnect>(9);
    form_.EdtSendOrSaveInterval = 1.26;
    form_.SaveSettings();
    EXPECT_EQ(Setting("Period"), "2");
    EXPECT_EQ(Setting("NewsDays"), "9999");
    EXPECT_EQ(Setting("OnDisconnect"), "1");
    EXPECT_EQ(Setting("SendOrSaveInterval"), "1.3");
    EXPECT_EQ(form_.EdtPeriod, 2);
    EXPECT_EQ(form_.EdtOnDisconnect, TOnDisconnect::ManualReconnect);
}

// One choice of a list, set on the model and looked for after a load.
struct ChoiceCase {
    // value is the registry name and stored is the expected text. choose sets the choice on a
    // model, and chosen tells whether a loaded model holds it.
    const char* value;
    const char* stored;
    std::function<void(TFrmItemsList&)> choose;
    std::function<bool(const TFrmItemsList&)> chosen;
};

// Member is a pointer to the model member for one list, and both lambdas keep their own copy of
// choice.
template <auto Member, typename E>
ChoiceCase Choice(const char* value, E choice, const char* stored) {
    return {value, stored, [choice](TFrmItemsList& form) { form.*Member = choice; },
            [choice](const TFrmItemsList& form) { return form.*Member == choice; }};
}

// Settings files written before keep their meaning: every choice is stored as its number
// in the dialog's list, and that number reads back as the same choice.
TEST_F(SettingsTest, ChoicesAreStoredAsTheirNumberInTheList) {
    // Lists each list's choices in list order with the index they are stored as, starting at 0.
    const ChoiceCase cases[] = {
        Choice<&T::EdtSkipLockedSecurities>("SkipSecurities", TLockedItems::Ask, "0"),
        Choice<&T::EdtSkipLockedSecurities>("SkipSecurities", TLockedItems::Skip, "1"),
        Choice<&T::EdtSkipLockedSecurities>("SkipSecurities", TLockedItems::Ignore, "2"),
        Choice<&T::EdtOnDisconnect>("OnDisconnect", TOnDisconnect::ReconnectAutomatically, "0"),
        Choice<&T::EdtOnDisconnect>("OnDisconnect", TOnDisconnect::ManualReconnect, "1"),
        Choice<&T::EdtOnDisconnect>("OnDisconnect", TOnDisconnect::StayDisconnected, "2"),
        Choice<&T::EdtWindowState>("WindowState", TWindowState::Normal, "0"),
        Choice<&T::EdtWindowState>("WindowState", TWindowState::FrontOnMessage, "1"),
        Choice<&T::EdtWindowState>("WindowState", TWindowState::FrontOnDataReceived, "2"),
        Choice<&T::EdtShowNewsBody>("ShowNewsBody", TNewsBodyDownload::OnRequest, "0"),
        Choice<&T::EdtShowNewsBody>("ShowNewsBody", TNewsBodyDownload::WhenTitleSelected, "1"),
        Choice<&T::EdtShowNewsBody>("ShowNewsBody", TNewsBodyDownload::WhenNewMessageArrives, "2"),
        Choice<&T::EdtOmRecType>("OmRecType", TOmegaRecordType::TradeRecord, "0"),
        Choice<&T::EdtOmRecType>("OmRecType", TOmegaRecordType::BidRecord, "1"),
    };
    // Each case saves from form_ and loads into a fresh model, which checks both the stored text
    // and how it reads back.
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(std::string(c.value) + "=" + c.stored);
        c.choose(form_);
        form_.SaveSettings();
        EXPECT_EQ(Setting(c.value), c.stored);

        TDm other_dm;
        TFrmItemsList other(other_dm, nullptr);
        other.LoadSettings();
        EXPECT_TRUE(c.chosen(other));
    }
}

TEST_F(SettingsTest, EmptyTextsAreNotStored) {
    // The first save, with every text empty, stores the other settings, so the key exists for
    // OpenKey below.
    form_.SaveSettings();
    // A FAST value is planted here, so its absence after the next save shows that an empty text
    // removes the stored value rather than just skipping the write.
    settings::RegWriteString(settings::HKEY_CURRENT_USER, kVorn4, "FAST", "x");
    form_.EdtFast.clear();
    form_.SaveSettings();
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVorn4, false));
    EXPECT_FALSE(reg.ValueExists("FAST"));
    // EdtPath was never set, so MSPath is not stored either, while numbers such as Period always
    // are.
    EXPECT_FALSE(reg.ValueExists("MSPath"));
    EXPECT_TRUE(reg.ValueExists("Period"));
}

TEST_F(SettingsTest, ChangeHandlerMarksModifiedAndEnablesApply) {
    // LoadSettings leaves Apply disabled; only the change handler turns it on.
    form_.LoadSettings();
    ASSERT_FALSE(form_.ApplyEnabled);
    form_.EdtPeriod = 10;
    form_.EdtPeriodChange();
    EXPECT_TRUE(form_.Modified);
    EXPECT_TRUE(form_.ApplyEnabled);
}

}  // namespace
}  // namespace vorn_test
