// The 12-byte header at the start of every QDX packet, the opcodes and the error codes.
// A packet in memory is one malloc'ed block: the header followed by the body, in the
// byte order its Flags bit 0x01 names.
#pragma once

#include <cstdint>
#include <cstring>

#include "qdx/wire/buffer.h"

// Every packet is at least this many bytes, and its body starts at this offset.
inline constexpr int QDX_HEADER_SIZE = 12;
// Bound for the header's Length, which counts the header as well: 524288 is 512 × 1024 bytes.
inline constexpr int32_t QDX_MAX_PACKET_LENGTH = 524288;

// Flags bits.
inline constexpr uint8_t QDX_FLAG_LITTLE_ENDIAN = 0x01;
inline constexpr uint8_t QDX_FLAG_CONFIRMED = 0x02;

// Header offsets.
inline constexpr int QDX_OFS_FLAGS = 0;
// Flags is byte 0, Opcode byte 1, Seq bytes 2-3, Length bytes 4-7 and Reserved bytes 8-11, which
// together fill exactly QDX_HEADER_SIZE bytes.
inline constexpr int QDX_OFS_OPCODE = 1;
inline constexpr int QDX_OFS_SEQ = 2;
inline constexpr int QDX_OFS_LENGTH = 4;
inline constexpr int QDX_OFS_RESERVED = 8;

// Values run 1 to 28 with no gaps, and kOpcodeNames in packet_names.cpp is indexed by opcode − 1,
// so adding or reordering a value here needs the same change in that table.
enum qdx_opcode : uint8_t {
    QDX_HANDSHAKE = 1,
    QDX_LOGIN = 2,
    QDX_LOGOUT = 3,
    QDX_GETITEMS = 4,
    QDX_ITEMDETAILS = 5,
    QDX_GETTABLES = 6,
    QDX_GETOPTIONS = 7,
    QDX_SAVEOPTIONS = 8,
    QDX_ADDTABLE = 9,
    QDX_DELETETABLE = 10,
    QDX_ADDITEMBYTABLE = 11,
    QDX_ADDITEMBYKEY = 12,
    QDX_DELETEITEMBYTABLE = 13,
    QDX_DELETEITEMBYKEY = 14,
    QDX_UPDATEITEMBYTABLE = 15,
    QDX_UPDATEITEMBYKEY = 16,
    QDX_ADDITEMGROUP = 17,
    QDX_GETKEYS = 18,
    QDX_SETKEYVALUE = 19,
    QDX_GETKEYVALUE = 20,
    QDX_ADDKEY = 21,
    QDX_KEEPALIVE = 22,
    QDX_SERVICE = 23,
    QDX_DELITEMGROUP = 24,
    QDX_UPDATEITEMPART = 25,
    QDX_SETENCRYPTION = 26,
    QDX_DEBUG = 27,
    QDX_PROFILE = 28,
};
// After login the server acknowledges requests with this opcode.
inline constexpr uint8_t QDX_ACKNOWLEDGE = QDX_SETENCRYPTION;

// Protocol codes run 0-28, local faults 128-133 and catch-all codes 253-255; each one fits the
// one-byte Error fields of the answer bodies.
enum qdx_error : int {
    QDXERR_NOERROR = 0,
    QDXERR_INVALIDLOGIN = 1,
    QDXERR_ACCOUNTUNAVAILABLE = 2,
    QDXERR_SERVERNOTAVAILABLE = 3,
    QDXERR_ACCOUNTALREADYINUSE = 4,
    QDXERR_LOGINSDISABLED = 5,
    QDXERR_INVALIDQDXVERSION = 6,
    QDXERR_UNKNOWNCOMMAND = 7,
    QDXERR_INVALIDTABLE = 8,
    QDXERR_INVALIDITEM = 9,
    QDXERR_UNKNOWNKEY = 10,
    QDXERR_INVALIDKEYVALUE = 11,
    QDXERR_TIMEOUT = 12,
    QDXERR_INVALIDSOFTWAREID = 13,
    QDXERR_INVALIDPACKET = 14,
    QDXERR_UNEXPECTEDPACKET = 15,
    QDXERR_ENCRYPTIONINVALID = 16,
    QDXERR_DATABASECONNECTION = 17,
    QDXERR_AUTHENTICATIONFAILED = 18,
    QDXERR_SESSIONLOST = 19,
    QDXERR_SESSIONINUSE = 20,
    QDXERR_INVALIDAPPREQUEST = 21,
    QDXERR_INVALIDPROFILE = 22,
    QDXERR_ACCESSDENIED = 23,
    QDXERR_UNCONFIRMED = 24,
    QDXERR_ACCOUNTLOCKED = 25,
    QDXERR_ACCOUNTCLOSED = 26,
    QDXERR_ACCOUNTUNCONFIRMED = 27,
    QDXERR_CONNLIMITEXCEEDED = 28,
    QDXERR_LOWMEMORY = 128,
    QDXERR_THREADCREATEFAILED = 129,
    QDXERR_INVALIDSOCKOPT = 130,
    QDXERR_INVALIDSOCKET = 131,
    QDXERR_QUEUEISFULL = 132,
    QDXERR_NOTINITIALIZED = 133,
    QDXERR_UNKNOWNERROR = 253,
    QDXERR_INVALIDFORMAT = 254,
    QDXERR_INTERNAL = 255,
};

// The header as numbers, whatever byte order the packet carries.
struct QDXPacketHeader {
    // Bit 0x01 selects little-endian for Seq, Length and Reserved.
    uint8_t Flags = 0;
    uint8_t Opcode = 0;
    // Signed here but sent as its 16-bit pattern, so -1 goes out as 0xFFFF and reads back as -1.
    int16_t Seq = 0;
    int32_t Length = 0;
    int32_t Reserved = 0;
};

// Looks only at byte 0, so it can be used before the rest of the header is read; Flags with bit 0
// clear means big-endian.
inline qdx_byte_order qdx_packet_order(const uint8_t* packet) {
    return (packet[QDX_OFS_FLAGS] & QDX_FLAG_LITTLE_ENDIAN) ? QDX_LITTLE_ENDIAN : QDX_BIG_ENDIAN;
}

// For example, the bytes 0x34 0x12 read as 0x1234 little-endian and as 0x3412 big-endian.
inline uint16_t qdx_get_u16(const uint8_t* p, qdx_byte_order order) {
    return order == QDX_LITTLE_ENDIAN ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Each byte is widened to uint32_t before the shift, so a byte of 0x80 or more shifted by 24 stays
// out of signed int.
inline uint32_t qdx_get_u32(const uint8_t* p, qdx_byte_order order) {
    return order == QDX_LITTLE_ENDIAN
               ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24))
               : ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// Exact inverse of qdx_get_u16 for the same order.
inline void qdx_set_u16(uint8_t* p, uint16_t v, qdx_byte_order order) {
    if (order == QDX_LITTLE_ENDIAN) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
}

inline void qdx_set_u32(uint8_t* p, uint32_t v, qdx_byte_order order) {
    for (int i = 0; i < 4; ++i) {
        // Picks which bits land in byte i: for v = 0x11223344, big-endian writes 11 22 33 44 and
        // little-endian writes 44 33 22 11.
        const int shift = order == QDX_LITTLE_ENDIAN ? 8 * i : 8 * (3 - i);
        p[i] = uint8_t(v >> shift);
    }
}

// Reads the 12 header bytes (the caller guarantees them).
inline QDXPacketHeader qdx_read_header(const uint8_t* packet) {
    // The byte order comes from the packet's own Flags byte, so a little-endian and a big-endian
    // packet can use the same reader.
    const qdx_byte_order order = qdx_packet_order(packet);
    QDXPacketHeader h;
    h.Flags = packet[QDX_OFS_FLAGS];
    h.Opcode = packet[QDX_OFS_OPCODE];
    h.Seq = static_cast<int16_t>(qdx_get_u16(packet + QDX_OFS_SEQ, order));
    // A Length with its top bit set reads as a negative number here, and this function does not
    // check it.
    h.Length = static_cast<int32_t>(qdx_get_u32(packet + QDX_OFS_LENGTH, order));
    h.Reserved = static_cast<int32_t>(qdx_get_u32(packet + QDX_OFS_RESERVED, order));
    return h;
}

// Writes the header in the byte order its Flags name.
inline void qdx_write_header(uint8_t* packet, const QDXPacketHeader& h) {
    // Flags has to be stored first, because qdx_packet_order then reads it back from the buffer to
    // choose the byte order for the remaining fields.
    packet[QDX_OFS_FLAGS] = h.Flags;
    packet[QDX_OFS_OPCODE] = h.Opcode;
    const qdx_byte_order order = qdx_packet_order(packet);
    qdx_set_u16(packet + QDX_OFS_SEQ, static_cast<uint16_t>(h.Seq), order);
    qdx_set_u32(packet + QDX_OFS_LENGTH, static_cast<uint32_t>(h.Length), order);
    qdx_set_u32(packet + QDX_OFS_RESERVED, static_cast<uint32_t>(h.Reserved), order);
}

// Decodes the whole header to get this one field, so all 12 bytes must be present.
inline int32_t qdx_packet_length(const uint8_t* packet) { return qdx_read_header(packet).Length; }
// A single byte, so no byte order is involved.
inline uint8_t qdx_packet_opcode(const uint8_t* packet) { return packet[QDX_OFS_OPCODE]; }
