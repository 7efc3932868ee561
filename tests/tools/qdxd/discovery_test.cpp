// qdxd answers service discovery on the multicast group. Multicast needs a route: the
// test runs itself again inside a network namespace of its own where the loopback
// interface carries the group, so it touches nothing of the machine's network.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "qdx/wire/service_discovery.h"
#include "tests/support/qdxd_process.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr char kInsideNamespace[] = "VORN_DISCOVERY_NAMESPACE";

bool InsideNamespace() { return std::getenv(kInsideNamespace) != nullptr; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The discovery tests below, run by the test program itself in a new network namespace.
TEST(QdxdDiscovery, TheNamespacedTestsPass) {
    if (InsideNamespace()) GTEST_SKIP() << "already inside the namespace";
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/sbin/ip", X_OK) != 0)
        GTEST_SKIP() << "a network namespace needs root, unshare and ip; multicast on this machine's own "
                        "network is not touched";
    // Where the machine forbids new namespaces (a container without the right), the
    // route cannot be had without touching the machine's own network.
    constexpr char kRoute[] = "ip link set lo up && ip link set lo multicast on && ip route add 239.0.0.0/8 dev lo";
    if (std::system((std::string("unshare -n sh -c '") + kRoute + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no network namespace with a multicast route on loopback can be made here";
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    vorn_test::TempFolder dir;
    const std::string out = dir / "inner.txt";
    const std::string command = std::string("env ") + kInsideNamespace +
                                "=1 unshare -n sh -c '" + kRoute + " && exec \"$0\" --gtest_filter=QdxdDiscoveryInside.*' " +
                                self + " > " + out + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadAll(out);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

class QdxdDiscoveryInside : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InsideNamespace()) GTEST_SKIP() << "runs inside its own network namespace (QdxdDiscovery)";
    }
    vorn_test::TempFolder dir;
};

TEST_F(QdxdDiscoveryInside, NoServerMeansNoAnswerAfterTheWait) {
    std::vector<QDXFoundService> found;
    EXPECT_EQ(qdx_list_services("ANY", found, 60), 0);
    EXPECT_TRUE(found.empty());
}

TEST_F(QdxdDiscoveryInside, EachServerAnswersWithItsPort) {
    vorn_test::QdxdProcess first, second;
    ASSERT_TRUE(first.Start({"--log", dir / "first.log"})) << first.error();
    ASSERT_TRUE(second.Start({"--log", dir / "second.log"})) << second.error();
    std::vector<QDXFoundService> found;
    // Answers on loopback come at once; the wait is only an upper bound.
    ASSERT_EQ(qdx_list_services("ANY", found, 2000), 2) << ReadAll(dir / "first.log");
    std::vector<uint16_t> ports = {found[0].Port, found[1].Port};
    std::sort(ports.begin(), ports.end());
    std::vector<uint16_t> expected = {first.port(), second.port()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ports, expected);
    for (const auto& f : found) {
        EXPECT_EQ(f.Address, "127.0.0.1");
        EXPECT_EQ(f.Name, "QDX");
    }
    // Asked again, the same server answers again: every answer is listed.
    EXPECT_EQ(qdx_list_services("QDX", found, 2000), 2);
    EXPECT_EQ(found.size(), 4u);
}

TEST_F(QdxdDiscoveryInside, AServerToldNotToAnswerStaysSilent) {
    vorn_test::QdxdProcess silent;
    ASSERT_TRUE(silent.Start({"--no-discovery", "--log", dir / "silent.log"})) << silent.error();
    std::vector<QDXFoundService> found;
    EXPECT_EQ(qdx_list_services("ANY", found, 300), 0);
}

}  // namespace
