// What the options and the libraries reach beyond themselves in the desktop: the "Send
// data to clients" button follows its option and flips it, a MetaStock window (a
// program holding "MetaStockMainWnd") brings the "close MetaStock first" warning and is
// told of every security written, and a wrong text of the time module shows in a box.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <functional>

#include "catalogue/windows/options_dialog.h"
#include "metastock/ms_notify.h"
#include "platform/presence.h"
#include "qdx/session/qdxsck_forms.h"
#include "settings/reg.h"
#include "tests/app/windows/window_fixture.h"
#include "tests/support/dbc_raw_client.h"

namespace windows_test {
namespace {

class HooksTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        WriteBars("EURUSD", "M5", MinuteBars(2024, 3, 11, 8, 0, 30, 5));
        UseFolder();
        // With "Send data to clients" on, the client data server listens on a port of its own.
        SetSetting("MsPort", std::to_string(vorn_test::FreeLoopbackPort()));
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    // Holds "MetaStockMainWnd" as a running MetaStock would, noting what it is sent.
    void StartMetaStock() {
        ASSERT_TRUE(metastock_.Hold(metastock::kMetaStockWindowClass));
        QObject::connect(&metastock_, &platform::TPresence::MessageReceived,
                         [this](const QString& text) { metastock_heard_.push_back(text.toStdString()); });
    }

    // Runs body while the Options dialog is open, then closes it with OK.
    void WithOptionsDialog(TVornWindow& window, const std::function<void(TOptionsDialog&)>& body) {
        bool ran = false;
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = qobject_cast<TOptionsDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            body(*dialog);
            ran = true;
            dialog->findChild<QPushButton*>("BtnOk")->click();
        });
        Click(window.BtnOptions);
        EXPECT_TRUE(ran);
    }

    static std::string StoredOption(const char* name) {
        return settings::RegReadString(settings::HKEY_CURRENT_USER, app_test::kVorn4, name);
    }

    platform::TPresence metastock_;
    std::vector<std::string> metastock_heard_;
};

TEST_F(HooksTest, TheSendToClientsButtonFollowsItsOptionAndFlipsIt) {
    WriteCatalogue({NewItem("EURUSD", "M5", 300, false)});
    TVornWindow& window = Open();
    ASSERT_TRUE(window.BtnMs->isEnabled());
    EXPECT_FALSE(window.BtnMs->isChecked());

    bool down_while_open = false;
    WithOptionsDialog(window, [&](TOptionsDialog& dialog) {
        dialog.findChild<QCheckBox*>("EdtMs")->click();
        down_while_open = window.BtnMs->isChecked();
    });
    EXPECT_TRUE(down_while_open);
    EXPECT_TRUE(window.BtnMs->isChecked());
    EXPECT_EQ(StoredOption("Ms"), "1");

    Click(window.BtnMs);
    EXPECT_FALSE(window.BtnMs->isChecked());
    EXPECT_FALSE(wnd_->FrmItemsList.EdtMs);
    EXPECT_EQ(StoredOption("Ms"), "0");
}

TEST_F(HooksTest, TheButtonShowsTheStoredOptionAtStart) {
    WriteCatalogue({NewItem("EURUSD", "M5", 300, false)});
    SetSetting("Ms", "1");
    TVornWindow& window = Open();
    EXPECT_TRUE(window.BtnMs->isChecked());
}

TEST_F(HooksTest, SwitchingAnItemOnWhileMetaStockRunsWarnsFirst) {
    WriteCatalogue({NewItem("EURUSD", "M5", 300, false)});
    TVornWindow& window = Open();
    // The first login brings the server's offer, which fills the matrix.
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return wnd_->PassesEnded() > 0; }, 60000)) << LogText();
    const std::string warning = "It's strongly recommended to close MetaStock Professional, MetaStock File Server "
                                "and Equis Data Server before adding new security.";
    auto switch_first_cell = [&](TOptionsDialog& dialog) {
        auto* matrix = dialog.findChild<QTableView*>("GrdChkItems");
        ASSERT_NE(matrix, nullptr);
        ASSERT_GT(matrix->model()->rowCount(), 0);
        for (QTabWidget* tabs : dialog.findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(matrix)) tabs->setCurrentIndex(i);
        QTest::mouseClick(matrix->viewport(), Qt::LeftButton, {},
                          matrix->visualRect(matrix->model()->index(0, 0)).center());
    };

    // Without MetaStock: no warning.
    WithOptionsDialog(window, switch_first_cell);
    EXPECT_TRUE(prompter_.AskedWithId("close-metastock").empty());

    ASSERT_NO_FATAL_FAILURE(StartMetaStock());
    WithOptionsDialog(window, switch_first_cell);
    WithOptionsDialog(window, switch_first_cell);
    const auto warned = prompter_.AskedWithId("close-metastock");
    ASSERT_EQ(warned.size(), 1u) << "only switching an item on warns";
    EXPECT_EQ(warned[0].Prompt.Text, warning);
}

TEST_F(HooksTest, MetaStockIsToldOfEverySecurityWritten) {
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    SetSetting("Ms", "1");
    ASSERT_NO_FATAL_FAILURE(StartMetaStock());
    TVornWindow& window = Open();
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return wnd_->PassesEnded() > 0; }, 60000)) << LogText();
    ASSERT_TRUE(WaitFor([&] { return !metastock_heard_.empty(); }, 10000));

    const std::string prefix = std::string(metastock::kNotificationMessage) + " " + folder_ + "MS";
    for (const std::string& heard : metastock_heard_) {
        EXPECT_EQ(heard.rfind(prefix, 0), 0u) << heard;
        EXPECT_EQ(heard.size(), prefix.size() + std::string("abcd.TMP").size()) << heard;
    }
    // The notification files are gone once MetaStock has been told.
    EXPECT_TRUE(QDir(QString::fromStdString(folder_)).entryList({"MS*.TMP"}, QDir::Files).isEmpty());
}

TEST_F(HooksTest, AWrongTextOfTheTimeModuleShowsInABox) {
    WriteCatalogue({NewItem("EURUSD", "M5", 300, false)});
    Open();
    // In the session's own login window, the words after the server's address set
    // parameters of the login, among them the software version it names.
    wnd_->Sck.Login(true);
    TQDXLoginForm* form = wnd_->Sck.LoginForm();
    ASSERT_TRUE(form->Visible());
    form->UserName = session_test::kUser;
    form->Password = session_test::kPassword;
    form->Server = "127.0.0.1:" + std::to_string(server_.port()) + " /v:8.x.1";
    if (!form->AccTypes.empty()) form->AccTypeIndex = 0;
    ASSERT_TRUE(form->OkClick());
    ASSERT_TRUE(WaitFor([&] { return !prompter_.AskedWithId("time-text").empty(); }, 10000)) << LogText();
    const auto shown = prompter_.AskedWithId("time-text");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Prompt.Kind, platform::TPromptKind::Error);
    EXPECT_EQ(shown[0].Prompt.Text, "Invalid software version 8.x.1");
}

}  // namespace
}  // namespace windows_test
