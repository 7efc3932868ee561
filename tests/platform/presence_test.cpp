// Presence of windows between processes: real local sockets, real second programs (this
// test program started with "--hold"), a private socket folder per test.
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/presence.h"
#include "tests/support/temp_folder.h"
#include "tests/support/event_wait.h"

namespace {

// Every wait on a child process or an event uses this one limit.
constexpr int kWaitMs = vorn_test::kEventWaitMs;
using vorn_test::WaitFor;

// This test program holding a window class in a process of its own.
class Holder {
public:
    // Starts this test program again with "--hold" and the class name. start does not wait, so
    // callers read the first line to learn whether the child holds the class or was refused.
    explicit Holder(const std::string& window_class) {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({"--hold", QString::fromStdString(window_class)});
        process_.start();
    }
    ~Holder() { Stop(); }

    // The next line the holder prints ("" when it printed nothing in time).
    std::string NextLine() {
        // Waits until a whole line is buffered. If the process has ended or no data arrives in
        // time, any partial text left is returned instead, which is "" when nothing came.
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kWaitMs)) {
                if (!process_.canReadLine()) return process_.readAll().trimmed().toStdString();
            }
        }
        return process_.readLine().trimmed().toStdString();
    }
    // The exit code once it has ended by itself; -1 when it did not end in time.
    int WaitExit() {
        // Only a process that ends by itself within the limit gives its exit code.
        if (!process_.waitForFinished(kWaitMs)) return -1;
        return process_.exitCode();
    }
    // SIGKILL gives the holder no chance to clean up, so its socket file stays behind for the
    // takeover test.
    void Kill() {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(kWaitMs);
    }
    // A process that has already ended is left alone, so Stop after WaitExit or Kill does nothing.
    // Otherwise terminate is tried first, and kill only if that fails within the limit.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

private:
    QProcess process_;
};

// Each test gets its own socket folder through VORN_PRESENCE_DIR. Child processes inherit the
// variable, so this process and its holders find the same sockets.
class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("VORN_PRESENCE_DIR", folder_.Path().c_str(), 1); }
    void TearDown() override { unsetenv("VORN_PRESENCE_DIR"); }

    vorn_test::TempFolder folder_;
};

TEST_F(PresenceTest, TheSocketIsPerUserAndPerClassInsideThePresenceFolder) {
    const std::string path = platform::PresenceSocketPath("TVornWnd");
    // The path is the folder, "vorn-", the user id, "-" and the class name, so different users and
    // different classes get different sockets.
    EXPECT_EQ(path, folder_.Path() + "/vorn-" + std::to_string(::getuid()) + "-TVornWnd");
    EXPECT_NE(platform::PresenceSocketPath("TAppBuilder"), path);
}

TEST_F(PresenceTest, AClassExistsExactlyWhileItIsHeld) {
    EXPECT_FALSE(platform::WindowExists("TVornWnd"));
    platform::TPresence presence;
    ASSERT_TRUE(presence.Hold("TVornWnd"));
    EXPECT_TRUE(presence.Holding());
    EXPECT_TRUE(platform::WindowExists("TVornWnd"));
    EXPECT_FALSE(platform::WindowExists("TAppBuilder"));

    // Only the holder's user may connect.
    struct stat info {};
    ASSERT_EQ(::stat(platform::PresenceSocketPath("TVornWnd").c_str(), &info), 0);
    // The group and other permission bits must all be zero.
    EXPECT_EQ(info.st_mode & 077, 0u);

    presence.Release();
    EXPECT_FALSE(presence.Holding());
    EXPECT_FALSE(platform::WindowExists("TVornWnd"));
}

TEST_F(PresenceTest, AnotherProgramCannotHoldAClassThatIsHeld) {
    platform::TPresence presence;
    ASSERT_TRUE(presence.Hold("TVornWnd"));
    Holder second("TVornWnd");
    // The child prints "refused" and exits with code 1 while this process holds the class.
    EXPECT_EQ(second.NextLine(), "refused");
    EXPECT_EQ(second.WaitExit(), 1);
    // The refusal took nothing away from the holder.
    EXPECT_TRUE(platform::WindowExists("TVornWnd"));
}

TEST_F(PresenceTest, MessagesReachTheHolderInOrderAndCloseEndsIt) {
    Holder holder("TVornWnd");
    ASSERT_EQ(holder.NextLine(), "holding");
    EXPECT_TRUE(platform::WindowExists("TVornWnd"));
    platform::TPresence mine;
    // The child already holds the class, so this process cannot take it until the child ends.
    EXPECT_FALSE(mine.Hold("TVornWnd"));

    // Each message is awaited before the next is sent, which checks both that it arrives and the
    // order of arrival.
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgDisableAutoClose));
    EXPECT_EQ(holder.NextLine(), "message VornDisableAutoClose");
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgClose));
    EXPECT_EQ(holder.NextLine(), "message close");
    EXPECT_EQ(holder.WaitExit(), 0);

    // A holder that ended in order leaves the class free.
    EXPECT_FALSE(platform::WindowExists("TVornWnd"));
    // Hold succeeds once the child has left, so the class is free again.
    EXPECT_TRUE(mine.Hold("TVornWnd"));
}

TEST_F(PresenceTest, AWaitForAClassToGoEndsWhenItsHolderHasEndedOrAtItsLimit) {
    // With no holder the wait succeeds even with a zero limit; with a live holder, a 50 ms wait
    // returns false.
    EXPECT_TRUE(platform::WaitForWindowGone("TVornWnd", 0));
    Holder holder("TVornWnd");
    ASSERT_EQ(holder.NextLine(), "holding");
    EXPECT_FALSE(platform::WaitForWindowGone("TVornWnd", 50));
    // The wait took nothing away from the holder, which still hears its messages.
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgClose));
    EXPECT_EQ(holder.NextLine(), "message close");
    EXPECT_TRUE(platform::WaitForWindowGone("TVornWnd", kWaitMs));
    EXPECT_EQ(holder.WaitExit(), 0);
}

// A socket file left by a killed holder answers nobody. It counts as no window, sending to it
// fails, and a new Hold takes its path over.
TEST_F(PresenceTest, ASocketLeftByAProgramThatDiedIsTakenOver) {
    Holder holder("TVornWnd");
    ASSERT_EQ(holder.NextLine(), "holding");
    holder.Kill();
    // The socket file is still there, but nobody answers on it.
    EXPECT_EQ(::access(platform::PresenceSocketPath("TVornWnd").c_str(), F_OK), 0);
    EXPECT_FALSE(platform::WindowExists("TVornWnd"));
    EXPECT_FALSE(platform::SendMessage("TVornWnd", platform::kMsgClose));

    platform::TPresence presence;
    ASSERT_TRUE(presence.Hold("TVornWnd"));
    EXPECT_TRUE(platform::WindowExists("TVornWnd"));
}

TEST_F(PresenceTest, AMessageToNobodyOrThatIsNoSingleLineIsNotSent) {
    EXPECT_FALSE(platform::SendMessage("TVornWnd", platform::kMsgClose));

    platform::TPresence presence;
    ASSERT_TRUE(presence.Hold("TVornWnd"));
    std::vector<QString> received;
    QObject::connect(&presence, &platform::TPresence::MessageReceived,
                     [&](const QString& text) { received.push_back(text); });
    // Two messages are refused at the sender: one with a line break, and one a byte longer than
    // kMaxPresenceMessage. Only the valid message may arrive, so received must hold exactly one
    // entry.
    EXPECT_FALSE(platform::SendMessage("TVornWnd", "close\nclose"));
    EXPECT_FALSE(platform::SendMessage("TVornWnd", std::string(platform::kMaxPresenceMessage + 1, 'x')));
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgDisableAutoClose));
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<QString>{"VornDisableAutoClose"});
}

// A raw socket writes four times the message limit with no line end. The holder must drop that
// connection, seen here as the socket becoming unconnected, and still accept a proper message
// afterwards.
TEST_F(PresenceTest, ASenderThatFloodsTheHolderIsCutOffAndOthersAreStillHeard) {
    platform::TPresence presence;
    ASSERT_TRUE(presence.Hold("TVornWnd"));
    std::vector<QString> received;
    QObject::connect(&presence, &platform::TPresence::MessageReceived,
                     [&](const QString& text) { received.push_back(text); });

    QLocalSocket flood;
    flood.connectToServer(QString::fromStdString(platform::PresenceSocketPath("TVornWnd")));
    ASSERT_TRUE(flood.waitForConnected(kWaitMs));
    const QByteArray endless(platform::kMaxPresenceMessage * 4, 'x');
    flood.write(endless);
    ASSERT_TRUE(flood.waitForBytesWritten(kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }));

    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgClose));
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<QString>{"close"});
}

}  // namespace
