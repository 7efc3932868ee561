// The items a user quotes or downloads are followed on the server: at the start of a
// pass each of them that the server's "UserQuotes" lacks gets its row added, once, and
// the server's answer brings its prices into the quote table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quotes/quote_sheet.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

class QuoteItemsTest : public MainWindowTest {
protected:
    // Requests of this opcode in qdxd's log.
    int ServerRequests(const std::string& opcode) {
        std::ifstream in(home_ / "qdxd.log");
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line.find("<< " + opcode + " ") != std::string::npos;
        return count;
    }
    std::string ServerLog() {
        std::ifstream in(home_ / "qdxd.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The quote table's row of the instrument named so in the server's list, if any.
    static bool Quoted(TVornWnd& wnd, const std::string& name) {
        if (!wnd.rDm.TblItems.Locate("Name", {kiv::TValue(name)})) return false;
        const std::string id = wnd.rDm.TblItems.FieldByName("ID").AsString();
        return wnd.rDm.TblQuotes.Locate("ID", {kiv::TValue(id)}) &&
               !wnd.rDm.TblQuotes.FieldByName("LAST").AsString().empty();
    }
};

TEST_F(QuoteItemsTest, APassFollowsTheActiveAndQuotedItemsTheServerDoesNotQuoteYet) {
    for (const char* name : {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD"}) WriteBars(name, "M1", MinuteBars(2024, 3, 11, 0, 0, 5));
    UseFolder();
    WriteCatalogue({NewItem("EURUSD", "M1", 60), NewItem("XAUUSD", "M1", 60, false)});
    ASSERT_TRUE(quotes::SaveQuoteNames({"GBPUSD", "NOSUCH"}));
    // The server quotes USDJPY to begin with; the user follows nothing of it.
    ASSERT_NO_FATAL_FAILURE(StartServer({"--user-quotes", "USDJPY", "--verbose"}));

    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments());
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 1; })) << LogText();
    ASSERT_TRUE(WaitFor([&] { return Quoted(wnd, "EURUSD") && Quoted(wnd, "GBPUSD"); })) << LogText() << ServerLog();
    EXPECT_TRUE(Quoted(wnd, "USDJPY"));
    EXPECT_FALSE(Quoted(wnd, "XAUUSD")) << "an inactive item is not followed";
    EXPECT_EQ(wnd.rDm.TblQuotes.RecordCount(), 3);
    EXPECT_EQ(ServerRequests("QDX_ADDITEMBYTABLE"), 2);

    // The next pass finds them quoted and asks for nothing.
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 2; })) << LogText();
    EXPECT_EQ(ServerRequests("QDX_ADDITEMBYTABLE"), 2);
    EXPECT_EQ(wnd.rDm.TblQuotes.RecordCount(), 3);
    wnd.ConfirmClose = false;
    EXPECT_TRUE(wnd.Close());
}

}  // namespace
}  // namespace app_test
