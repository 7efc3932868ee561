// What the program says about itself: its version as the about and splash windows and
// `vorn --version` show it, and the legal notice beside it. The version comes from one
// place, the build's project version, shown as a.b.d of a.b.c.d.
#pragma once

#include <string>

class TQDXApplication;

inline constexpr const char* kLegalNotice = "Copyright \u00A9 2026 the Vorn developers";
inline constexpr const char* kLegalWarning =
    "Warning: this computer program is protected by copyright law and international treaties. "
    "Unauthorized reproduction or distribution of this program, or any portion of it, may result "
    "in civil and criminal penalties.";

// "version 4.2.4" + line feed + the legal notice: the about window's text.
std::string AboutVersionText(TQDXApplication& app);
// "ver. 4.2.4" + line feed + the legal notice: the splash window's text.
std::string SplashVersionText(TQDXApplication& app);
// "vorn 4.2.4": what `vorn --version` prints.
std::string CommandLineVersionText();
