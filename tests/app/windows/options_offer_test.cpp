// The server's offer and the "Options" dialog: an offer that arrives while the user edits
// the options waits until the dialog has closed, so it neither undoes the user's edits
// nor is lost.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "catalogue/windows/options_dialog.h"
#include "settings/reg.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

class OptionsOfferTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nGOLD,Gold ounce,0.1\n");
        WriteBars("EURUSD", "M5", MinuteBars(2024, 3, 11, 8, 0, 10, 5));
        WriteBars("GOLD", "M5", MinuteBars(2024, 3, 11, 8, 0, 10, 5));
        UseFolder();
        // Nothing active: the pass that follows the login ends at once.
        WriteCatalogue({NewItem("EURUSD", "M5", 300, false)});
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    // The instruments of the offer kept in the settings.
    static std::vector<std::string> OfferedNames() {
        std::vector<std::string> names;
        settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, std::string(app_test::kVorn4) + "\\Morva\\Items",
                                       "Name", names);
        return names;
    }
};

TEST_F(OptionsOfferTest, AnOfferArrivingWhileTheDialogIsOpenWaitsForItToClose) {
    TVornWindow& window = Open(Arguments());
    ASSERT_TRUE(OfferedNames().empty());
    bool edit_kept = false;
    bool offer_waited = false;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<TOptionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* bid_ask = dialog->findChild<QCheckBox*>("EdtBidAskDownload");
        ASSERT_NE(bid_ask, nullptr);
        bid_ask->click();
        // Meanwhile the session logs in (as its automatic reconnect does) and the server
        // sends its offer; the pass after the login ends with nothing to download.
        wnd_->Sck.Login(false);
        EXPECT_TRUE(WaitFor([&] { return wnd_->PassesEnded() > 0; }, 60000)) << LogText();
        offer_waited = OfferedNames().empty();
        edit_kept = wnd_->FrmItemsList.EdtBidAskDownload && wnd_->FrmItemsList.Modified;
        dialog->findChild<QPushButton*>("BtnOk")->click();
    });
    Click(window.BtnOptions);

    EXPECT_TRUE(offer_waited);
    EXPECT_TRUE(edit_kept);
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, app_test::kVorn4, "BidAskDownload"), "1");
    EXPECT_TRUE(wnd_->FrmItemsList.EdtBidAskDownload);
    // Once the dialog has closed the offer is taken in.
    EXPECT_EQ(OfferedNames(), (std::vector<std::string>{"EURUSD", "GOLD"}));
    EXPECT_TRUE(wnd_->FrmItemsList.FindItem("GOLD", "M5"));
}

}  // namespace
}  // namespace windows_test
