/*
 * Splits a byte stream into lines at line feeds and keeps the unterminated end in tail_ between
 * Feed calls. Each complete line goes to TakeLine, which parses it and turns the device's local
 * start time into bar time. Two caches serve that conversion: the last local time with its bar
 * time, and the shift of the current local hour. A line over the bound is counted and skipped up
 * to its line feed through skipping_. Each Feed returns its own counts and adds them to the
 * totals, which Reset clears along with the caches.
 */
#include "devicelink/wire/device_line_reader.h"

#include <cmath>

namespace devicelink {

// Each pass takes the text up to the next line feed. When there is none, the piece is the rest of
// bytes and complete is false, so the piece is either kept as the tail or, if too long, starts a
// skip.
TDeviceLineCounts TDeviceLineReader::Feed(std::string_view bytes, std::vector<TDeviceBar>& bars) {
    TDeviceLineCounts read;
    while (!bytes.empty()) {
        const size_t feed = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed);
        bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
        const bool complete = feed != std::string_view::npos;

        // While skipping, pieces are dropped; the line feed that ends the overlong line also ends
        // the skip, so the next line starts clean.
        if (skipping_) {
            if (complete) skipping_ = false;
            continue;
        }
        // The bound counts the kept tail too. For example, a 4000-byte tail plus a 200-byte piece
        // gives 4200 > 4096, so the whole line is dropped and counted once; skipping_ is set only
        // while its line feed is still to come.
        if (tail_.size() + piece.size() > kMaxLineBytes) {
            tail_.clear();
            CountOverlong(read);
            skipping_ = !complete;
            continue;
        }
        if (!complete) {
            tail_ += piece;
            break;
        }
        // Without a tail the piece is parsed where it lies, with no copy.
        if (tail_.empty()) {
            TakeLine(piece, bars, read);
        } else {
            tail_ += piece;
            TakeLine(tail_, bars, read);
            tail_.clear();
        }
    }
    counts_.Lines += read.Lines;
    counts_.Malformed += read.Malformed;
    counts_.Overlong += read.Overlong;
    return read;
}

void TDeviceLineReader::Reset() {
    tail_.clear();
    skipping_ = false;
    counts_ = {};
    // These sentinels make the first line after Reset convert its time afresh instead of reusing a
    // cached one.
    last_local_ = -1;
    shift_hour_ = INT64_MIN;
}

void TDeviceLineReader::TakeLine(std::string_view line, std::vector<TDeviceBar>& bars, TDeviceLineCounts& read) {
    line = TrimDeviceLine(line);
    // A line that trims to nothing returns before it is counted.
    if (line.empty()) return;
    ++read.Lines;
    TDeviceBar bar;
    if (ParseDeviceLine(line, bar) != TDeviceLineFault::None) {
        ++read.Malformed;
        return;
    }
    // Lines with the same local time as the previous line reuse its bar time without calling
    // BarTime.
    if (bar.StaTS != last_local_) {
        last_local_ = bar.StaTS;
        last_bar_time_ = BarTime(bar.StaTS);
    }
    bar.StaTS = last_bar_time_;
    bars.push_back(std::move(bar));
}

kiv::TDateTime TDeviceLineReader::BarTime(kiv::TDateTime local) {
    constexpr double kMinutesPerDay = 1440;
    // The day fraction is rounded to whole minutes; for example, 0.5 day gives 720.
    const int64_t minute = std::llround(local * kMinutesPerDay);
    // Floor division keeps times before day 0 in the hour below: minute -1 gives (-60)/60 = -1,
    // where plain division would give 0.
    const int64_t hour = minute >= 0 ? minute / 60 : (minute - 59) / 60;
    if (hour != shift_hour_) {
        const kiv::TDateTime first = double(hour * 60) / kMinutesPerDay;
        const kiv::TDateTime last = double(hour * 60 + 59) / kMinutesPerDay;
        const kiv::TDateTime first_shift = DeviceBarTime(first) - first;
        // An hour with a change of the zone's offset in it is read minute by minute.
        if (std::llround((DeviceBarTime(last) - last - first_shift) * kMinutesPerDay) != 0)
            return DeviceBarTime(local);
        shift_hour_ = hour;
        shift_ = first_shift;
    }
    return local + shift_;
}

// An overlong line counts as received, malformed and overlong at once.
void TDeviceLineReader::CountOverlong(TDeviceLineCounts& read) {
    ++read.Lines;
    ++read.Malformed;
    ++read.Overlong;
}

}  // namespace devicelink
