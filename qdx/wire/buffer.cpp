/*
 * Implements the packet writer declared in buffer.h as one malloc'd block with a cursor and an end
 * mark. Every put first calls qdx_buffer_ensure and then copies bytes at the cursor, pushing the
 * end out only when the cursor passes it. The detached bit in state is the single switch that
 * stops writing: ensure, seek and detach test it through writable, and destroy then leaves the
 * block to whoever took it.
 */
#include "qdx/wire/buffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Growth steps for qdx_buffer_ensure: a request of up to 128 bytes grows the block by a fixed 128,
// and a larger one grows it by the request plus 64 spare bytes.
constexpr int kSmallGrowth = 128;
constexpr int kLargeExtra = 64;

// Null and detached writers both count as not writable, so every entry point that checks this
// fails without touching a block the caller now owns.
bool writable(const qdx_buffer* buffer) {
    return buffer != nullptr && (buffer->state & QDX_BUFFER_DETACHED) == 0;
}

int used_size(const qdx_buffer* buffer) { return static_cast<int>(buffer->end - buffer->data); }
int cursor_offset(const qdx_buffer* buffer) {
    return static_cast<int>(buffer->cursor - buffer->data);
}

// Caller has made room for n bytes.
void write(qdx_buffer* buffer, const void* bytes, size_t n) {
    // Ensure measures room from the end, not the cursor. Because seek and write never leave the
    // cursor past the end, that room also covers the cursor.
    std::memcpy(buffer->cursor, bytes, n);
    buffer->cursor += n;
    // After a seek back the cursor can lie behind the end, so an overwrite in the middle keeps the
    // size. The size grows only when a write runs past the old end.
    buffer->end = std::max(buffer->end, buffer->cursor);
}

// Writes the low `width` bytes of value in the writer's order; caller has made room.
void write_unsigned(qdx_buffer* buffer, uint64_t value, int width) {
    uint8_t bytes[8];
    // Byte i holds bits 8i to 8i+7. Little-endian stores it at index i and big-endian mirrors the
    // index, so 0x0102 with width 2 becomes 02 01 or 01 02.
    for (int i = 0; i < width; ++i) {
        const auto byte = static_cast<uint8_t>(value >> (8 * i));
        bytes[buffer->order == QDX_LITTLE_ENDIAN ? i : width - 1 - i] = byte;
    }
    write(buffer, bytes, static_cast<size_t>(width));
}

bool put_unsigned(qdx_buffer* buffer, uint64_t value, int width) {
    // Room is made before any byte is written, so a failed put leaves data, cursor and end as they
    // were.
    if (!qdx_buffer_ensure(buffer, width)) return false;
    write_unsigned(buffer, value, width);
    return true;
}

}  // namespace

qdx_buffer* qdx_buffer_create(qdx_byte_order order) {
    auto* buffer = static_cast<qdx_buffer*>(std::malloc(sizeof(qdx_buffer)));
    if (buffer == nullptr) return nullptr;
    // If the data block cannot be allocated, the half-built writer is freed and null is returned.
    buffer->data = static_cast<uint8_t*>(std::malloc(QDX_BUFFER_INITIAL_CAPACITY));
    if (buffer->data == nullptr) {
        std::free(buffer);
        return nullptr;
    }
    buffer->capacity = QDX_BUFFER_INITIAL_CAPACITY;
    buffer->state = 0;
    buffer->order = order;
    buffer->cursor = buffer->data;
    buffer->end = buffer->data;
    return buffer;
}

bool qdx_buffer_ensure(qdx_buffer* buffer, int n) {
    if (!writable(buffer) || n < 0) return false;
    const int size = used_size(buffer);
    // The comparison is strict, so size + n exactly equal to the capacity still grows the block.
    // For example, capacity 128, size 100 and n 40 grows by 128 to 256, while n 200 grows by 264
    // to 392.
    if (int64_t{size} + n < buffer->capacity) return true;
    const int64_t growth = n <= kSmallGrowth ? kSmallGrowth : int64_t{n} + kLargeExtra;
    const int64_t grown = buffer->capacity + growth;
    // Capacity is an int, so a block that would pass INT_MAX is refused instead of wrapping.
    if (grown > INT_MAX) return false;
    // The cursor and end are kept as offsets because realloc may move the block; both are rebuilt
    // from the new address below.
    const int cursor = cursor_offset(buffer);
    auto* data = static_cast<uint8_t*>(std::realloc(buffer->data, static_cast<size_t>(grown)));
    // When realloc fails, the old block stays valid and the writer is untouched.
    if (data == nullptr) return false;
    buffer->cursor = data + cursor;
    buffer->end = data + size;
    buffer->data = data;
    buffer->capacity = static_cast<int>(grown);
    return true;
}

int qdx_buffer_seek(qdx_buffer* buffer, int position, int origin, bool extend) {
    if (!writable(buffer)) return -1;
    const int size = used_size(buffer);
    int64_t target = 0;
    switch (origin) {
    // With 20 bytes written and the cursor at 8: origin 0 with position 5 gives 5, origin 1 with
    // -3 gives 5, and origin 2 with 4 gives 16. The sums are done in int64 so they cannot overflow
    // before the range check.
    case 0: target = position; break;
    case 1: target = int64_t{cursor_offset(buffer)} + position; break;
    case 2: target = int64_t{size} - position; break;
    default: return -1;
    }
    if (target < 0 || target > INT_MAX) return -1;
    if (target > size) {
        const int missing = static_cast<int>(target - size);
        if (!extend || !qdx_buffer_ensure(buffer, missing)) return -1;
        // The gap between the old end and the target is zero-filled; Packet reserves its blank
        // header this way.
        std::memset(buffer->end, 0, static_cast<size_t>(missing));
        buffer->end += missing;
    }
    buffer->cursor = buffer->data + target;
    return static_cast<int>(target);
}

bool qdx_buffer_put_byte(qdx_buffer* buffer, uint8_t value) {
    return put_unsigned(buffer, value, 1);
}

bool qdx_buffer_put_int16(qdx_buffer* buffer, int16_t value) {
    return put_unsigned(buffer, static_cast<uint16_t>(value), 2);
}

bool qdx_buffer_put_int32(qdx_buffer* buffer, int32_t value) {
    return put_unsigned(buffer, static_cast<uint32_t>(value), 4);
}

bool qdx_buffer_put_int64(qdx_buffer* buffer, int64_t value) {
    return put_unsigned(buffer, static_cast<uint64_t>(value), 8);
}

bool qdx_buffer_put_double(qdx_buffer* buffer, double value) {
    return put_unsigned(buffer, std::bit_cast<uint64_t>(value), 8);
}

bool qdx_buffer_put_string(qdx_buffer* buffer, const char* text) {
    // A null text is written as an empty string, a single NUL byte.
    if (text == nullptr) return qdx_buffer_put_byte(buffer, 0);
    const size_t length = std::strlen(text) + 1;  // with its NUL
    // The length counts the NUL, so "ab" takes 3 bytes. A text too long for an int is refused
    // before the cast.
    if (length > INT_MAX || !qdx_buffer_ensure(buffer, static_cast<int>(length))) return false;
    write(buffer, text, length);
    return true;
}

bool qdx_buffer_put_blob(qdx_buffer* buffer, const void* bytes, int length) {
    // A longer blob would announce a wrong length and the reader would lose its place.
    if (length < 0 || length > QDX_BLOB_MAX || (bytes == nullptr && length > 0)) return false;
    if (!qdx_buffer_ensure(buffer, 2 + length)) return false;
    // The length prefix goes through write_unsigned, so it follows the writer's byte order like
    // any int16.
    write_unsigned(buffer, static_cast<uint16_t>(length), 2);
    if (length > 0) write(buffer, bytes, static_cast<size_t>(length));
    return true;
}

bool qdx_buffer_put_wide_string(qdx_buffer* buffer, const char16_t* text) {
    size_t units = 0;
    if (text != nullptr)
        while (text[units] != 0) ++units;
    // Keeping units below INT_MAX / 2 keeps 2 * (units + 1) within an int. A null text writes only
    // the terminating zero unit.
    if (units >= INT_MAX / 2 || !qdx_buffer_ensure(buffer, static_cast<int>(2 * (units + 1))))
        return false;
    for (size_t i = 0; i < units; ++i) write_unsigned(buffer, text[i], 2);
    write_unsigned(buffer, 0, 2);
    return true;
}

int qdx_buffer_size(const qdx_buffer* buffer) {
    return buffer != nullptr ? used_size(buffer) : 0;
}

uint8_t* qdx_buffer_detach(qdx_buffer* buffer) {
    if (!writable(buffer)) return nullptr;
    // Only the flag changes, so data and end stay and qdx_buffer_size still reports the length.
    // Every later ensure, seek, put and detach fails.
    buffer->state |= QDX_BUFFER_DETACHED;
    return buffer->data;
}

void qdx_buffer_destroy(qdx_buffer* buffer) {
    if (buffer == nullptr) return;
    // A detached block belongs to the caller, so in that case only the writer struct is freed.
    if ((buffer->state & QDX_BUFFER_DETACHED) == 0) std::free(buffer->data);
    std::free(buffer);
}
