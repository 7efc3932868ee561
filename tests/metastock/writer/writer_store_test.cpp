// The writer's open folder: created on the first item that needs it, filled with the
// securities of the folder's catalogue, kept while items stay in the folder, refused when
// full, and the lock check against a second program holding a security.
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/owner.h"
#include "tests/metastock/store_agent.h"
#include "writer_fixture.h"

namespace writer_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// Adds nothing to the shared WriterTest fixture. Each test below writes its own catalogue, selects
// an item and calls PrepareItem, which opens the folder named by that item's catalogue row.
class WriterStore : public WriterTest {};

TEST_F(WriterStore, FirstItemCreatesTheFolderWithEveryActiveRow) {
    // There are four rows, and IJKL_H1 is inactive. Only the three active rows become securities,
    // so the snapshot below must hold exactly three, in catalogue order.
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                    {"EFGH", 86400, true, "EFGH_D1", At(1970, 1, 1), "D1"},
                    {"WEEK", 604800, true, "WEEK_D7", At(1970, 1, 1), "D7"},
                    {"IJKL", 3600, false, "IJKL_H1", At(1970, 1, 1), "H1"}});
    // The folder must not exist before PrepareItem, so this checks that PrepareItem creates it
    // rather than reopening it.
    ASSERT_FALSE(mstore::Exists(folder + "MASTER"));
    SelectItem("ABCD_M5");

    ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(writer->StoreFolder, folder);
    ASSERT_NE(writer->Store, nullptr);
    // CloseStore clears both Store and StoreFolder. The snapshot is taken from the closed folder,
    // as written on disk.
    writer->CloseStore();
    EXPECT_EQ(writer->Store, nullptr);
    EXPECT_EQ(writer->StoreFolder, "");

    const metastock::MsFolderSnapshot snapshot = Snapshot();
    ASSERT_EQ(snapshot.securities.size(), 3u);
    struct Expected {
        const char* symbol;
        const char* name;
        int period_char;
        int interval;
        int field_mask;
    };
    // The name is PeriodStr plus "_" plus Name, e.g. "M5" and "ABCD" give "M5_ABCD". A 300-second
    // period becomes 'I' with interval 5. Daily and weekly rows get interval 0. The intraday mask
    // differs from the others only in bit 0x80.
    const Expected expected[] = {{"ABCD_M5", "M5_ABCD", 'I', 5, 0xBF},
                                 {"EFGH_D1", "D1_EFGH", 'D', 0, 0x3F},
                                 {"WEEK_D7", "D7_WEEK", 'W', 0, 0x3F}};
    for (size_t i = 0; i < 3; ++i) {
        const metastock::MsSecurity& s = snapshot.securities[i];
        EXPECT_EQ(s.symbol, expected[i].symbol);
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_EQ(s.period_char, expected[i].period_char) << s.symbol;
        EXPECT_EQ(s.interval, expected[i].interval) << s.symbol;
        EXPECT_EQ(s.field_mask, expected[i].field_mask) << s.symbol;
        EXPECT_EQ(s.bar_count, 0) << s.symbol;
    }
    // Made with the folder, not added to it afterwards.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& line) {
        // rfind with position 0 is a starts-with test, so any log line beginning with this text
        // fails the check.
        return line.rfind("New security file for", 0) == 0;
    })) << ::testing::PrintToString(log);
}

TEST_F(WriterStore, WithBidAndAskTheOpenStepAddsThePlainAndAskSecurities) {
    // With BidAskDownload each catalogue row stands for three securities: BID, plain and ASK.
    settings.BidAskDownload = true;
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                    {"EURUSD", 3600, true, "EURUSD", At(1970, 1, 1), "H1"}});
    SelectItem("ABCD_M5");

    ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    writer->CloseStore();

    // The folder starts with each row's BID security; opening adds the others.
    EXPECT_EQ(Symbols(), (std::vector<std::string>{"ABCD-BID_M5", "EURUSD-BID", "ABCD_M5", "ABCD-ASK_M5", "EURUSD",
                                                   "EURUSD-ASK"}));
    // BID securities are not logged because they come with the folder. The four additions are
    // logged in row order, plain before ASK.
    EXPECT_EQ(log, (std::vector<std::string>{"New security file for ABCD_M5 created",
                                             "New security file for ABCD-ASK_M5 created",
                                             "New security file for EURUSD created",
                                             "New security file for EURUSD-ASK created"}));
    for (const metastock::MsSecurity& s : Snapshot().securities)
        if (s.symbol == "ABCD-ASK_M5") {
            // The ASK suffix joins the item name before the period prefix is added, which gives
            // "M5_ABCD-ASK" rather than "M5_ABCD"-ASK.
            EXPECT_EQ(s.name, "M5_ABCD-ASK");
        }
}

TEST_F(WriterStore, NewCatalogueRowsGetTheirSecurityWhenTheFolderOpens) {
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
    SelectItem("ABCD_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1);
    writer->CloseStore();

    // Starts the item table empty before the two-row catalogue is written for the second opening.
    options.EmptyTable();
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                    {"EFGH", 900, true, "EFGH_M15", At(1970, 1, 1), "M15"}});
    SelectItem("EFGH_M15");
    log.clear();
    ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    // Only EFGH_M15 is logged. ABCD_M5 already has its security from the first opening and is not
    // created again.
    EXPECT_EQ(log, std::vector<std::string>{"New security file for EFGH_M15 created"});
    writer->CloseStore();
    EXPECT_EQ(Symbols(), (std::vector<std::string>{"ABCD_M5", "EFGH_M15"}));
}

TEST_F(WriterStore, ItemsOfAnotherFolderCloseTheStoreAndOpenTheirOwn) {
    const std::string other = home / "other/";
    ::mkdir(other.c_str(), 0755);
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
    WriteCatalogue({{"EFGH", 300, true, "EFGH_M5", At(1970, 1, 1), "M5"}}, other);

    SelectItem("ABCD_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1);
    // An open folder is shared: its table lives in the ~MSFL files.
    EXPECT_TRUE(mstore::Exists(folder + "~MSFL.USR"));
    // Selecting an item from another folder makes PrepareItem close the open folder first. The
    // first folder's ~MSFL.USR is gone before the second one's appears.
    SelectItem("EFGH_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(writer->StoreFolder, other);
    EXPECT_FALSE(mstore::Exists(folder + "~MSFL.USR"));
    EXPECT_TRUE(mstore::Exists(other + "~MSFL.USR"));
    // Destroying the writer closes whatever folder it still holds, removing that folder's
    // ~MSFL.USR.
    writer.reset();
    EXPECT_FALSE(mstore::Exists(other + "~MSFL.USR"));
}

TEST_F(WriterStore, RefusedItemsSayWhy) {
    struct Case {
        const char* title;
        std::vector<CatalogueRow> catalogue;  // the folder's rows
        std::vector<CatalogueRow> item;       // the item in TblOptions, when not in the folder
        const char* expected_log;
    };
    const std::vector<Case> cases = {
        {"no active row: nothing to create the folder with",
         {{"ABCD", 300, false, "ABCD_M5", At(1970, 1, 1), "M5"}},
         {},
         "Can't open data files in "},
        {"symbol not in the folder's catalogue",
         {{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}},
         {{"WXYZ", 300, true, "WXYZ_M5", At(1970, 1, 1), "M5"}},
         "Can't find symbol WXYZ_M5 in folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case gets a fresh temporary folder, so no security or catalogue file carries over
        // between cases.
        vorn_test::TempFolder dir;
        const std::string path = dir.Path() + "/";
        options.EmptyTable();
        WriteCatalogue(c.catalogue, path);
        // The item table is replaced by a row that points at the folder but is absent from the
        // folder's own catalogue. This is how the "not in the folder" refusal is reached.
        if (!c.item.empty()) {
            options.EmptyTable();
            for (const CatalogueRow& row : c.item)
                options.AppendRecord({row.Name, row.Period, row.Active, row.Symbol, row.LoadDate, kiv::TValue{},
                                      row.PeriodStr, false, false, path});
        }
        options.First();
        log.clear();
        // With FrontOnMessage, each refusal must bring the window forward exactly once, counted by
        // fronts.
        settings.WindowState = metastock::TWindowState::FrontOnMessage;
        fronts = 0;
        EXPECT_EQ(writer->PrepareItem(1), 0);
        EXPECT_EQ(fronts, 1);
        ASSERT_FALSE(log.empty());
        // Every refusal message ends with the folder path, including its trailing slash.
        EXPECT_EQ(log.back(), c.expected_log + path);
        writer->CloseStore();
    }
}

TEST_F(WriterStore, AFullFolderTakesNoNewSecurityAndTheItemIsSkipped) {
    std::vector<metastock::MsSecurity> full;
    // Fills the folder to kMsMaxSecurities, so adding ABCD_M5 cannot fit.
    for (int i = 1; i <= metastock::kMsMaxSecurities; ++i)
        full.push_back(mstore::Security("S" + std::to_string(i)));
    mstore::CreateFolder(folder, full);
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
    SelectItem("ABCD_M5");

    EXPECT_EQ(writer->PrepareItem(1), 0);
    // A full folder is reported once, as information, and the only log line is the generic open
    // failure.
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Id, "security-limit");
    EXPECT_EQ(prompter.Asked()[0].Prompt.Kind, platform::TPromptKind::Information);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, "Can't add new security (ABCD_M5). Maximum reached.");
    EXPECT_EQ(log, std::vector<std::string>{"Can't open data files in " + folder});
    // The refused item leaves no store open; the folder is closed again untouched.
    EXPECT_EQ(writer->Store, nullptr);
    EXPECT_EQ(writer->StoreFolder, "");
    // The folder was given back: closed again, with its 255 securities.
    EXPECT_FALSE(mstore::Exists(folder + "~MSFL.USR"));
    EXPECT_EQ(Snapshot().securities.size(), 255u);
}

TEST_F(WriterStore, ASecurityThatCannotBeAddedIsReported) {
    mstore::CreateFolder(folder, {mstore::Security("ABCD_M5")});
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                    {"EFGH", 300, true, "EFGH_M5", At(1970, 1, 1), "M5"}});
    SelectItem("ABCD_M5");
    // Only F2.DAT.new is made to fail. The prompt names EFGH_M5, not the selected ABCD_M5, yet the
    // selected item is refused too, and the folder keeps just ABCD_M5.
    fs.failing_opens = {"F2.DAT.new"};

    EXPECT_EQ(writer->PrepareItem(1), 0);
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Id, "security-denied");
    EXPECT_EQ(prompter.Asked()[0].Prompt.Kind, platform::TPromptKind::Error);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, "Can't add item EFGH_M5. Access denied.");
    EXPECT_EQ(log, std::vector<std::string>{"Can't open data files in " + folder});
    EXPECT_EQ(Symbols(), std::vector<std::string>{"ABCD_M5"});
}

TEST_F(WriterStore, SymbolsLongerThanTheStoreHoldsAreLeftOutNotTruncated) {
    // "LONGNAME12_M15" has 14 characters and fits; one more would be cut by the store
    // and then never be found under its full name.
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                    {"LONGNAME12", 900, true, "LONGNAME12_M15", At(1970, 1, 1), "M15"},
                    {"LONGNAME123", 900, true, "LONGNAME123_M15", At(1970, 1, 1), "M15"}});
    SelectItem("ABCD_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    SelectItem("LONGNAME123_M15");
    // The over-long symbol is refused with a log line only; the check after the reopening confirms
    // that no prompt is shown.
    EXPECT_EQ(writer->PrepareItem(1), 0);
    EXPECT_EQ(log.back(), "Symbol LONGNAME123_M15 is longer than 14 characters; it has no MetaStock security.");
    writer->CloseStore();
    // Opened again (securities are added on every opening): still no cut copy.
    SelectItem("ABCD_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    writer->CloseStore();
    // After two openings the folder holds only the two symbols that fit.
    EXPECT_EQ(Symbols(), (std::vector<std::string>{"ABCD_M5", "LONGNAME12_M15"}));
    EXPECT_TRUE(prompter.Asked().empty());
}

// Another program holds ABCD_M5 in the middle of an append (its write lock is set and
// stays set): each "Locked items:" choice answers as it should.
TEST_F(WriterStore, LockedSecurityFollowsTheLockedItemsChoice) {
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(2024, 3, 15), "M5"}});
    SelectItem("ABCD_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1);
    writer->CloseStore();

    // A separate agent opens the same folder under another program name and owner, so the lock
    // belongs to someone other than this writer.
    mstore::StoreAgent other(folder, "Other program", "Somebody");
    ASSERT_EQ(other.Ask("open"), "ok");
    other.Send("stall ABCD_M5 1 " + std::to_string(TBarWriter::DateTimeToSeconds(At(2024, 3, 15, 10))));
    // Waiting for "stalled" ensures the lock is held before any case runs.
    ASSERT_EQ(other.Reply(), "stalled");

    using metastock::TLockedSecurities;
    struct Case {
        TLockedSecurities choice;
        const char* title;
        std::vector<TPromptAnswer> answers;
        int expected;
        std::vector<std::string> expected_log;
        size_t questions;
        int fronts;
    };
    // Ask: Retry checks again, the lock is still held, so a second prompt follows, and Cancel
    // refuses without logging or fronting. Skip refuses and Ignore accepts; both log, front once
    // and never prompt.
    const Case cases[] = {
        {TLockedSecurities::Ask, "Ask", {TPromptAnswer::Retry, TPromptAnswer::Cancel}, 0, {}, 2, 0},
        {TLockedSecurities::Skip, "Skip", {}, 0, {"Item ABCD_M5 is locked. Skipped."}, 0, 1},
        {TLockedSecurities::Ignore, "Ignore", {}, 1, {"Item ABCD_M5 is locked. Ignored."}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        settings.SkipLockedSecurities = c.choice;
        settings.WindowState = metastock::TWindowState::FrontOnMessage;
        prompter.Clear();
        for (TPromptAnswer answer : c.answers)
            prompter.Push(TScriptedPrompter::Answer(answer));
        log.clear();
        fronts = 0;
        EXPECT_EQ(writer->PrepareItem(1), c.expected);
        EXPECT_EQ(log, c.expected_log);
        EXPECT_EQ(fronts, c.fronts);
        ASSERT_EQ(prompter.Asked().size(), c.questions);
        // Every locked-item prompt, first or retried, has the same id, text, two buttons and
        // Cancel as its default.
        for (const auto& asked : prompter.Asked()) {
            EXPECT_EQ(asked.Prompt.Id, "item-locked");
            EXPECT_EQ(asked.Prompt.Kind, platform::TPromptKind::Error);
            EXPECT_EQ(asked.Prompt.Text, "Item ABCD_M5 is locked.");
            ASSERT_EQ(asked.Prompt.Buttons.size(), 2u);
            EXPECT_EQ(asked.Prompt.Buttons[0].Answer, TPromptAnswer::Retry);
            EXPECT_EQ(asked.Prompt.Buttons[1].Answer, TPromptAnswer::Cancel);
            EXPECT_EQ(asked.Prompt.Default, TPromptAnswer::Cancel);
        }
    }

    // The writer asks too: with "Skip" the answer is refused and nothing moves.
    settings.SkipLockedSecurities = TLockedSecurities::Skip;
    log.clear();
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10), {"1.5"}));
    // WriteBars runs its own lock check: the rows are refused, LoadDate stays at midnight, and
    // nothing is saved.
    EXPECT_EQ(writer->WriteBars(bars, "", 0), 0);
    EXPECT_EQ(log, std::vector<std::string>{"Item ABCD_M5 is locked. Skipped."});
    EXPECT_EQ(ItemLoadDate(), At(2024, 3, 15));
    EXPECT_EQ(saves, 0);
    writer->CloseStore();
    // The agent is stopped only after the writer has closed its store.
    other.Kill();
}

TEST_F(WriterStore, AnEntryLeftBehindItsDataFileIsPutRightLoggedAndCut) {
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(2024, 3, 15), "M5"}});
    SelectItem("ABCD_M5");
    ASSERT_EQ(writer->PrepareItem(1), 1);
    writer->CloseStore();
    // An earlier run of the program ends after writing two bars past LoadDate and before
    // their entry.
    {
        // This agent uses the writer's own program name and the registered owner, which stands in
        // for an earlier run of this same program.
        mstore::StoreAgent other(folder, "QDX Vorn", platform::RegisteredOwner());
        ASSERT_EQ(other.Ask("open"), "ok");
        ASSERT_EQ(other.Ask("stall ABCD_M5 2 " +
                            std::to_string(TBarWriter::DateTimeToSeconds(At(2024, 3, 15, 10))) + " ~MSFL.SEC"),
                  "stalled");
        // Killing the agent inside the block leaves the data file ahead of its ~MSFL.SEC entry, as
        // a crashed run would.
        other.Kill();
    }

    log.clear();
    ASSERT_EQ(writer->PrepareItem(1), 1);
    // The repair is logged with the entry's old range and the data file's real range, here 2 bars
    // from 10:00 to 10:01.
    EXPECT_EQ(log, std::vector<std::string>{
                       "MetaStock entry put right from its data file: F1.DAT (ABCD_M5): the table said "
                       "1970-01-01 00:00 to 1970-01-01 00:00, the data file holds 2 bars from 2024-03-15 10:00 "
                       "to 2024-03-15 10:01; entry repaired"});
    // The bars past LoadDate go, though the entry did not list them: the server sends
    // them again, and they are stored once.
    EXPECT_TRUE(StoredTimes("ABCD_M5").empty());
    // The same two times arrive again; the count of 2 afterwards shows each is stored once, with
    // no copy kept from the crashed run.
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10), {"1.5", "1.75"}));
    EXPECT_EQ(writer->WriteBars(bars, "", 0), 1);
    writer->CloseStore();
    EXPECT_EQ(StoredTimes("ABCD_M5").size(), 2u);
}

}  // namespace
}  // namespace writer_test
