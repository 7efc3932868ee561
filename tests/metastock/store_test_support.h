// Fixtures for the store tests: folders built in a temporary directory, securities and
// bars made in code, a file system that fails on cue, and reading files back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metastock/ms_datafile.h"
#include "metastock/ms_emaster.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_master.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_usr.h"
#include "tests/support/temp_folder.h"

namespace metastock {

// Failed expectations on a status print its code and message.
inline void PrintTo(const MsStatus& status, std::ostream* out) { *out << status.ToString(); }

}  // namespace metastock

namespace mstore {

using namespace metastock;

inline constexpr int kVersion = 651;

// 2005-03-04 09:30 as seconds since 1970.
inline constexpr int64_t kMarch4At0930 = 1109928600;

inline MsSecurity Security(const std::string& symbol, char period = 'I', int interval = 5,
                           const std::string& name = "") {
    MsSecurity s;
    s.symbol = symbol;
    s.name = name.empty() ? "M5_" + symbol : name;
    s.period_char = period;
    s.interval = interval;
    s.field_mask = period == 'I' ? 0xBF : 0x3F;
    s.first_bar = MsDateTime{{1970, 1, 1}, {0, 0, 0}};
    s.last_bar = s.first_bar;
    return s;
}

// count bars step seconds apart from start; prices follow the bar's index.
inline std::vector<MsBar> Bars(int64_t start, int count, int64_t step = 300) {
    std::vector<MsBar> bars(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        MsBar& b = bars[static_cast<size_t>(i)];
        b.time = start + step * i;
        b.open = 100 + i % 50;
        b.high = b.open + 1.5;
        b.low = b.open - 0.5;
        b.close = b.open + 0.25;
        b.volume = 1000 + i;
    }
    return bars;
}

inline bool Exists(const std::string& path) { return PosixFileSystem().Exists(path); }

inline MsBytes Bytes(const std::string& path) {
    const auto text = vorn_test::ReadFile(path);
    return text ? MsBytes(text->begin(), text->end()) : MsBytes{};
}

inline void PutBytes(const std::string& path, const MsBytes& bytes) {
    vorn_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A new data file: one header record of the given length counting no bars.
inline MsBytes EmptyDataFile(size_t record_length) {
    MsBytes bytes(record_length, 0);
    bytes[2] = 1;
    return bytes;
}

// A closed folder with these securities, made by the store itself.
inline void CreateFolder(const std::string& path, const std::vector<MsSecurity>& securities,
                         MsFileSystem* fs = nullptr) {
    const MsStatus s = ms_create_folder(path, kVersion, static_cast<int>(securities.size()), securities.data(), fs);
    ASSERT_TRUE(s.ok()) << s.ToString();
}

// The folder opened by the store; a failure to open is a test failure naming the status,
// and gives null.
inline MsFolderPtr OpenFolder(const std::string& path, const std::string& user = "u", const std::string& owner = "o",
                              MsFileSystem* fs = nullptr) {
    MsFolderPtr folder;
    const MsStatus s = ms_open_folder(path, kVersion, user, owner, &folder, fs);
    EXPECT_TRUE(s.ok()) << path << ": " << s.ToString();
    return folder;
}

// The bars appended, or -1 when the append failed (then never 0 bars appended).
inline int AppendBars(MsFolder* folder, MsSecurity* security, const MsBar* bars, int count) {
    int appended = 0;
    const MsStatus s = ms_append_bars(folder, security, bars, count, &appended);
    return s.ok() ? appended : -1;
}

inline MasterFile ReadMaster(const std::string& folder) {
    MasterFile f;
    const MsStatus s = DecodeMaster(Bytes(folder + "/MASTER"), &f);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return f;
}

inline EmasterFile ReadEmaster(const std::string& folder) {
    EmasterFile f;
    const MsStatus s = DecodeEmaster(Bytes(folder + "/EMASTER"), &f);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return f;
}

inline UserFile ReadUsers(const std::string& folder) {
    UserFile f;
    const MsStatus s = DecodeUserFile(Bytes(folder + "/~MSFL.USR"), &f);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return f;
}

// The bars of data file n; fails the test when the file does not read back.
inline std::vector<BarRecord> ReadBars(const std::string& folder, int file_number, uint8_t mask = 0xBF) {
    std::vector<BarRecord> bars;
    const MsStatus s = DecodeDataFile(mask, Bytes(folder + "/" + DataFileName(file_number)), &bars);
    EXPECT_TRUE(s.ok()) << DataFileName(file_number) << ": " << s.ToString();
    return bars;
}

// The bar count a data file's header claims.
inline int HeaderBarCount(const std::string& folder, int file_number) {
    DataFileHeader h;
    if (!DecodeDataFileHeader(Bytes(folder + "/" + DataFileName(file_number)), &h).ok())
        return -1;
    return h.bar_count;
}

inline bool IsSharedFileName(const std::string& name) { return name.rfind("~MSFL.", 0) == 0; }

inline std::set<std::string> Names(const vorn_test::TempFolder& folder) {
    const auto names = folder.Names();
    return std::set<std::string>(names.begin(), names.end());
}

// The POSIX file system with faults on cue: writes fail once a byte budget is spent (the
// part of a write that still fits is written, as on a disk that fills up), opens fail
// for chosen names, hooks run before every write, every lock and every removal or renaming
// of a file, and lock waits can be cut short.
class FaultyFileSystem final : public MsFileSystem {
public:
    // Bytes that may still be written; negative means no limit.
    int64_t write_budget = -1;
    int64_t bytes_written = 0;
    std::set<std::string> failing_opens;  // file names whose Open fails
    std::function<void(const std::string& name, int64_t offset, size_t size)> before_write;
    std::function<void(const std::string& name)> before_lock;  // the folder's own name for its lock
    std::function<void(const std::string& path)> before_remove_or_rename;  // the path removed or renamed
    int lock_wait_limit_ms = kMsLockWaitLimitMs;
    std::vector<std::string> synced;  // the names of the files synced, in order
    std::optional<uint32_t> clock_ms;  // the tick count a test sets; unset: the real one

    int Open(const std::string& path, MsOpenMode mode) override {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (failing_opens.count(name))
            return -1;
        const int handle = real_.Open(path, mode);
        if (handle >= 0)
            names_[handle] = name;
        return handle;
    }
    void Close(int handle) override {
        names_.erase(handle);
        real_.Close(handle);
    }
    int64_t Read(int handle, int64_t offset, std::span<uint8_t> out) override { return real_.Read(handle, offset, out); }
    bool Write(int handle, int64_t offset, std::span<const uint8_t> data) override {
        if (before_write)
            before_write(names_[handle], offset, data.size());
        if (write_budget >= 0 && static_cast<int64_t>(data.size()) > write_budget) {
            const size_t part = static_cast<size_t>(write_budget);
            if (part > 0)
                real_.Write(handle, offset, data.first(part));
            bytes_written += write_budget;
            write_budget = 0;
            return false;
        }
        if (write_budget >= 0)
            write_budget -= static_cast<int64_t>(data.size());
        bytes_written += static_cast<int64_t>(data.size());
        return real_.Write(handle, offset, data);
    }
    int64_t Size(int handle) override { return real_.Size(handle); }
    bool Truncate(int handle, int64_t length) override {
        // Growing a file takes room; shrinking it never does.
        if (write_budget == 0 && length > real_.Size(handle))
            return false;
        return real_.Truncate(handle, length);
    }
    // Syncing costs the tests time and proves nothing here: no power is cut. Which files
    // were synced, and when, is what a test looks at.
    bool Sync(int handle) override {
        synced.push_back(names_[handle]);
        return true;
    }
    MsLockResult Lock(int handle, MsLockMode mode, int wait_ms) override {
        if (before_lock)
            before_lock(names_[handle]);
        return real_.Lock(handle, mode, wait_ms);
    }
    int LockWaitLimit() override { return lock_wait_limit_ms; }
    void Unlock(int handle) override { real_.Unlock(handle); }
    bool HoldMarker(int handle, int64_t offset) override { return real_.HoldMarker(handle, offset); }
    bool IsMarkerHeld(int handle, int64_t offset) override { return real_.IsMarkerHeld(handle, offset); }
    bool IsSameFile(int handle, const std::string& path) override { return real_.IsSameFile(handle, path); }
    bool Exists(const std::string& path) override { return real_.Exists(path); }
    bool IsFolder(const std::string& path) override { return real_.IsFolder(path); }
    bool Remove(const std::string& path) override {
        if (before_remove_or_rename)
            before_remove_or_rename(path);
        return real_.Remove(path);
    }
    bool Rename(const std::string& from, const std::string& to) override {
        if (before_remove_or_rename)
            before_remove_or_rename(from);
        return real_.Rename(from, to);
    }
    bool SetReadOnly(const std::string& path, bool read_only) override { return real_.SetReadOnly(path, read_only); }
    bool IsReadOnly(const std::string& path) override { return real_.IsReadOnly(path); }
    bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
        return real_.ListFolder(path, names);
    }
    bool SyncFolder(const std::string&) override { return true; }
    uint32_t TickCount() override { return clock_ms ? *clock_ms : real_.TickCount(); }

private:
    MsFileSystem& real_ = PosixFileSystem();
    std::map<int, std::string> names_;
};

}  // namespace mstore
