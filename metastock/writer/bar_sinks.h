// The bar writer's sinks: the MetaStock security and the text file of switch "f:", which
// the writer always feeds, and the Ensign and TradingSolutions outputs a caller adds to
// its list. Each keeps the rules of its own output; the files and databases behind the
// last two are seams that their own subsystems fill in. None owns what it writes to.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/datetime.h"
#include "metastock/ms_store.h"
#include "metastock/writer/bar_sink.h"

namespace metastock {

// Appends the bars to the item's security in the writer's open folder and, with "Send
// data to clients", tells a running MetaStock (also when the answer had no bars). When
// the data file's cap pushes old bars out, it says how many on the log, answer by answer.
//
// An answer that would take a data file past its cap waits here instead, with the later
// answers of that security, until Flush: then the store writes what those appends leave
// in one rewrite (ms_append_bar_blocks), so a file is rewritten at most once per flush,
// however many answers passed the cap. Of the waiting bars only the newest a file can
// hold are kept.
class TMetaStockSink final : public TBarSink {
public:
    TMetaStockSink(const MsFolderPtr& store, std::function<void(const std::string& text)> log)
        : store_(store), log_(std::move(log)) {}
    bool Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) override;
    // Stores every waiting answer; false, with the line for the log, when a security's
    // bars could not be stored. Nothing waits afterwards either way.
    bool Flush(std::string& failure);

private:
    struct TWaiting {
        std::vector<int> Blocks;       // the answers' sizes, in order
        std::vector<MsBar> Newest;     // the newest of their bars
        int Held = 0;                  // what the data file holds once they are stored
        bool Notify = false;           // "Send data to clients" was on
    };
    void Wait(TWaiting& waiting, const TItemRows& rows, bool notify);

    const MsFolderPtr& store_;
    std::function<void(const std::string& text)> log_;
    std::vector<std::pair<std::string, TWaiting>> waiting_;  // by symbol, in the order they began
};

// Appends one line per bar to the file the path names ("f:" on the command line), as the
// server sent the row: "3;ABCD;300;15.03.2024 10:10:00;10.5;10.6;10.4;10.55;7". An empty
// path writes nothing.
class TTextFileSink final : public TBarSink {
public:
    explicit TTextFileSink(const std::string& path) : path_(path) {}
    bool WantsTexts() const override { return !path_.empty(); }
    bool Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) override;

private:
    const std::string& path_;
};

// One record of an Ensign period file as the Ensign sink hands it over.
struct TEnsignRecord {
    float Open = 0;    // prices in units of 0.0001
    float High = 0;
    float Low = 0;
    float Close = 0;
    int64_t Volume = 0;
    kiv::TDateTime Time = 0;  // the stored bar time moved by "Adjust data record time"
};

// The Ensign period files, one per item and period.
class TEnsignFiles {
public:
    virtual ~TEnsignFiles() = default;
    // Opens the period file of the item in the folder; false when it cannot be opened.
    virtual bool Open(const std::string& folder, const std::string& name, int64_t period) = 0;
    // Writes the records to the open period file, keeping it to size_limit bars.
    virtual bool Write(const std::vector<TEnsignRecord>& records, double size_limit) = 0;
    virtual void Close() = 0;
};

// With "Enable Ensign support", the bars as Ensign records (the prices as sent, in its
// units; the time moved by "Adjust data record time") and a closing record one period
// after the last: its close, no volume.
class TEnsignSink final : public TBarSink {
public:
    explicit TEnsignSink(TEnsignFiles& files) : files_(files) {}
    bool Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) override;

private:
    TEnsignFiles& files_;
    std::vector<TEnsignRecord> records_;  // kept from one answer to the next
};

// The TradingSolutions database.
class TTradingSolutionsDatabase {
public:
    virtual ~TTradingSolutionsDatabase() = default;
    // Keeps the bars just stored for the security; false when they could not be saved.
    virtual bool Save(const MsBar* bars, int count, const std::string& symbol) = 0;
};

// With "Save history into TradingSolutions database", the stored bars.
class TTradingSolutionsSink final : public TBarSink {
public:
    explicit TTradingSolutionsSink(TTradingSolutionsDatabase& database) : database_(database) {}
    bool Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) override;

private:
    TTradingSolutionsDatabase& database_;
};

}  // namespace metastock
