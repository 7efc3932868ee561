/*
 * Tests the lookup tables that turn opcode numbers and error codes into text. Opcodes 1 to 28 map
 * to names in table order, and every other number gives "UNKNOWN". Each error code gives three
 * things, checked row by row: a name, a message and whether a dialog is shown. Codes the table
 * does not list fall back to QDXERR_UNKNOWN with an "Unhandled error: N" message. Codes from 10001
 * up are treated as socket errors and get their own message and the dialog mark.
 */
#include "qdx/wire/packet_names.h"

#include <gtest/gtest.h>

#include <string>

#include "qdx/wire/packet_header.h"

namespace {

// Opcodes start at 1, so opcode n is checked against names[n - 1].
TEST(OpcodeNames, EveryOpcodeOfTheTable) {
    const char* const names[] = {
        "QDX_HANDSHAKE",       "QDX_LOGIN",           "QDX_LOGOUT",
        "QDX_GETITEMS",        "QDX_ITEMDETAILS",     "QDX_GETTABLES",
        "QDX_GETOPTIONS",      "QDX_SAVEOPTIONS",     "QDX_ADDTABLE",
        "QDX_DELETETABLE",     "QDX_ADDITEMBYTABLE",  "QDX_ADDITEMBYKEY",
        "QDX_DELETEITEMBYTABLE", "QDX_DELETEITEMBYKEY", "QDX_UPDATEITEMBYTABLE",
        "QDX_UPDATEITEMBYKEY", "QDX_ADDITEMGROUP",    "QDX_GETKEYS",
        "QDX_SETKEYVALUE",     "QDX_GETKEYVALUE",     "QDX_ADDKEY",
        "QDX_KEEPALIVE",       "QDX_SERVICE",         "QDX_DELITEMGROUP",
        "QDX_UPDATEITEMPART",  "QDX_SETENCRYPTION",   "QDX_DEBUG",
        "QDX_PROFILE",
    };
    for (int opcode = 1; opcode <= 28; ++opcode)
        EXPECT_STREQ(qdx_opcode_name(opcode), names[opcode - 1]) << opcode;
    EXPECT_STREQ(qdx_opcode_name(QDX_PROFILE), "QDX_PROFILE");
    // QDX_ACKNOWLEDGE is expected to read as QDX_SETENCRYPTION, so the two cannot be told apart by
    // name.
    EXPECT_STREQ(qdx_opcode_name(QDX_ACKNOWLEDGE), "QDX_SETENCRYPTION");
}

// Zero, negatives, 29 and values past one byte all fall outside 1 to 28 and must give "UNKNOWN".
TEST(OpcodeNames, OthersAreUnknown) {
    for (int opcode : {0, 29, -1, 255, 256, 1 << 20})
        EXPECT_STREQ(qdx_opcode_name(opcode), "UNKNOWN");
}

// One expected lookup: the code, its name, its message, and whether it shows a dialog.
struct ErrorRow {
    int code;
    const char* name;
    const char* message;
    bool dialog;
};

// The listed codes are 0 to 28, 128 to 133 and 253 to 255. Among them, only 1, 2, 5, 6 and 131
// show a dialog. The rows after the listed ones probe the gaps and both sides of 10000: 10000 is
// still "Unhandled", while 10001 and 10061 get the socket message and a dialog.
const ErrorRow kTable[] = {
    {0, "QDXERR_NOERROR", "", false},
    {1, "QDXERR_INVALIDLOGIN", "Invalid login name or password.", true},
    {2, "QDXERR_ACCOUNTUNAVAILABLE", "Account unavaliable or locked.", true},
    {3, "QDXERR_SERVERNOTAVAILABLE", "Server not avaliable.", false},
    {4, "QDXERR_ACCOUNTALREADYINUSE", "Account already in use.", false},
    {5, "QDXERR_LOGINSDISABLED", "Logins disabled.", true},
    {6, "QDXERR_INVALIDQDXVERSION", "Invalid software version.", true},
    {7, "QDXERR_UNKNOWNCOMMAND", "Unknown command.", false},
    {8, "QDXERR_INVALIDTABLE", "Invalid table.", false},
    {9, "QDXERR_INVALIDITEM", "Invalid item.", false},
    {10, "QDXERR_UNKNOWNKEY", "Unknown key.", false},
    {11, "QDXERR_INVALIDKEYVALUE", "Invalid key value.", false},
    {12, "QDXERR_TIMEOUT", "Timeout.", false},
    {13, "QDXERR_INVALIDSOFTWAREID", "Invalid software ID.", false},
    {14, "QDXERR_INVALIDPACKET", "Invalid packet.", false},
    {15, "QDXERR_UNEXPECTEDPACKET", "Unexpected packet.", false},
    {16, "QDXERR_ENCRYPTIONINVALID", "Encryption invalid.", false},
    {17, "QDXERR_DATABASECONNECTION", "Database connection error.", false},
    {18, "QDXERR_AUTHENTICATIONFAILED", "Authentication failed.", false},
    {19, "QDXERR_SESSIONLOST", "Session lost.", false},
    {20, "QDXERR_SESSIONINUSE", "Session already in use.", false},
    {21, "QDXERR_INVALIDAPPREQUEST", "Invalid request.", false},
    {22, "QDXERR_INVALIDPROFILE", "Invalid profile.", false},
    {23, "QDXERR_ACCESSDENIED", "Access denied.", false},
    {24, "QDXERR_UNCONFIRMED", "Unconfirmed denied.", false},
    {25, "QDXERR_ACCOUNTLOCKED", "Account locked.", false},
    {26, "QDXERR_ACCOUNTCLOSED", "Account closed.", false},
    {27, "QDXERR_ACCOUNTUNCONFIRMED", "Account unconfirmed.", false},
    {28, "QDXERR_CONNLIMITEXCEEDED", "Connection limit exceeded.", false},
    {128, "QDXERR_LOWMEMORY", "Low memory.", false},
    {129, "QDXERR_THREADCREATEFAILED", "Thread create failed.", false},
    {130, "QDXERR_INVALIDSOCKOPT", "Invalid socket options.", false},
    {131, "QDXERR_INVALIDSOCKET", "Server not running, invalid server name or port number.", true},
    {132, "QDXERR_QUEUEISFULL", "Queue is full.", false},
    {133, "QDXERR_NOTINITIALIZED", "Not initialized.", false},
    {253, "QDXERR_UNKNOWN", "Unknown error.", false},  // the table gives it no name
    {254, "QDXERR_INVALIDFORMAT", "Invalid format.", false},
    {255, "QDXERR_INTERNAL", "Server internal error.", false},
    // Codes the table does not list.
    {29, "QDXERR_UNKNOWN", "Unhandled error: 29", false},
    {127, "QDXERR_UNKNOWN", "Unhandled error: 127", false},
    {134, "QDXERR_UNKNOWN", "Unhandled error: 134", false},
    {-5, "QDXERR_UNKNOWN", "Unhandled error: -5", false},
    {10000, "QDXERR_UNKNOWN", "Unhandled error: 10000", false},
    {10001, "QDXERR_UNKNOWN",
     "Windows socket error 10001. Check server address and TCP/IP settings.", true},
    {10061, "QDXERR_UNKNOWN",
     "Windows socket error 10061. Check server address and TCP/IP settings.", true},
};

class ErrorTable : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ErrorTable, NameMessageAndDialogMark) {
    const ErrorRow& row = GetParam();
    EXPECT_STREQ(qdx_error_name(row.code), row.name);
    EXPECT_EQ(qdx_error_message(row.code), row.message);
    EXPECT_EQ(qdx_error_shows_dialog(row.code), row.dialog);
}

// A '-' is not allowed in a test name, so -5 is named "minus_5".
INSTANTIATE_TEST_SUITE_P(Codes, ErrorTable, ::testing::ValuesIn(kTable), [](const auto& info) {
    const int code = info.param.code;
    return code < 0 ? "minus_" + std::to_string(-code) : "code_" + std::to_string(code);
});

TEST(SocketErrors, ErrnoValuesLandAboveTenThousand) {
    // Shows that the socket code is the errno value plus 10000 (111 becomes 10111). That places
    // even errno 1 at 10001, inside the range that shows a dialog.
    EXPECT_EQ(qdx_socket_error_code(111), 10111);
    EXPECT_EQ(qdx_error_message(qdx_socket_error_code(111)),
              "Windows socket error 10111. Check server address and TCP/IP settings.");
    EXPECT_TRUE(qdx_error_shows_dialog(qdx_socket_error_code(1)));
}

// Checks that the header's constants carry the same numbers as the table rows. QDXERR_UNKNOWNERROR
// must give the message of code 253.
TEST(ErrorTable, HeaderNamesMatchTheTable) {
    EXPECT_STREQ(qdx_error_name(QDXERR_INVALIDSOCKET), "QDXERR_INVALIDSOCKET");
    EXPECT_STREQ(qdx_error_name(QDXERR_UNCONFIRMED), "QDXERR_UNCONFIRMED");
    EXPECT_EQ(qdx_error_message(QDXERR_UNKNOWNERROR), "Unknown error.");
}

}  // namespace
