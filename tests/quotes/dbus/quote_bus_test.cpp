// The quote items on a session bus of the test's own (dbus-daemon --session), read and
// watched by gdbus as any D-Bus client would; and the outlet staying off without a bus.
#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include "quotes/dbus/quote_bus.h"
#include "tests/support/event_wait.h"

namespace {

using vorn_test::WaitFor;

// The name the outlet registers on the bus and the destination every gdbus call uses. It also
// appears in the log line checked by the first test.
constexpr const char* kService = "org.vorn.vorntest";

class QuoteBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The daemon prints its address as the first line of its standard output. That line is
        // read and trimmed to connect a named connection, and TearDown later drops the connection
        // by that name.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon_.waitForStarted(10000)) << "dbus-daemon (Debian package dbus-daemon) did not start";
        ASSERT_TRUE(WaitFor([&] { return daemon_.canReadLine(); }));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "quote-bus-test"));
        ASSERT_TRUE(bus_->isConnected());
        // The outlet's log lines are collected in log_ so tests can check what Start reported.
        ASSERT_TRUE(outlet_.Start(*bus_, kService, [this](const std::string& line) { log_.push_back(line); }));
    }
    void TearDown() override {
        // The connection is dropped before the daemon it talks to is stopped.
        QDBusConnection::disconnectFromBus("quote-bus-test");
        daemon_.terminate();
        daemon_.waitForFinished(10000);
    }

    // gdbus's answer to reading the item, run while the event loop serves the call.
    std::string Read(const std::string& item) {
        QProcess gdbus;
        // Asks for one property through org.freedesktop.DBus.Properties.Get. Standard error is
        // joined to the output so a failed Get shows its error text, e.g. "No item gold_last".
        gdbus.start("gdbus", {"call", "--address", address_, "--dest", kService, "--object-path", "/quotes",
                              "--method", "org.freedesktop.DBus.Properties.Get", "org.vorn.Quotes",
                              QString::fromStdString(item)});
        EXPECT_TRUE(WaitFor([&] { return gdbus.state() == QProcess::NotRunning; }));
        return (gdbus.readAllStandardOutput() + gdbus.readAllStandardError()).trimmed().toStdString();
    }

    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> bus_;
    TQuoteBus outlet_;
    std::vector<std::string> log_;
};

TEST_F(QuoteBusTest, ItemsStartWithoutDataAndFollowTheQuotes) {
    // The property "string" exists before any item is added and starts at "<no data>". After a
    // SetQuote it holds the quote's name and price, such as "eurusd_last 1.0851".
    EXPECT_EQ(Read("string"), "(<'<no data>'>,)");
    outlet_.AddItem("eurusd_last");
    outlet_.AddItem("eurusd_bid");
    EXPECT_EQ(Read("eurusd_last"), "(<'<no data>'>,)");
    outlet_.SetQuote("eurusd_last", 1.0851);
    EXPECT_EQ(Read("eurusd_last"), "(<'1.0851'>,)");
    EXPECT_EQ(Read("string"), "(<'eurusd_last 1.0851'>,)");
    EXPECT_EQ(Read("eurusd_bid"), "(<'<no data>'>,)");
    outlet_.SetQuote("gold_last", 2350.5);  // no such item: only "string" tells
    EXPECT_EQ(Read("string"), "(<'gold_last 2350.5'>,)");
    // Reading the unknown item fails on the bus. Start logged exactly one line, the one naming the
    // service and the /quotes path.
    EXPECT_NE(Read("gold_last").find("No item gold_last"), std::string::npos);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "Quote items published on D-Bus as org.vorn.vorntest /quotes.");
}

TEST_F(QuoteBusTest, EveryChangeIsSignalledToWatchers) {
    outlet_.AddItem("sp_500_ask");
    QProcess monitor;
    // Line-buffered, so each signal shows as it comes.
    monitor.start("stdbuf", {"-oL", "gdbus", "monitor", "--address", address_, "--dest", kService});
    ASSERT_TRUE(monitor.waitForStarted(10000));
    QByteArray seen;
    // The watcher may not listen yet when a change goes out: the price moves until one
    // reaches it.
    int step = 0;
    // Each call moves the price between 5305.25 and 5305.5, so every SetQuote is a real change.
    // Output builds up in seen across polls because one signal's text may arrive over two reads.
    const bool signalled = WaitFor([&] {
        outlet_.SetQuote("sp_500_ask", ++step % 2 ? 5305.25 : 5305.5);
        seen += monitor.readAllStandardOutput();
        return seen.contains("PropertiesChanged ('org.vorn.Quotes', {'sp_500_ask': <'5305.25'>}") ||
               seen.contains("PropertiesChanged ('org.vorn.Quotes', {'sp_500_ask': <'5305.5'>}");
    });
    monitor.terminate();
    monitor.waitForFinished(10000);
    EXPECT_TRUE(signalled) << seen.toStdString();
}

TEST_F(QuoteBusTest, IntrospectionListsTheItems) {
    outlet_.AddItem("dax_last");
    QProcess gdbus;
    // Introspection must list each added item and "string" as read-only string properties showing
    // their current values.
    gdbus.start("gdbus", {"introspect", "--address", address_, "--dest", kService, "--object-path", "/quotes"});
    ASSERT_TRUE(WaitFor([&] { return gdbus.state() == QProcess::NotRunning; }));
    const std::string text = gdbus.readAllStandardOutput().toStdString();
    EXPECT_NE(text.find("readonly s dax_last = '<no data>';"), std::string::npos) << text;
    EXPECT_NE(text.find("readonly s string = '<no data>';"), std::string::npos) << text;
}

TEST(QuoteBus, WithoutABusItStaysOffWithOneLogLine) {
    TQuoteBus outlet;
    std::vector<std::string> log;
    // No bus listens on this path, so Start must return false, log one line and leave the outlet
    // not Running.
    const QDBusConnection none = QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus");
    EXPECT_FALSE(outlet.Start(none, kService, [&](const std::string& line) { log.push_back(line); }));
    QDBusConnection::disconnectFromBus("no-bus");
    EXPECT_FALSE(outlet.Running());
    EXPECT_EQ(log, (std::vector<std::string>{"No D-Bus session bus: the quote items are not published."}));
    outlet.AddItem("eurusd_last");
    // Without a bus the outlet still stores the quote, and Item returns it as text.
    outlet.SetQuote("eurusd_last", 1.5);  // still works inside
    EXPECT_EQ(outlet.Item("eurusd_last"), "1.5");
}

TEST(QuoteBus, ItemNamesBecomePropertyNames) {
    // Dashes and dots become underscores, and a name starting with a digit gets a leading
    // underscore: "500idx_ask" becomes "_500idx_ask".
    EXPECT_EQ(TQuoteBus::PropertyName("eurusd_last"), "eurusd_last");
    EXPECT_EQ(TQuoteBus::PropertyName("eur-usd.x_bid"), "eur_usd_x_bid");
    EXPECT_EQ(TQuoteBus::PropertyName("500idx_ask"), "_500idx_ask");
}

}  // namespace
