/*
 * Turns a status into text: the codec codes put the kind of fault before what was wrong, and the
 * store's codes return their message as it stands.
 */
#include "metastock/ms_status.h"

namespace metastock {

std::string MsStatus::ToString() const {
    switch (code_) {
    case MsCode::kOk:
        return "ok";
    case MsCode::kTooShort:
        return std::string("too short: ") + what_;
    case MsCode::kMalformed:
        return std::string("malformed: ") + what_;
    case MsCode::kOutOfRange:
        return std::string("out of range: ") + what_;
    case MsCode::kMissing:
    case MsCode::kFileError:
    case MsCode::kRefused:
    case MsCode::kBusy:
        return what_;
    }
    // Reached only when the code holds none of the listed values.
    return what_;
}

}  // namespace metastock
