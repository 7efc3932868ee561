// The window tests drive real widgets on the offscreen platform, with an event loop for
// the session, its timers and queued calls. The program under test is also started as
// a process of its own (tests/windows/desktop_process_test.cpp); it inherits the
// platform.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
