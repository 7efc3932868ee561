// Quotes against qdxd streaming "UserQuotes" through a real session and the program's
// remote tables: the spreadsheet rows follow the stream with their marks, and the day
// bars are asked for only when the list of quoted items changed.
#include <QObject>

#include <fstream>
#include <regex>

#include "catalogue/rdata.h"
#include "kiv/format_settings.h"
#include "quotes/quote_units.h"
#include "router_fixture.h"
#include "tests/qdx/session/session_fixture.h"

namespace quotes_test {
namespace {

using session_test::kWaitMs;
using session_test::WaitFor;

class QuotesSessionTest : public ::testing::Test {
protected:
    // The application code, access level and settings let the session accept TrDm's table classes
    // and request items and structure on its own. Posts to the quote table are passed to the
    // router with the fields that changed.
    void SetUp() override {
        app_.AppCode = 10;
        app_.AccessLevel = 8;
        sck_.SetQDXApp(&app_);
        TQDXSckSettings& s = sck_.Settings;
        s.TableClassesOpt = tcAccept;
        s.TableClasses = TrDm::TableClasses();
        s.AutoRequestItems = true;
        s.AutoRequestStructure = true;
        s.DisableFastModify = true;
        s.ShowAccType = atRDC;
        rdm_.SetSession(sck_.TableOwner());
        QObject::connect(&rdm_, &TrDm::QuotePosted, [this](kiv::TKivMemoryData* table) {
            if (table == &rdm_.TblQuotes) router_.TblQuotesAfterPost(*table, rdm_.DefQuotes.ChangedFields());
        });
        // The accounts file holds one line in the form prefix+user:password for qdxd to check the
        // login against.
        std::ofstream(home_ / "accounts") << session_test::kPrefix << session_test::kUser << ":"
                                          << session_test::kPassword << "\n";
        // qdxd generates 7 items, sends quotes at rate 100 and logs requests verbosely to
        // qdxd.log, which ServerLogLines reads. SetUp returns only after login has loaded the
        // data.
        ASSERT_TRUE(server_.Start({"--accounts", home_ / "accounts", "--generate", "7", "--history", "10",
                                   "--key-bits", "512", "--quote-rate", "100", "--verbose", "--log",
                                   home_ / "qdxd.log"}))
            << server_.error();
        session_test::PointAt(sck_.Settings, server_.port());
        ASSERT_TRUE(sck_.DoLogin(false));
        ASSERT_TRUE(WaitFor([&] { return sck_.GetDataLoaded(); }));
    }
    void TearDown() override {
        // Logging out without events comes before detaching the data module, and a server still
        // running must exit with status 0.
        sck_.Logout({.FireEvents = false});
        rdm_.SetSession(nullptr);
        if (server_.running()) {
            EXPECT_EQ(server_.Stop(), 0);
        }
    }

    // Requests in qdxd's log with the opcode and the summary ("table 10, key 1").
    int ServerLogLines(const std::string& opcode, const std::string& summary) {
        std::ifstream in(home_ / "qdxd.log");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("<< " + opcode + " ") != std::string::npos && line.ends_with(summary)) ++count;
        return count;
    }

    // The item's current price in the quote table, as the spreadsheet shows it.
    std::string TablePrice(const std::string& id, const char* field, int digits) {
        EXPECT_TRUE(rdm_.TblQuotes.Locate("ID", {kiv::TValue(id)}));
        const char separator = kiv::CurrentFormatSettings().DecimalSeparator;
        // The cell text may carry a mark, which CellPrice drops. The number is then formatted
        // again with the item's digits so it compares equal to the sheet's text.
        return quotes::FormatPrice(quotes::CellPrice(rdm_.TblQuotes.FieldByName(field).AsString(), separator),
                                   digits, separator);
    }

    session_test::PrivateHome home_;
    platform::TScriptedPrompter prompter_;
    // Members are built in order: the scoped prompter needs prompter_, and router_ needs outlets_
    // and rdm_, so each must stay declared after what it uses.
    platform::TScopedPrompter scoped_prompter_{prompter_};
    TQDXApplication app_;
    TQDXSck sck_;
    TrDm rdm_;
    RecordingOutlets outlets_;
    quotes::TQuoteRouter router_{outlets_, rdm_.TblItems, rdm_.TblSnap};
    vorn_test::QdxdProcess server_;
};

TEST_F(QuotesSessionTest, SpreadsheetRowsFollowTheStreamWithTheirMarks) {
    router_.Sheet.SetNames({"EURUSD", "USDJPY", "NEVER"});
    // A row counts as marked when at least two of its three price cells start with + or -.
    auto marked = [&](int row) {
        int marks = 0;
        for (int column = 1; column <= 3; ++column) {
            const std::string& cell = router_.Sheet.Cell(row, column);
            if (!cell.empty() && (cell[0] == '+' || cell[0] == '-')) ++marks;
        }
        return marks >= 2;
    };
    ASSERT_TRUE(WaitFor([&] { return marked(0) && marked(1); }, kWaitMs)) << router_.Sheet.Cell(0, 1);
    // Between two dispatcher runs the cells show the table's current prices.
    struct Row {
        int row;
        const char* id;
        int digits;
        const char* pattern;
    };
    // Row 0 is item "1" with 4 digits and row 1 is item "3" with 2 digits. Each cell must match
    // its digit count and, without its mark, equal the table's current price.
    for (const Row& r : {Row{0, "1", 4, "^[+-]?\\d+[.,]\\d{4}$"}, Row{1, "3", 2, "^[+-]?\\d+[.,]\\d{2}$"}}) {
        for (int column = 1; column <= 3; ++column) {
            const std::string& cell = router_.Sheet.Cell(r.row, column);
            EXPECT_TRUE(std::regex_match(cell, std::regex(r.pattern))) << cell;
            const std::string shown = cell[0] == '+' || cell[0] == '-' ? cell.substr(1) : cell;
            EXPECT_EQ(shown, TablePrice(r.id, quotes::QuoteColumnName(column), r.digits)) << r.row << "," << column;
        }
    }
    // The NEVER row has no item in the stream, so its cells stay empty.
    for (int column = 1; column <= 3; ++column) EXPECT_EQ(router_.Sheet.Cell(2, column), "");
    EXPECT_FALSE(outlets_.dde.empty());
}

TEST_F(QuotesSessionTest, DayBarsAreAskedForOnlyWhenTheQuotedListChanged) {
    // The 7 rows come from --generate 7.
    ASSERT_EQ(rdm_.TblQuotes.RecordCount(), 7);
    // The first request is sent and fills one bar per item. The same list again sends nothing, so
    // qdxd's log shows just one request for table 10, key 1.
    EXPECT_TRUE(quotes::RequestSnap(rdm_.TblQuotes, rdm_.DefSnap));
    ASSERT_TRUE(WaitFor([&] { return rdm_.TblSnap.RecordCount() == 7; }, kWaitMs));
    EXPECT_FALSE(quotes::RequestSnap(rdm_.TblQuotes, rdm_.DefSnap)) << "the same list";
    EXPECT_FALSE(quotes::RequestSnap(rdm_.TblQuotes, rdm_.DefSnap));
    EXPECT_EQ(ServerLogLines("QDX_SETKEYVALUE", "table 10, key 1"), 1);

    // Item 3's bar, with tick size 0.01, must be a plausible day: a positive low and open and
    // close within it.
    const quotes::TSnapBar bar = quotes::GetSnapBar(rdm_.TblSnap, 3, 0.01);
    EXPECT_GT(bar.Low, 0);
    EXPECT_GE(bar.High, bar.Open);
    EXPECT_LE(bar.Low, bar.Close);

    // One item fewer: a new list.
    ASSERT_TRUE(rdm_.TblQuotes.Locate("ID", {kiv::TValue(std::string("3"))}));
    // Deleting item 3 changes the list, so a new request goes out. That gives 6 bars, a zero bar
    // for the missing item and a second request line in the log.
    rdm_.TblQuotes.Delete();
    EXPECT_TRUE(quotes::RequestSnap(rdm_.TblQuotes, rdm_.DefSnap));
    ASSERT_TRUE(WaitFor([&] { return rdm_.TblSnap.RecordCount() == 6; }, kWaitMs));
    EXPECT_EQ(quotes::GetSnapBar(rdm_.TblSnap, 3, 0.01), quotes::TSnapBar{}) << "no row: zeros";
    EXPECT_EQ(ServerLogLines("QDX_SETKEYVALUE", "table 10, key 1"), 2);
}

}  // namespace
}  // namespace quotes_test
