// Quotes in an unattended run against qdxd streaming "UserQuotes": client programs of the
// client data server receive the ticks the quotes make, with the day bar the run asked
// the server for.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "tests/app/headless_fixture.h"
#include "tests/support/dbc_raw_client.h"

namespace app_test {
namespace {

// One data packet as dbcclient prints it, with prices as whole numbers in the item's smallest
// units; the line's "previous" field is matched but not kept.
struct Tick {
    std::string name;
    long long price = 0, high = 0, low = 0, open = 0, volume = 0, decimals = 0;
};

// The data packets of dbcclient's lines.
std::vector<Tick> Ticks(const QList<QByteArray>& lines) {
    std::vector<Tick> ticks;
    // Lines that are not data packets, such as the hello's answer and the per-instrument answers,
    // fail the match and are skipped; capture groups 2 to 7 fill price, high, low, open, volume
    // and decimals in that order.
    const QRegularExpression data(
        "^data .* name=\"([^\"]*)\" price=(-?\\d+) high=(-?\\d+) low=(-?\\d+) open=(-?\\d+) previous=-?\\d+ "
        "volume=(-?\\d+) decimals=(\\d+)");
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch m = data.match(QString::fromUtf8(line));
        if (!m.hasMatch()) continue;
        ticks.push_back({m.captured(1).toStdString(), m.captured(2).toLongLong(), m.captured(3).toLongLong(),
                         m.captured(4).toLongLong(), m.captured(5).toLongLong(), m.captured(6).toLongLong(),
                         m.captured(7).toLongLong()});
    }
    return ticks;
}

TEST_F(HeadlessTest, ClientProgramsReceiveTheTicksOfTheStreamedQuotes) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 0, 0, 60));
    WriteBars("EURUSD", "D1", {{2024, 3, 8, 0, 0, "1.0800", "1.0900", "1.0700", "1.0850", "5000"},
                               {2024, 3, 11, 0, 0, "1.0850", "1.0950", "1.0750", "1.0900", "6000"}});
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    const int port = vorn_test::FreeLoopbackPort();
    SetSetting("Ms", "1");
    SetSetting("MsPort", std::to_string(port));
    // With "BidAskDownload" on, the client below subscribes to EURUSD-ASK and EURUSD-BID beside
    // EURUSD, and every tick must carry one of these three names.
    SetSetting("BidAskDownload", "1");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--quote-rate", "200"}));
    VornProcess vorn;
    Start(vorn, Arguments({"/g"}));
    // The client connects only after the pass has ended; without "/x" the run keeps streaming
    // quotes afterwards.
    ASSERT_TRUE(WaitForText(err_path_, "Stop download.")) << ReadText(err_path_);

    constexpr int kData = 40;
    QProcess client;
    // The hello's answer and one answer per instrument come first.
    client.start(QString(VORN_TEST_HELPER_DIR) + "/dbcclient",
                 {"--port", QString::number(port), "--name", "chart", "--count", QString::number(4 + kData),
                  "EURUSD", "EURUSD-ASK", "EURUSD-BID"});
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const std::vector<Tick> ticks = Ticks(client.readAllStandardOutput().trimmed().split('\n'));
    // Four non-data lines plus kData data lines were asked for, so at least kData ticks must parse
    // out of the output.
    ASSERT_GE(ticks.size(), static_cast<size_t>(kData));

    int trades = 0;
    int quotes = 0;
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.name + " " + std::to_string(t.price));
        // TickSize 0.001 gives three decimals, so 1.0850 travels as 1085; the bounds 900 and 1300
        // fail if a price came in any other unit.
        EXPECT_EQ(t.decimals, 3) << "EURUSD's tick size is 0.001";
        EXPECT_GT(t.price, 900);
        EXPECT_LT(t.price, 1300) << "prices travel in thousandths";
        if (t.name == "EURUSD") {
            ++trades;
            EXPECT_GE(t.volume, 0);
        } else {
            ++quotes;
            EXPECT_TRUE(t.name == "EURUSD-ASK" || t.name == "EURUSD-BID");
            // Bid and ask ticks carry a volume of exactly 1, while trades may carry any volume
            // from zero up.
            EXPECT_EQ(t.volume, 1);
        }
    }
    EXPECT_GT(trades, 0);
    EXPECT_GT(quotes, 0);
    // The day bar of "Snap" (asked for before the item) travels with the ticks that
    // came after it arrived, in price units.
    const Tick& last = ticks.back();
    // These are the 11 March day bar's open 1.0850, high 1.0950 and low 1.0750 in thousandths;
    // only the last tick is checked, since ticks sent before the day bar arrived may carry other
    // values.
    EXPECT_EQ(last.open, 1085);
    EXPECT_EQ(last.high, 1095);
    EXPECT_EQ(last.low, 1075);

    // The run was started without "/x", so the signal is what ends it, and the test expects status
    // 0.
    vorn.Signal(SIGTERM);
    EXPECT_EQ(vorn.Wait(), 0) << ReadText(err_path_);
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// Sets an environment variable for the test's life (the program started inherits it).
class ScopedEnv {
public:
    // Any old value is kept so the destructor can put it back; setenv's last argument 1 overwrites
    // a value already set.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Puts the saved value back, or removes the variable when it had none before.
    ~ScopedEnv() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name's storage must outlive the object; the tests pass
    // string literals.
    const char* name_;
    std::optional<std::string> previous_;
};

class HeadlessQuoteBusTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 0, 0, 60));
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    }
    // Counts each occurrence of text in the run's standard error, searching again from one
    // character past each find, so it counts appearances rather than lines.
    int CountLines(const std::string& text) {
        const std::string all = ReadText(err_path_);
        int count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
};

TEST_F(HeadlessQuoteBusTest, D_BusReadersSeeThePricesOfSwitchD) {
    QProcess daemon;
    // A private session bus: "--print-address=1" writes its address to standard output, whose
    // first line is read below.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // Set before the program starts so the program inherits this bus; the earlier address comes
    // back when the test ends.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.toStdString());
    ASSERT_NO_FATAL_FAILURE(StartServer({"--quote-rate", "100"}));
    VornProcess vorn;
    Start(vorn, Arguments({"/g", "/d"}));
    ASSERT_TRUE(WaitForText(err_path_, "Quote items published on D-Bus as org.vorn.vorn /quotes."))
        << ReadText(err_path_);

    // Reads one property of the org.vorn.Quotes interface at /quotes through gdbus and returns
    // gdbus's trimmed standard output.
    auto read = [&](const char* item) {
        QProcess gdbus;
        gdbus.start("gdbus", {"call", "--address", address, "--dest", "org.vorn.vorn", "--object-path", "/quotes",
                              "--method", "org.freedesktop.DBus.Properties.Get", "org.vorn.Quotes", item});
        gdbus.waitForFinished(30000);
        return gdbus.readAllStandardOutput().trimmed().toStdString();
    };
    // A price as the server's quotes give it, once the first update came.
    const QRegularExpression price("^\\(<'1\\.\\d+'>,\\)$");
    std::string last;
    ASSERT_TRUE(vorn_test::WaitFor([&] {
        last = read("eurusd_last");
        return price.match(QString::fromStdString(last)).hasMatch();
    })) << last << "\n" << ReadText(err_path_);
    EXPECT_TRUE(price.match(QString::fromStdString(read("eurusd_bid"))).hasMatch());
    // The "string" property must start with an item named "eurusd_" followed by more text.
    EXPECT_EQ(read("string").rfind("(<'eurusd_", 0), 0u);

    vorn.Signal(SIGTERM);
    EXPECT_EQ(vorn.Wait(), 0) << ReadText(err_path_);
    daemon.terminate();
    daemon.waitForFinished(10000);
}

TEST_F(HeadlessQuoteBusTest, WithoutASessionBusTheOutletStaysOffWithOneLine) {
    // The address names a socket path under the test's home on which nothing listens.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus"));
    ASSERT_NO_FATAL_FAILURE(StartServer({"--quote-rate", "100"}));
    EXPECT_EQ(Run(Arguments({"/g", "/d", "/x"})), 0) << ReadText(err_path_);
    // Exactly one line reports the missing bus and "DDE enabled." appears once; the pass still
    // runs and "/x" ends it with status 0.
    EXPECT_EQ(CountLines("No D-Bus session bus: the quote items are not published."), 1) << ReadText(err_path_);
    EXPECT_EQ(CountLines("DDE enabled."), 1);
    EXPECT_EQ(CountLines("Stop download."), 1) << "the download runs all the same";
}

}  // namespace
}  // namespace app_test
