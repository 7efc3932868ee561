// The growable writer that packets are built in. Values are appended at the cursor in the
// packet encodings, multi-byte values in the writer's byte order:
//
//   byte         1 byte
//   int16        2 bytes, signed
//   int32        4 bytes, signed
//   int64        8 bytes (little-endian: low word first; big-endian: all 8 reversed)
//   double       IEEE 754 binary64, 8 bytes, laid out as int64
//   string       the bytes of the text and one NUL; an absent text is a single NUL
//   blob         int16 length N, then N bytes
//   wide string  UTF-16 code units and one NUL unit
//
// The data block is allocated with malloc. Once detached it belongs to the caller, who
// frees it with free(); the writer then refuses to write.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The order of multi-byte fields; the value is the packet's Flags bit 0x01.
enum qdx_byte_order : uint8_t {
    QDX_BIG_ENDIAN = 0,
    QDX_LITTLE_ENDIAN = 1,
};

// Builders write in the order of the machine they run on.
inline constexpr qdx_byte_order QDX_HOST_ORDER =
    std::endian::native == std::endian::little ? QDX_LITTLE_ENDIAN : QDX_BIG_ENDIAN;

inline constexpr int QDX_BUFFER_INITIAL_CAPACITY = 128;
inline constexpr uint32_t QDX_BUFFER_DETACHED = 0x08;
// The largest blob the int16 length field can announce.
inline constexpr int QDX_BLOB_MAX = 32767;

struct qdx_buffer {
    int capacity;  // bytes allocated
    uint32_t state;
    qdx_byte_order order;
    uint8_t* data;
    uint8_t* cursor;  // where the next value goes
    uint8_t* end;     // end of the data written so far; size = end - data
};

// An empty writer with a block of 128 bytes; null when memory runs out.
qdx_buffer* qdx_buffer_create(qdx_byte_order order);

// Makes room for n more bytes: when size + n reaches the capacity the block grows by 128
// bytes if n <= 128, else by n + 64. False when n is negative, memory runs out or the
// block has been detached.
bool qdx_buffer_ensure(qdx_buffer* buffer, int n);

// Moves the cursor: origin 0 counts from the start, 1 from the cursor, 2 back from the end
// of the data written. A target beyond the end is refused unless extend is set, in which
// case the data is lengthened to the target with zero bytes. Returns the new position, or
// -1 (cursor unchanged) for a target before the start, an unknown origin, a refused or
// failed extension, or a detached block. Moving back does not shorten the data: what
// lies beyond the cursor stays and is overwritten only as far as new values reach.
int qdx_buffer_seek(qdx_buffer* buffer, int position, int origin, bool extend);

// Each put returns false, writing nothing, when the block cannot grow or is detached.
bool qdx_buffer_put_byte(qdx_buffer* buffer, uint8_t value);
bool qdx_buffer_put_int16(qdx_buffer* buffer, int16_t value);
bool qdx_buffer_put_int32(qdx_buffer* buffer, int32_t value);
bool qdx_buffer_put_int64(qdx_buffer* buffer, int64_t value);
bool qdx_buffer_put_double(qdx_buffer* buffer, double value);
bool qdx_buffer_put_string(qdx_buffer* buffer, const char* text);
// Also refuses a length above QDX_BLOB_MAX, a negative length, and null bytes with a
// length above 0.
bool qdx_buffer_put_blob(qdx_buffer* buffer, const void* bytes, int length);
bool qdx_buffer_put_wide_string(qdx_buffer* buffer, const char16_t* text);

// Bytes written; stays readable after detaching. 0 for a null writer.
int qdx_buffer_size(const qdx_buffer* buffer);

// Hands the block to the caller (free it with free()); null when already detached.
uint8_t* qdx_buffer_detach(qdx_buffer* buffer);

// Frees the block unless it was detached, then the writer.
void qdx_buffer_destroy(qdx_buffer* buffer);
