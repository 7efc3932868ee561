// Sample records of every kind, with every field set to something other than its
// default, so a field that an encoder or decoder drops shows up in the comparison.
#pragma once

#include <string>
#include <vector>

#include "metastock/ms_codes.h"
#include "metastock/ms_datafile.h"
#include "metastock/ms_emaster.h"
#include "metastock/ms_inx.h"
#include "metastock/ms_lck.h"
#include "metastock/ms_master.h"
#include "metastock/ms_notify.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_usr.h"

namespace mstest {

using namespace metastock;

inline MasterHeader SampleMasterHeader() { return MasterHeader{3, 17, 0xA1B2C3D4}; }

inline MasterRecord SampleMasterRecord(int i = 0) {
    MasterRecord m;
    m.file_number = 7 + i;
    m.record_length = 28;
    m.field_count = 7;
    m.name = "Brent Crude " + std::to_string(i);
    m.first_date = 991231;
    m.last_date = 1050304;
    m.period_char = 'I';
    m.interval = 15;
    m.symbol = "BRN" + std::to_string(i);
    return m;
}

inline EmasterRecord SampleEmasterRecord(int i = 0) {
    EmasterRecord e;
    e.file_number = 7 + i;
    e.field_count = 7;
    e.field_mask = 0xBF;
    e.symbol = "BRN" + std::to_string(i);
    e.name = "Brent Crude Oil ";
    e.period_char = 'I';
    e.interval = 15;
    e.first_date = 991231;
    e.first_time = 93000;
    e.last_date = 1050304;
    e.last_time = 171500;
    e.trading_day_start = 80000;
    e.trading_day_end = 220000;
    e.first_date_long = 19991231;
    e.auxiliary = 128;
    e.full_name = "Brent Crude Oil Futures, continuous " + std::to_string(i);
    return e;
}

inline BarRecord SampleBar(int i = 0) {
    BarRecord b;
    b.date = 1050304 + i;
    b.time = 93000 + 100 * i;
    b.open = 100.5;
    b.high = 101.25 + i;
    b.low = -2.5;
    b.close = 100.75;
    b.volume = 1234 + i;
    b.open_interest = 5678;
    return b;
}

// What a bar reads back as under a mask: the fields the mask leaves out are 0.
inline BarRecord MaskedBar(const BarRecord& b, uint8_t mask) {
    BarRecord r;
    r.date = b.date;
    r.close = b.close;
    r.volume = b.volume;
    if (mask & 0x80) r.time = b.time;
    if (mask & 0x20) r.open = b.open;
    if (mask & 0x08) r.high = b.high;
    if (mask & 0x10) r.low = b.low;
    if (mask & 0x40) r.open_interest = b.open_interest;
    return r;
}

inline SecurityHeader SampleSecurityHeader() {
    SecurityHeader h;
    h.version = 800;
    h.serial = 0x0BADF00D;
    h.entry_count = 3;
    h.active_count = 2;
    h.highest_file_number = 12;
    return h;
}

inline SecurityRecord SampleSecurityRecord(int i = 0) {
    SecurityRecord s;
    s.record_number = 1 + i;
    s.symbol = "BRN" + std::to_string(i);
    s.name = "Brent Crude Oil Futures, continuous " + std::to_string(i);
    s.period_char = 'I';
    s.interval = 15;
    s.file_number = 7 + i;
    s.auxiliary = 3;
    s.field_mask = 0xBF;
    s.first_date = 19991231;
    s.first_time = 930000;
    s.last_date = 20050304;
    s.last_time = 1715000;
    s.trading_day_start = 800000;
    s.trading_day_end = 2200000;
    s.deleted = (i == 1);
    s.previous_record = i;
    s.next_record = i + 2;
    return s;
}

inline IndexHeader SampleIndexHeader() { return IndexHeader{651, 0x12345678, 3}; }

inline IndexRecord SampleIndexRecord(int i = 0) { return IndexRecord{"BRN" + std::to_string(i), 'I', 15, 1 + i}; }

inline LockHeader SampleLockHeader() { return LockHeader{800, 0x0BADF00D, 3}; }

inline LockRecord SampleLockRecord(int i = 0) {
    return LockRecord{static_cast<uint8_t>(i == 1 ? 0x10 : 0x20), HolderBit(i)};
}

inline UserHeader SampleUserHeader() { return UserHeader{651, 0x0BADF00D, 2, 3, "Mar  4 2005"}; }

inline UserSlot SampleUserSlot(int i = 0) {
    if (i == 1)
        return UserSlot{};  // a free slot between two in use
    return UserSlot{true, static_cast<uint16_t>(0xF00D + i), "trader" + std::to_string(i), "DESK-" + std::to_string(i)};
}

inline NotificationBlock SampleNotificationBlock() {
    NotificationBlock b;
    b.file_number = 12;
    b.sequence = 3;
    b.full_name = "Brent Crude Oil Futures, continuous";
    b.symbol = "BRN";
    b.period_char = 'I';
    b.interval = 15;
    b.auxiliary = 3;
    b.first_date = 19991231;
    b.last_date = 20050304;
    b.first_time = 930000;
    b.last_time = 1715000;
    b.trading_day_start = 800000;
    b.trading_day_end = 2200000;
    b.field_mask = 0xBF;
    b.folder_path = "/srv/data/Oil";
    return b;
}

}  // namespace mstest
