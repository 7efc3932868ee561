// The exports the bar writer feeds after the MetaStock security: the Ensign period files
// and the TradingSolutions database, each a sink of the writer (metastock/writer/bar_sinks.h)
// over the plain export files of distribution/exports. A sink that fails is logged by the
// writer and never stops MetaStock storing or LoadDate.
//
// The main window owns one TExportOutlets, made before its writer; everything runs on
// the main thread.
#pragma once

#include <string>
#include <vector>

#include "distribution/exports/ensign_files.h"
#include "distribution/exports/trading_solutions.h"
#include "metastock/writer/bar_sinks.h"

// The Ensign sink's files: the item's period file, open for one answer.
class TEnsignPeriodFiles final : public metastock::TEnsignFiles {
public:
    bool Open(const std::string& folder, const std::string& name, int64_t period) override;
    bool Write(const std::vector<metastock::TEnsignRecord>& records, double size_limit) override;
    void Close() override { file_.reset(); }

private:
    exports::EnsPeriodFilePtr file_;
    std::vector<exports::EnsRecord> records_;  // kept from one answer to the next
};

// The folder of TradingSolutions' workspace database, ending with "/": "Work 2.1" of its
// settings, else the folder of the last workspace it opened; empty when neither is set.
std::string TradingSolutionsWorkspace();

// The TradingSolutions sink's database: the workspace database, opened for each batch.
class TTradingSolutionsWorkspace final : public metastock::TTradingSolutionsDatabase {
public:
    bool Save(const metastock::MsBar* bars, int count, const std::string& symbol) override;
};

class TExportOutlets {
public:
    TEnsignPeriodFiles EnsignFiles;
    metastock::TEnsignSink Ensign{EnsignFiles};
    TTradingSolutionsWorkspace TradingSolutionsDatabase;
    metastock::TTradingSolutionsSink TradingSolutions{TradingSolutionsDatabase};

    // In the writer's order: Ensign, then TradingSolutions.
    std::vector<metastock::TBarSink*> Sinks() { return {&Ensign, &TradingSolutions}; }
};
