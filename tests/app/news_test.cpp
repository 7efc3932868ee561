// News from the reference server into news.dbf in the data folder, through the main
// window's real parts: arrival in each download mode, the body questions with scripted
// answers, and the file read back by an independent dBase reader after the close.
#include <gtest/gtest.h>

#include "platform/prompter.h"
#include "tests/app/app_fixture.h"
#include "tests/support/dbfread.h"

namespace app_test {
namespace {

using vorn_test::DbfReadRow;

// The news window as the store sees it: visible or not, what it shows.
class TestPane : public TNewsPane {
public:
    // These fields record what the store does to the pane. banner starts true, so a later false
    // proves ShowBanner was called with false.
    bool visible = false;
    bool banner = true;
    std::string body;
    bool pending = false;
    std::vector<std::pair<std::string, std::string>> opened;

    bool IsVisible() const override { return visible; }
    void SetBannerText(const std::string&) override {}
    // The flag and the text are both kept, so a test can check whether the banner was hidden and
    // what it held.
    void ShowBanner(bool show_banner, const std::string& text) override {
        banner = show_banner;
        body = text;
    }
    // pending round-trips through the store. Setting it true before a click stands in for a double
    // click, and the store clears it once it has opened the message.
    bool DetailPending() const override { return pending; }
    void SetDetailPending(bool value) override { pending = value; }
    // Each OpenMessage call is appended, so a test can wait until the first one arrives and then
    // read its caption and text.
    void OpenMessage(const std::string& caption, const std::string& text) override { opened.emplace_back(caption, text); }
    void ViewChanged() override {}
};

// A desktop whose user fills the login dialog with the test account and presses OK.
class LoginView : public TVornView {
public:
    explicit LoginView(int port) : port_(port) {}
    // Returning true stands for pressing OK. The address is given both as host and port and as the
    // "host:port" text the dialog shows.
    bool ShowLoginDialog(TFrmILogin& dialog) override {
        dialog.AccountPrefix = kPrefix;
        dialog.EdtName = kUser;
        dialog.EdtPassword = kPassword;
        dialog.ServerHost = "127.0.0.1";
        dialog.ServerPort = port_;
        dialog.EdtServer = "127.0.0.1:" + std::to_string(port_);
        return true;
    }
    void BringToFront() override {}
    void ControlsChanged(const TVornControls&) override {}
    void FillItemGrid() override {}
    void RepaintGrid() override {}
    void ScrollToActiveItem() override {}
    void SetBusyCursor(bool) override {}
    bool OptionsDialogVisible() override { return false; }

private:
    int port_;
};

// Each test gets one EURUSD M1 item with three bars and news switched on; the test then starts the
// server with its own news options.
class NewsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, 3));
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
        SetSetting("EnableNews", "1");
    }
    // The news file lives in the data folder, not in the MetaStock folder the bars go to.
    std::string NewsFile() const { return platform::DataFolder() + "news.dbf"; }

    // Opens the news file, logs in and ends the first pass connected.
    void Connect(TVornWnd& wnd) {
        Wire(wnd);
        // FormShow takes the login arguments, NewsActivate opens the news file, and Timer2Timer
        // starts the connection. The order lets the file be open before any news row arrives.
        wnd.FormShow(Arguments());
        wnd.NewsActivate();
        wnd.Timer2Timer();
        ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 1; })) << LogText();
    }
    // On a failed read this records a failure and returns no rows, so the caller's size check
    // fails instead of crashing.
    std::vector<DbfReadRow> ReadBack() {
        const auto rows = vorn_test::ReadWithDbfread(NewsFile());
        EXPECT_TRUE(rows.has_value());
        return rows.value_or(std::vector<DbfReadRow>{});
    }
};

// show_body becomes the ShowNewsBody setting and select_new becomes NewsSelectNew.
struct Mode {
    const char* name;
    int show_body;
    bool select_new;
    bool fetched;  // every body comes without anyone asking
};

class NewsModeTest : public NewsTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(NewsModeTest, ItemsArriveOnceAndBodiesFollowTheDownloadMode) {
    const Mode& mode = GetParam();
    SetSetting("ShowNewsBody", std::to_string(mode.show_body));
    SetSetting("NewsSelectNew", mode.select_new ? "1" : "0");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "6"}));
    {
        TVornWnd wnd;
        ASSERT_NO_FATAL_FAILURE(Connect(wnd));
        // Refresh comes before RecordCount so the cursor sees the rows the store has written since
        // it last read.
        ASSERT_TRUE(WaitFor([&] { return wnd.News.TblNewsDbfEdit.Refresh().ok() &&
                                          wnd.News.TblNewsDbfEdit.RecordCount() == 6; }))
            << LogText();
        // In modes that fetch bodies, the test waits until each body reaches its bodylen. Closing
        // earlier could store rows whose bodies never came.
        if (mode.fetched) {
            ASSERT_TRUE(WaitFor([&] {
                const auto rows = vorn_test::ReadWithDbfread(NewsFile());
                if (!rows || rows->size() != 6) return false;
                for (const auto& row : *rows)
                    if (row.body.size() != std::stoul(row.bodylen)) return false;
                return true;
            })) << LogText();
        }
        // The server sends its rows again on a new login: each item stays stored once.
        wnd.ConfirmClose = false;
        // ConfirmClose is off so closing asks nothing. The window is destroyed when the block
        // ends, before the file is read back.
        ASSERT_TRUE(wnd.Close());
    }
    const auto rows = ReadBack();
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const DbfReadRow& row = rows[i];
        EXPECT_EQ(row.id, std::to_string(i + 1));
        EXPECT_FALSE(row.deleted);
        EXPECT_FALSE(row.date.empty());
        // The server's six items carry these main keys in order. Key and id together build the
        // expected head.
        EXPECT_EQ(row.mainkey, (std::vector<std::string>{"OIL", "GAS", "FX", "METALS", "SPORT", "OIL"}[i]));
        EXPECT_EQ(row.head.rfind(row.mainkey + ": EURUSD moves on report " + row.id, 0), 0u) << row.head;
        if (mode.fetched) {
            EXPECT_EQ(row.body.size(), std::stoul(row.bodylen));
            // Every third item has an HTML body: i = 2 gives item 3 and i = 5 gives item 6, and
            // the rest start with "Report <id>".
            EXPECT_EQ(row.body.rfind((i + 1) % 3 == 0 ? "<html><body>" : "Report " + row.id, 0), 0u);
        } else {
            EXPECT_EQ(row.body, "");
        }
    }
    // Item 5 has a body of more than 40 kb.
    EXPECT_GT(std::stoul(rows[4].bodylen), 40000u);
}

// The table fixes when bodies come unasked: in both new_message modes, and with title_selected
// only when new items are selected, because selecting a title then asks for its body.
INSTANTIATE_TEST_SUITE_P(Modes, NewsModeTest,
                         ::testing::Values(Mode{"on_request", 0, false, false},
                                           Mode{"title_selected", 1, false, false},
                                           Mode{"new_message", 2, false, true},
                                           Mode{"on_request_select_new", 0, true, false},
                                           Mode{"title_selected_select_new", 1, true, true},
                                           Mode{"new_message_select_new", 2, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server's News table fills with its three rows in rDm.TblNews, yet the news file cursor must
// stay empty.
TEST_F(NewsTest, NewsSwitchedOffStoresNothing) {
    SetSetting("EnableNews", "0");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "3"}));
    TVornWnd wnd;
    ASSERT_NO_FATAL_FAILURE(Connect(wnd));
    // The server's News rows come, and none is stored.
    ASSERT_TRUE(WaitFor([&] { return wnd.rDm.TblNews.Active() && wnd.rDm.TblNews.RecordCount() == 3; }));
    ASSERT_TRUE(wnd.News.TblNewsDbfEdit.Refresh().ok());
    EXPECT_EQ(wnd.News.TblNewsDbfEdit.RecordCount(), 0);
}

// Only one item exists at login and another is published every 100 ms. Reaching four records
// therefore needs at least three items that arrived while connected, and the ids must run 1, 2, 3…
// with no gap or repeat.
TEST_F(NewsTest, ItemsPublishedWhileConnectedArrive) {
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "1", "--news-every", "100"}));
    TVornWnd wnd;
    ASSERT_NO_FATAL_FAILURE(Connect(wnd));
    ASSERT_TRUE(WaitFor([&] { return wnd.News.TblNewsDbfEdit.Refresh().ok() &&
                                      wnd.News.TblNewsDbfEdit.RecordCount() >= 4; }))
        << LogText();
    TNewsCursor& edit = wnd.News.TblNewsDbfEdit;
    for (int i = 0; i < edit.RecordCount(); ++i) EXPECT_EQ(edit.RowAt(i).id, i + 1);
}

TEST_F(NewsTest, LargeBodyIsFetchedOnlyAfterYes) {
    SetSetting("ShowNewsBody", "0");
    // With a warning size of 16, the 40 kb body of item 5 triggers the question, and its text
    // names 16kb.
    SetSetting("NewsWarnSize", "16");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "5"}));
    platform::TScriptedPrompter prompter;
    // The scripted prompter replaces the current one until the test ends; the previous one is put
    // back at the end of the test.
    platform::TPrompter* previous = platform::SetPrompter(&prompter);
    TVornWnd wnd;
    TestPane pane;
    wnd.News.Pane = &pane;
    ASSERT_NO_FATAL_FAILURE(Connect(wnd));
    ASSERT_TRUE(WaitFor([&] { return wnd.News.TblNewsDbfEdit.Refresh().ok() &&
                                      wnd.News.TblNewsDbfEdit.RecordCount() == 5; }));
    TNewsCursor& view = wnd.News.TblNewsDbfView;
    ASSERT_TRUE(view.Locate(5));  // more than 40 kb

    prompter.Push(platform::TScriptedPrompter::Answer(platform::TPromptAnswer::No));
    // No leaves the body unfetched, and the question is asked exactly once.
    wnd.News.PnlClickClick();
    ASSERT_EQ(prompter.AskedWithId("news-large-body").size(), 1u);
    EXPECT_EQ(prompter.Asked().back().Prompt.Text,
              "Message body is greater then 16kb. Are you sure you want to download this message?");
    EXPECT_EQ(view.Body(), "");

    prompter.Push(platform::TScriptedPrompter::Answer(platform::TPromptAnswer::Yes));
    pane.pending = true;  // a double click on the title asked for it
    wnd.News.PnlClickClick();
    // Right after Yes the stored body reads "<EMPTY>" while the fetch is under way; the real body
    // replaces it when it arrives.
    EXPECT_EQ(view.Body(), "<EMPTY>");
    ASSERT_TRUE(WaitFor([&] { return !pane.opened.empty(); })) << LogText();
    EXPECT_FALSE(pane.pending);
    // Because a double click was pending, the fetched body opens as a message captioned with the
    // item's head, and the store clears pending.
    EXPECT_EQ(pane.opened[0].first, view.Current()->head);
    EXPECT_GT(pane.opened[0].second.size(), 40000u);
    ASSERT_TRUE(view.Locate(5));
    EXPECT_EQ(view.Body(), pane.opened[0].second);
    EXPECT_FALSE(pane.banner);

    // A small body is fetched without a question.
    ASSERT_TRUE(view.Locate(1));
    wnd.News.PnlClickClick();
    // The count is still two, from the No and the Yes for item 5: item 1's small body adds no
    // question.
    EXPECT_EQ(prompter.AskedWithId("news-large-body").size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return view.Locate(1) && view.Body().rfind("Report 1", 0) == 0; })) << LogText();
    platform::SetPrompter(previous);
}

// The first run only stores two items. The second run starts from that file without connecting.
TEST_F(NewsTest, OfflineRequestAsksToConnectAndAnItemGoneIsUnavailable) {
    SetSetting("ShowNewsBody", "0");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "2"}));
    platform::TScriptedPrompter prompter;
    platform::TPrompter* previous = platform::SetPrompter(&prompter);
    {
        TVornWnd wnd;
        ASSERT_NO_FATAL_FAILURE(Connect(wnd));
        ASSERT_TRUE(WaitFor([&] { return wnd.News.TblNewsDbfEdit.Refresh().ok() &&
                                          wnd.News.TblNewsDbfEdit.RecordCount() == 2; }));
        wnd.ConfirmClose = false;
        ASSERT_TRUE(wnd.Close());
    }
    // The next run starts offline with the two items in the file.
    TVornWnd wnd;
    // When the user agrees to connect, the scripted desktop fills the login dialog with the test
    // account.
    LoginView desktop(server_.port());
    wnd.View = &desktop;
    TestPane pane;
    pane.visible = true;
    wnd.News.Pane = &pane;
    Wire(wnd);
    // Empty arguments mean no login, so the window stays disconnected with only the stored items.
    wnd.FormShow({});
    wnd.NewsActivate();
    ASSERT_EQ(wnd.News.TblNewsDbfView.RecordCount(), 2);
    // No to the offline question must leave the connection down.
    prompter.Push(platform::TScriptedPrompter::Answer(platform::TPromptAnswer::No));
    wnd.News.PnlClickClick();
    const auto asked = prompter.AskedWithId("news-offline");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Prompt.Text, std::string(kNewsOfflineQuestion));
    EXPECT_EQ(wnd.Sck.ConnState(), QDX_STATE_DISCONNECTED);

    // Yes connects, as Start does.
    prompter.Push(platform::TScriptedPrompter::Answer(platform::TPromptAnswer::Yes));
    wnd.News.PnlClickClick();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 1; })) << LogText();
    EXPECT_EQ(wnd.Sck.ConnState(), QDX_STATE_LOGGED_IN);

    // An item the server's News table no longer holds cannot be fetched.
    ASSERT_TRUE(WaitFor([&] { return wnd.rDm.TblNews.Active() && wnd.rDm.TblNews.RecordCount() == 2; }));
    TNewsCursor& view = wnd.News.TblNewsDbfView;
    ASSERT_TRUE(view.Locate(2));
    // Deleting item 2 from the server's News table, which is held in the window, leaves the body
    // unfetchable. The click must then store "<unavailable>" and hide the banner.
    ASSERT_TRUE(wnd.rDm.TblNews.Locate("ID", {kiv::TValue(int64_t{2})}));
    wnd.rDm.TblNews.Delete();
    wnd.News.PnlClickClick();
    EXPECT_EQ(view.Body(), "<unavailable>");
    EXPECT_FALSE(pane.banner);
    platform::SetPrompter(previous);
}

}  // namespace
}  // namespace app_test
