// The writer's last output for the pass's account: it sees an answer's rows only after
// the item's MetaStock security holds them (the writer stops at a failed security), so
// what it counts is what was stored. The ASK and BID copies are not counted again.
// Owned by the main window next to the report; main thread only.
#pragma once

#include "app/pass_report.h"
#include "metastock/writer/bar_sink.h"

class TPassReportSink : public metastock::TBarSink {
public:
    explicit TPassReportSink(TPassReport& report) : report_(report) {}
    bool Write(const metastock::TItemRows& rows, const metastock::TBarWriterSettings&, std::string&) override {
        if (rows.Variant.empty()) report_.AddBars(rows.Bars);
        return true;
    }

private:
    TPassReport& report_;
};
