// TVornQuotes: the main window's quote part. It owns the quote router and gives it what
// it reaches outside the quotes folder: the session's time, the writer's latest load
// date, the item a download has in hand, the options, the client data server, the D-Bus
// items and the alarm sound. The desktop sets Ring (a sound or a beep); unattended runs
// leave it empty and stay quiet. Lives as long as its main window, on the main thread.
#pragma once

#include <functional>
#include <string>

#include "quotes/dbus/quote_bus.h"
#include "quotes/quote_router.h"

class TVornWnd;

class TVornQuotes : public quotes::TQuoteOutlets {
public:
    explicit TVornQuotes(TVornWnd& wnd);

    quotes::TQuoteRouter Router;
    // The D-Bus items (switch "d"), started on first use.
    TQuoteBus Bus;
    // Starts the D-Bus items once; whether they run.
    bool StartBus();

    // The desktop's alarm sound: plays the alarm's sound file or beeps.
    std::function<void(const quotes::TAlarm&)> Ring;

    kiv::TDateTime SessionTime() override;
    kiv::TDateTime LatestLoadDate() override;
    std::string DownloadingItem() override;
    quotes::TQuoteOptions Options() override;
    void SendTick(const quotes::TClientTick& tick) override;
    void SetDdeQuote(const std::string& item, double value) override;
    void AlarmFired(const quotes::TAlarm& alarm) override;
    void CountRealtimeRecord() override;
    void Log(const std::string& text) override;

private:
    TVornWnd& wnd_;
    bool bus_tried_ = false;
};
