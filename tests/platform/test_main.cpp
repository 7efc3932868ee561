// The presence tests need an event loop, and a second program to hold a window class:
// this test program run with "--hold <class>" is that program. It prints "holding" or
// "refused", then "message <text>" for every message, and ends on "close".
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/presence.h"

namespace {

int Hold(int argc, char** argv, const char* window_class) {
    QCoreApplication app(argc, argv);
    platform::TPresence presence;
    if (!presence.Hold(window_class)) {
        std::printf("refused\n");
        std::fflush(stdout);
        return 1;
    }
    QObject::connect(&presence, &platform::TPresence::MessageReceived, &app, [&app](const QString& text) {
        std::printf("message %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        if (text == platform::kMsgClose) app.quit();
    });
    std::printf("holding\n");
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return Hold(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
