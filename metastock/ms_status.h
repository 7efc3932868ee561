// The result every MetaStock codec and every store operation returns: success, or what
// went wrong with a code and a message. Codecs say what was wrong with the bytes or the
// values handed in; store operations carry the text the user sees ("Error opening
// master", ...), so a caller reports the failure it got and never a process-wide text
// left by an earlier one. The texts are fixed strings; nothing is allocated on failure.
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
    kOutOfRange,  // a value handed to an encoder or the store does not fit its field
    kMissing,     // the folder has no MASTER or no EMASTER: it is no MetaStock folder yet
    kFileError,   // one of the folder's files cannot be opened, read or written
    kRefused,     // the store will not do it: the symbol is taken, the folder is full, ...
    kBusy,        // another program held a lock the store needed past the wait limit
};

class [[nodiscard]] MsStatus {
public:
    MsStatus() = default;

    static MsStatus Ok() { return MsStatus(); }
    static MsStatus TooShort(const char* what) { return MsStatus(MsCode::kTooShort, what); }
    static MsStatus Malformed(const char* what) { return MsStatus(MsCode::kMalformed, what); }
    static MsStatus OutOfRange(const char* what) { return MsStatus(MsCode::kOutOfRange, what); }
    static MsStatus Missing(const char* text) { return MsStatus(MsCode::kMissing, text); }
    static MsStatus FileError(const char* text) { return MsStatus(MsCode::kFileError, text); }
    static MsStatus Refused(const char* text) { return MsStatus(MsCode::kRefused, text); }
    static MsStatus Busy(const char* text) { return MsStatus(MsCode::kBusy, text); }

    bool ok() const { return code_ == MsCode::kOk; }
    MsCode code() const { return code_; }
    // What was wrong, e.g. "MASTER record", or the store's whole message, e.g. "Error
    // opening master"; empty for success.
    const char* what() const { return what_; }
    // "too short: MASTER record" for the codecs, the message itself for the store's
    // codes ("Error opening master"); for logs, users and test failures.
    std::string ToString() const;

private:
    MsStatus(MsCode code, const char* what) : code_(code), what_(what) {}

    MsCode code_ = MsCode::kOk;
    const char* what_ = "";
};

}  // namespace metastock
