// ~MSFL.USR: the programs holding the folder open. A 71-byte header and one 71-byte
// record per user slot up to the slot count, free slots included; at most 8 slots.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metastock/ms_codes.h"
#include "metastock/ms_status.h"

namespace metastock {

struct UserHeader {
    int version = 0;        // 0..999, also written as text: 800 as "v8.00"
    uint32_t serial = 0;
    int user_count = 0;     // 0..8
    int slot_count = 0;     // 0..8; written as the number of slot records given
    std::string build_date; // of the writing program, "Mmm dd yyyy" (BuildDateText)
    friend bool operator==(const UserHeader&, const UserHeader&) = default;
};

// A free slot is written as a record of zeros, whatever its other fields hold.
struct UserSlot {
    bool in_use = false;
    uint16_t stamp = 0;      // UserStamp of the serial when the slot was taken; 0 = free
    std::string user_text;   // up to 31 characters written
    std::string owner_text;  // up to 31 characters written
    friend bool operator==(const UserSlot&, const UserSlot&) = default;
};

struct UserFile {
    UserHeader header;
    std::vector<UserSlot> user_slots;
    friend bool operator==(const UserFile&, const UserFile&) = default;
};

MsStatus EncodeUserHeader(const UserHeader& header, MsBytes* out);
// The slot text is user text, ":", owner text, each cut to 31 characters.
MsStatus EncodeUserSlot(const UserSlot& slot, MsBytes* out);
// The whole file, the slot count taken from the slots (at most 8).
MsStatus EncodeUserFile(const UserHeader& header, std::span<const UserSlot> slots, MsBytes* out);

// Malformed: a wrong magic number, a user count or slot count outside 0..8.
MsStatus DecodeUserHeader(std::span<const uint8_t> in, UserHeader* header);
// A record whose first byte is 0 is a free slot. The text splits at its first ":"; with
// none, all of it is the user text.
MsStatus DecodeUserSlot(std::span<const uint8_t> in, UserSlot* slot);
MsStatus DecodeUserFile(std::span<const uint8_t> in, UserFile* file);

// The stamp a slot taken under this serial carries: its low 16 bits, or 1 when those
// are 0, since a stamp of 0 marks a free slot.
uint16_t UserStamp(uint32_t serial);

// Whether a slot in use belongs to the program opening with these texts: the texts are
// compared as the slot holds them (cut to 31 characters, joined by ":"), so a ":" inside
// a user text does not hide the program's own slot from it.
bool UserSlotMatches(const UserSlot& slot, std::string_view user_text, std::string_view owner_text);

// "Mar  4 2005": English month abbreviation, the day padded with a space to two
// characters, the four-digit year. Empty for an invalid date.
std::string BuildDateText(const MsDate& date);

}  // namespace metastock
