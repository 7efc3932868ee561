// The server text "host:port remark": one table of what every reader of it gets.
#include "common/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row per input: Address is the host:port token without the remark. Port is 0 whenever the
// port text is rejected.
struct ServerTextCase {
    const char* text;
    const char* address;
    const char* host;
    const char* remark;
    int port;
    bool has_port;
    bool valid;
};

// Lets gtest name a failing parameter by its quoted input text.
std::ostream& operator<<(std::ostream& out, const ServerTextCase& c) { return out << '"' << c.text << '"'; }

class ParseServerAddressTest : public ::testing::TestWithParam<ServerTextCase> {};

TEST_P(ParseServerAddressTest, SplitsHostPortAndRemark) {
    const ServerTextCase c = GetParam();
    // Rows below show blanks trimmed at both ends and the first blank run ending the address. A
    // port is used only within 1..65535; otherwise Port is 0 and Valid false while HasPort stays
    // true. An empty host with a good port still counts as valid.
    const TServerAddress server = ParseServerAddress(c.text);
    EXPECT_EQ(server.Address, c.address);
    EXPECT_EQ(server.Host, c.host);
    EXPECT_EQ(server.Remark, c.remark);
    EXPECT_EQ(server.Port, c.port);
    EXPECT_EQ(server.HasPort, c.has_port);
    EXPECT_EQ(server.Valid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseServerAddressTest,
    ::testing::Values(
        // text, address, host, remark, port, has port, valid
        ServerTextCase{"10.0.0.5:2190", "10.0.0.5:2190", "10.0.0.5", "", 2190, true, true},
        ServerTextCase{"quotes.example:2189 /L:4 main", "quotes.example:2189", "quotes.example", "/L:4 main", 2189,
                       true, true},
        ServerTextCase{"  host:80   spaced   remark  ", "host:80", "host", "spaced   remark", 80, true, true},
        ServerTextCase{"host:+80", "host:+80", "host", "", 80, true, true},
        ServerTextCase{"host:1", "host:1", "host", "", 1, true, true},
        ServerTextCase{"host:65535", "host:65535", "host", "", 65535, true, true},
        // Out of range or not a number: the host still reads, the port does not.
        ServerTextCase{"host:0", "host:0", "host", "", 0, true, false},
        ServerTextCase{"host:65536", "host:65536", "host", "", 0, true, false},
        ServerTextCase{"host:-1", "host:-1", "host", "", 0, true, false},
        ServerTextCase{"host:99999999999", "host:99999999999", "host", "", 0, true, false},
        ServerTextCase{"host:x1", "host:x1", "host", "", 0, true, false},
        ServerTextCase{"host:", "host:", "host", "", 0, true, false},
        ServerTextCase{"host:21:89", "host:21:89", "host", "", 0, true, false},
        ServerTextCase{"host: 80", "host:", "host", "80", 0, true, false},
        // No port at all.
        ServerTextCase{"host.example", "host.example", "host.example", "", 0, false, false},
        ServerTextCase{"host.example remark:80", "host.example", "host.example", "remark:80", 0, false, false},
        ServerTextCase{":2189", ":2189", "", "", 2189, true, true},
        ServerTextCase{"", "", "", "", 0, false, false},
        ServerTextCase{"   ", "", "", "", 0, false, false}));

TEST(ParseServerAddress, KeepsBytesThatAreNotBlanks) {
    // The length 13 keeps the embedded NUL, which the const char* constructor would stop at; Host
    // must keep it too.
    const std::string text("local\0host:80", 13);
    const TServerAddress server = ParseServerAddress(text);
    EXPECT_EQ(server.Host, std::string("local\0host", 10));
    EXPECT_EQ(server.Port, 80);
}

}  // namespace
