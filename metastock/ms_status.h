// The result every MetaStock codec returns: success, or what was wrong with the bytes or
// the values handed in. The texts are fixed strings; nothing is allocated on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace metastock {

// Encoders append to a byte vector; decoders read from a span and never past its end.
using MsBytes = std::vector<uint8_t>;

enum class MsCode : uint8_t {
    kOk,
    kTooShort,    // the bytes end before the record or the counted records do
    kMalformed,   // the bytes are there but cannot be what the layout says
    kOutOfRange,  // a value handed to an encoder does not fit its field
};

class [[nodiscard]] MsStatus {
public:
    MsStatus() = default;

    static MsStatus Ok() { return MsStatus(); }
    static MsStatus TooShort(const char* what) { return MsStatus(MsCode::kTooShort, what); }
    static MsStatus Malformed(const char* what) { return MsStatus(MsCode::kMalformed, what); }
    static MsStatus OutOfRange(const char* what) { return MsStatus(MsCode::kOutOfRange, what); }

    bool ok() const { return code_ == MsCode::kOk; }
    MsCode code() const { return code_; }
    // What was wrong, e.g. "MASTER record"; empty for success.
    const char* what() const { return what_; }
    // "too short: MASTER record", for logs and test failures.
    std::string ToString() const;

private:
    MsStatus(MsCode code, const char* what) : code_(code), what_(what) {}

    MsCode code_ = MsCode::kOk;
    const char* what_ = "";
};

}  // namespace metastock
