// The main window and the receiving device, against devsim on loopback: bars land in the
// device folder's securities at bar time, lines split across reads and malformed lines,
// the reconnect after devsim restarts, fresh bars sent to client programs as ticks with
// the send-or-save rule, and the ticker list stored in the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devicelink/device_items.h"
#include "devicelink/device_port.h"
#include "devicelink/wire/device_line.h"
#include "devicelink/wire/device_ticks.h"
#include "tests/app/app_fixture.h"
#include "tests/support/dbc_raw_client.h"
#include "tests/support/devsim_process.h"
#include "tests/support/scoped_settings.h"

namespace app_test {
namespace {

using devicelink::TDeviceBar;

class DeviceLinkTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteCatalogue({NewItem("ABC", "M1", 60), NewItem("XYZ", "M1", 60)});
        ASSERT_NO_FATAL_FAILURE(UseFolders({{folder_, "rorUror"}}));
        SetSetting("SendOrSave", "0");
    }
    void TearDown() override {
        if (devsim_.running()) {
            EXPECT_EQ(devsim_.Stop(), 0);
        }
        MainWindowTest::TearDown();
    }

    // devsim with two symbols, its port in the machine-wide key the link reads.
    void StartDevsim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--symbols", "ABC:2,XYZ:4"});
        ASSERT_TRUE(devsim_.Start(args)) << devsim_.error();
        ASSERT_TRUE(settings::RegWriteString(settings::HKEY_LOCAL_MACHINE, devicelink::kDeviceServerKey, "Port",
                                             std::to_string(devsim_.port())));
    }
    void Open(TVornWnd& wnd) {
        Wire(wnd);
        wnd.DeviceReconnectMs = 20;
        wnd.FormShow({});
    }
    void CloseWindow(TVornWnd& wnd) {
        wnd.ConfirmClose = false;
        ASSERT_TRUE(wnd.Close());
    }
    bool WaitRecords(TVornWnd& wnd, int records) {
        return WaitFor([&] { return wnd.DeviceRecordCount >= records; }, 20000);
    }
    // devsim's bars of a ticker as it sends them, with their device (local) times.
    std::vector<TDeviceBar> DevsimBars(const std::string& ticker, int lines) {
        const vorn_test::StreamRead read = vorn_test::ReadDeviceLines(devsim_.port(), lines);
        std::vector<TDeviceBar> bars;
        size_t pos = 0;
        while (pos < read.bytes.size()) {
            const size_t feed = read.bytes.find('\n', pos);
            TDeviceBar bar;
            if (devicelink::ParseDeviceLine(read.bytes.substr(pos, feed - pos), bar) == devicelink::TDeviceLineFault::None &&
                bar.Symbol == ticker + "_M1")
                bars.push_back(bar);
            pos = feed == std::string::npos ? read.bytes.size() : feed + 1;
        }
        return bars;
    }

    vorn_test::DevsimProcess devsim_;
};

// ---- bars at bar time, by the computer's zone, with and without daylight time

struct ZoneCase {
    const char* name;
    const char* zone;
    const char* start;  // devsim's first bar, local
    int date;           // the first stored bar: its date and end time
    int time;
};

class DeviceZoneTest : public DeviceLinkTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(DeviceZoneTest, BarsLandInTheDeviceFolderAtBarTime) {
    const ZoneCase& c = GetParam();
    vorn_test::ScopedZone zone(c.zone);
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--start", c.start, "--history", "3", "--minutes", "3"}));
    const std::vector<TDeviceBar> sent = DevsimBars("ABC", 6);
    ASSERT_EQ(sent.size(), 3u);
    {
        TVornWnd wnd;
        Open(wnd);
        ASSERT_TRUE(WaitRecords(wnd, 6)) << LogText();
        EXPECT_TRUE(LogHas("Connected to receiving device.")) << LogText();
        CloseWindow(wnd);
    }
    const std::vector<StoredBar> stored = Stored("ABC_M1");
    ASSERT_EQ(stored.size(), 3u);
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_EQ(stored[i].date, c.date);
        EXPECT_EQ(stored[i].time, c.time + int(i));  // bars stored at their end
        EXPECT_FLOAT_EQ(float(stored[i].open), float(sent[i].Opn));
        EXPECT_FLOAT_EQ(float(stored[i].high), float(sent[i].High));
        EXPECT_FLOAT_EQ(float(stored[i].low), float(sent[i].Low));
        EXPECT_FLOAT_EQ(float(stored[i].close), float(sent[i].Cls));
        EXPECT_EQ(stored[i].volume, sent[i].Vol);
    }
    EXPECT_EQ(Stored("XYZ_M1").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, DeviceZoneTest,
    ::testing::Values(ZoneCase{"Utc", "UTC", "200503041030", 20050304, 1131},
                      ZoneCase{"BerlinWinter", "Europe/Berlin", "200503041030", 20050304, 1031},
                      ZoneCase{"BerlinSummer", "Europe/Berlin", "200507041030", 20050704, 1031},
                      ZoneCase{"NewYorkWinter", "America/New_York", "200503041030", 20050304, 1631},
                      ZoneCase{"NewYorkSummer", "America/New_York", "200507041030", 20050704, 1631}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

// ---- faults of the stream

TEST_F(DeviceLinkTest, SplitAndMalformedLinesAreReadWholeAndCounted) {
    vorn_test::ScopedZone zone("Europe/Berlin");
    // Pieces of 5 bytes; after every 2 good lines a malformed one: g g m g g m g g.
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--start", "200503041030", "--history", "4", "--minutes", "4", "--split",
                                         "5", "--split-pause-ms", "1", "--malformed-every", "2"}));
    TVornWnd wnd;
    Open(wnd);
    ASSERT_TRUE(WaitRecords(wnd, 11)) << LogText();
    EXPECT_EQ(wnd.DeviceRecordCount, 11);
    EXPECT_EQ(wnd.MalformedDeviceLines, 3);
    EXPECT_TRUE(LogHas("malformed lines from the receiving device.")) << LogText();
    CloseWindow(wnd);
    EXPECT_EQ(Stored("ABC_M1").size(), 4u);
    EXPECT_EQ(Stored("XYZ_M1").size(), 4u);
}

TEST_F(DeviceLinkTest, ReconnectsAfterDevsimRestartsWithoutStoringABarTwice) {
    vorn_test::ScopedZone zone("Europe/Berlin");
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--start", "200503041030", "--history", "3", "--minutes", "3"}));
    const std::string port = std::to_string(devsim_.port());
    TVornWnd wnd;
    Open(wnd);
    ASSERT_TRUE(WaitRecords(wnd, 6)) << LogText();
    ASSERT_EQ(devsim_.Stop(), 0);
    ASSERT_TRUE(WaitFor([&] { return LogHas("Disconnected from receiving device."); })) << LogText();

    // The same device again, on the same port, with two more minutes: the first three
    // come again and must not be stored twice.
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--start", "200503041030", "--history", "5", "--minutes", "5", "--port", port}));
    ASSERT_TRUE(WaitFor([&] { return LogCount("Connected to receiving device.") == 2; }, 20000)) << LogText();
    ASSERT_TRUE(WaitRecords(wnd, 10)) << LogText();
    EXPECT_EQ(wnd.DeviceRecordCount, 10);  // counted from the new connection
    CloseWindow(wnd);
    const std::vector<StoredBar> stored = Stored("ABC_M1");
    ASSERT_EQ(stored.size(), 5u);
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].time, 1031 + int(i));
}

TEST_F(DeviceLinkTest, WithoutADeviceFolderTheLinkStaysClosed) {
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--history", "1"}));
    ASSERT_NO_FATAL_FAILURE(UseFolders({{folder_, "Morva"}}));
    TVornWnd wnd;
    Open(wnd);
    // Several ticks of the reconnect timer pass.
    int ticks = 0;
    QObject::connect(&wnd.SMI.TmrSMI, &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(WaitFor([&] { return ticks >= 5; }));
    EXPECT_FALSE(wnd.SMI.Connected());
    EXPECT_FALSE(LogHas("Connected to receiving device."));
    CloseWindow(wnd);
}

// ---- fresh bars to the client programs

TEST_F(DeviceLinkTest, FreshBarsAreSentAsTicksAndTheRestSaved) {
    const int port = vorn_test::FreeLoopbackPort();
    SetSetting("SendOrSave", "1");
    SetSetting("SendOrSaveInterval", "1.5");
    SetSetting("Ms", "1");
    SetSetting("MsPort", std::to_string(port));
    // Bars up to the minute before now, then one more every 300 ms.
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--history", "3", "--minutes", "6", "--interval-ms", "300"}));

    TVornWnd wnd;
    Wire(wnd);
    wnd.DeviceReconnectMs = 60000;  // one connection: it opens at start-up
    wnd.FormShow({});
    wnd.Ms1Activate();
    ASSERT_TRUE(wnd.Ms1.Active());
    vorn_test::RawClient chart(port);
    chart.Send(distribution::BuildHello("chart", 300));
    chart.Send(distribution::BuildCommand("ABC_M1", 0, 0));
    ASSERT_TRUE(chart.WaitPackets(2));  // hello reply, command reply
    // The client is in before the device link connects.
    wnd.SMI.TmrSMITimer();
    ASSERT_TRUE(WaitRecords(wnd, 12)) << LogText();

    // Every connection gets the same bars: these are the ones the link got.
    const std::vector<TDeviceBar> bars = DevsimBars("ABC", 12);
    ASSERT_EQ(bars.size(), 6u);
    // Some bars saved, then from the first fresh one every bar sent, none saved.
    const size_t saved = Stored("ABC_M1").size();
    ASSERT_GE(saved, 1u);
    ASSERT_LT(saved, bars.size());
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (size_t i = saved; i < bars.size(); ++i) {
        devicelink::TScaledBar scaled;
        ASSERT_TRUE(devicelink::ScaleDeviceBar(bars[i].Opn, bars[i].High, bars[i].Low, bars[i].Cls, bars[i].Vol,
                                               0.0001, scaled));
        for (const devicelink::TDeviceTick& tick : devicelink::BarAsTicks(scaled).Ticks)
            expected.emplace_back(tick.Price, tick.Volume);
    }
    ASSERT_TRUE(chart.WaitPackets(2 + expected.size())) << "saved " << saved << ", packets " << chart.Packets().size()
                                                        << ", ticks expected " << expected.size() << "\n" << LogText();
    std::vector<std::pair<int32_t, int32_t>> received;
    for (size_t i = 2; i < chart.Packets().size(); ++i) {
        const distribution::DbcServerPacket packet = chart.Decoded(i);
        if (packet.kind != distribution::DbcServerKind::kData) continue;
        EXPECT_EQ(packet.data.quote.decimals, 4);
        received.emplace_back(packet.data.quote.price, packet.data.quote.volume);
    }
    EXPECT_EQ(received, expected);
    CloseWindow(wnd);
}

// ---- the ticker list

TEST_F(DeviceLinkTest, TickerListIsStoredAndGivesTickSizesAndABadOneChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--http-port", "0"}));
    SetSetting("DeviceItemsHost", "127.0.0.1:" + std::to_string(devsim_.ticker_port()));
    TVornWnd wnd;
    Open(wnd);
    wnd.UpdateDeviceItems();
    ASSERT_TRUE(WaitFor([&] { return LogHas("DovudEdov items list updated."); })) << LogText();
    std::vector<std::string> names, sizes;
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, devicelink::kDeviceItemsKey, "Name", names);
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, devicelink::kDeviceItemsKey, "TickSize", sizes);
    EXPECT_EQ(names, (std::vector<std::string>{"ABC", "XYZ"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"0.01", "0.0001"}));
    std::vector<std::string> intervals;
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, devicelink::kDeviceIntervalsKey, "Val", intervals);
    EXPECT_EQ(intervals, (std::vector<std::string>{"1"}));
    EXPECT_DOUBLE_EQ(wnd.GetDeviceTickSize("ABC"), 0.01);
    EXPECT_DOUBLE_EQ(wnd.GetDeviceTickSize("XYZ"), 0.0001);
    EXPECT_DOUBLE_EQ(wnd.GetDeviceTickSize("abc"), 0.0001);  // names are exact

    // A server that answers with an error leaves the list as it was.
    const std::string http_port = std::to_string(devsim_.ticker_port());
    ASSERT_EQ(devsim_.Stop(), 0);
    ASSERT_NO_FATAL_FAILURE(StartDevsim({"--http-port", http_port, "--symbols", "QQQ:3", "--ticker-status", "500"}));
    wnd.UpdateDeviceItems();
    ASSERT_TRUE(WaitFor([&] { return LogHas("DovudEdov items list not updated: HTTP status 500."); })) << LogText();
    names.clear();
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, devicelink::kDeviceItemsKey, "Name", names);
    EXPECT_EQ(names, (std::vector<std::string>{"ABC", "XYZ"}));

    // Nobody there: the log says so.
    ASSERT_EQ(devsim_.Stop(), 0);
    wnd.UpdateDeviceItems();
    ASSERT_TRUE(WaitFor([&] { return LogHas("Can't connect to DovudEdov website."); })) << LogText();
    CloseWindow(wnd);
}

}  // namespace
}  // namespace app_test
