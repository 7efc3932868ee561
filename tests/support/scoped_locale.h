// A default locale for the life of a test (dates shown and read in its format), the
// previous one back afterwards.
#pragma once

#include <QLocale>

namespace vorn_test {

class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale previous_;
};

}  // namespace vorn_test
