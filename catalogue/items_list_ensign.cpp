// "Obtain values from Ensign" of the options: the settings of the Ensign outlet read from
// Ensign's own registry values and its "Ensign.ini".
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>

#include "catalogue/items_list.h"
#include "settings/reg.h"

namespace {

// Returns a view into the caller's text, so it is valid only while that text lives.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Compares byte by byte with tolower; strings of different lengths never match.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The number of key in section of an ini file; fallback when it is not there.
double IniNumber(const std::string& path, std::string_view section, std::string_view key, double fallback) {
    // A missing file ends the loop at once and gives the fallback.
    std::ifstream file(path);
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        const std::string_view text = Trimmed(line);
        if (!text.empty() && text.front() == '[') {
            // Every header line decides inside anew: "[Form]" enters the section, while "[Form" or
            // "[Other]" leaves it.
            inside = text.back() == ']' && SameIgnoringCase(Trimmed(text.substr(1, text.size() - 2)), section);
            continue;
        }
        const size_t equals = text.find('=');
        if (!inside || equals == std::string_view::npos || !SameIgnoringCase(Trimmed(text.substr(0, equals)), key))
            continue;
        try {
            // The first matching key decides. stod reads a leading number, so "5000 kb" gives
            // 5000, while "abc" throws and gives the fallback without looking further.
            return std::stod(std::string(Trimmed(text.substr(equals + 1))));
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

}  // namespace

void TFrmItemsList::BtnObtainEnsignClick() {
    using settings::HKEY_CURRENT_USER;
    EdtEnsignPath = settings::RegReadString(HKEY_CURRENT_USER, "\\Ensign Software\\P", "Path");
    int32_t offset = settings::RegReadInteger(HKEY_CURRENT_USER, "\\SOFTWARE\\Equis\\Realtime Server 1.2", "OffsetVendorHours");
    // The older key is read only when the newer one gives 0.
    if (offset == 0)
        offset = settings::RegReadInteger(HKEY_CURRENT_USER, "\\SOFTWARE\\Equis\\Realtime Server 1.0", "OffsetVendorHours");
    // Zero counts as no value, so EdtDRTAdj keeps its current setting.
    if (offset != 0) EdtDRTAdj = offset;
    std::string ini = EdtEnsignPath;
    if (!ini.empty() && ini.back() != '/') ini += '/';
    // With no Ensign path the ini file is not read, and 5000 is used.
    EdtEnsnFileFize = ini.empty() ? 5000 : IniNumber(ini + "Inifile/Ensign.ini", "Form", "TickFileSize", 5000);
    EdtPeriodChange();  // Modified
}
