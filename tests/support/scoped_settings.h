// Process-wide settings a test changes for its own life and puts back at its end: the
// time zone (TZ) and the user's text form for dates, times and numbers.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "kiv/format_settings.h"

namespace vorn_test {

// Sets TZ (a POSIX zone text such as "CET-1CEST,M3.5.0,M10.5.0/3") and tells the C
// library; the previous zone, or none, comes back at the end.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        Set(zone);
    }
    ~ScopedZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

    // Another zone within the same scope.
    void Set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// Puts a known user form in place and the previous one back at the end.
class ScopedUserForm {
public:
    explicit ScopedUserForm(const kiv::TFormatSettings& form) : previous_(kiv::UserFormatSettings()) {
        kiv::SetUserFormatSettings(form);
    }
    ~ScopedUserForm() { kiv::SetUserFormatSettings(previous_); }
    ScopedUserForm(const ScopedUserForm&) = delete;
    ScopedUserForm& operator=(const ScopedUserForm&) = delete;

private:
    kiv::TFormatSettings previous_;
};

}  // namespace vorn_test
