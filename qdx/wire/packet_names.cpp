/*
 * Maps opcode and error numbers to names, to the message a user sees and to whether that message
 * also goes in an error box. Opcode names come from an array indexed by opcode − 1. Error data
 * come from one table that FindError searches by code for all three error lookups. A code the
 * table does not list falls back by range: above QDX_SOCKET_ERROR_BASE it counts as a socket
 * error, with a generic message and a box; any other code gets "Unhandled error: N" and no box.
 */
#include "qdx/wire/packet_names.h"

#include "qdx/wire/packet_header.h"

namespace {

// Entry i names opcode i + 1, so this order must follow qdx_opcode exactly.
const char* const kOpcodeNames[] = {
    "QDX_HANDSHAKE",         "QDX_LOGIN",           "QDX_LOGOUT",
    "QDX_GETITEMS",          "QDX_ITEMDETAILS",     "QDX_GETTABLES",
    "QDX_GETOPTIONS",        "QDX_SAVEOPTIONS",     "QDX_ADDTABLE",
    "QDX_DELETETABLE",       "QDX_ADDITEMBYTABLE",  "QDX_ADDITEMBYKEY",
    "QDX_DELETEITEMBYTABLE", "QDX_DELETEITEMBYKEY", "QDX_UPDATEITEMBYTABLE",
    "QDX_UPDATEITEMBYKEY",   "QDX_ADDITEMGROUP",    "QDX_GETKEYS",
    "QDX_SETKEYVALUE",       "QDX_GETKEYVALUE",     "QDX_ADDKEY",
    "QDX_KEEPALIVE",         "QDX_SERVICE",         "QDX_DELITEMGROUP",
    "QDX_UPDATEITEMPART",    "QDX_SETENCRYPTION",   "QDX_DEBUG",
    "QDX_PROFILE",
};

struct ErrorEntry {
    int code;
    const char* name;  // null: the table gives none
    const char* message;
    // What qdx_error_shows_dialog returns for this code.
    bool dialog;
};

// The codes have gaps (29-127 and 134-252), so the table is searched rather than indexed. The 253
// row has a null name, so qdx_error_name reports it as "QDXERR_UNKNOWN".
const ErrorEntry kErrors[] = {
    {QDXERR_NOERROR, "QDXERR_NOERROR", "", false},
    {QDXERR_INVALIDLOGIN, "QDXERR_INVALIDLOGIN", "Invalid login name or password.", true},
    {QDXERR_ACCOUNTUNAVAILABLE, "QDXERR_ACCOUNTUNAVAILABLE", "Account unavaliable or locked.",
     true},
    {QDXERR_SERVERNOTAVAILABLE, "QDXERR_SERVERNOTAVAILABLE", "Server not avaliable.", false},
    {QDXERR_ACCOUNTALREADYINUSE, "QDXERR_ACCOUNTALREADYINUSE", "Account already in use.", false},
    {QDXERR_LOGINSDISABLED, "QDXERR_LOGINSDISABLED", "Logins disabled.", true},
    {QDXERR_INVALIDQDXVERSION, "QDXERR_INVALIDQDXVERSION", "Invalid software version.", true},
    {QDXERR_UNKNOWNCOMMAND, "QDXERR_UNKNOWNCOMMAND", "Unknown command.", false},
    {QDXERR_INVALIDTABLE, "QDXERR_INVALIDTABLE", "Invalid table.", false},
    {QDXERR_INVALIDITEM, "QDXERR_INVALIDITEM", "Invalid item.", false},
    {QDXERR_UNKNOWNKEY, "QDXERR_UNKNOWNKEY", "Unknown key.", false},
    {QDXERR_INVALIDKEYVALUE, "QDXERR_INVALIDKEYVALUE", "Invalid key value.", false},
    {QDXERR_TIMEOUT, "QDXERR_TIMEOUT", "Timeout.", false},
    {QDXERR_INVALIDSOFTWAREID, "QDXERR_INVALIDSOFTWAREID", "Invalid software ID.", false},
    {QDXERR_INVALIDPACKET, "QDXERR_INVALIDPACKET", "Invalid packet.", false},
    {QDXERR_UNEXPECTEDPACKET, "QDXERR_UNEXPECTEDPACKET", "Unexpected packet.", false},
    {QDXERR_ENCRYPTIONINVALID, "QDXERR_ENCRYPTIONINVALID", "Encryption invalid.", false},
    {QDXERR_DATABASECONNECTION, "QDXERR_DATABASECONNECTION", "Database connection error.", false},
    {QDXERR_AUTHENTICATIONFAILED, "QDXERR_AUTHENTICATIONFAILED", "Authentication failed.", false},
    {QDXERR_SESSIONLOST, "QDXERR_SESSIONLOST", "Session lost.", false},
    {QDXERR_SESSIONINUSE, "QDXERR_SESSIONINUSE", "Session already in use.", false},
    {QDXERR_INVALIDAPPREQUEST, "QDXERR_INVALIDAPPREQUEST", "Invalid request.", false},
    {QDXERR_INVALIDPROFILE, "QDXERR_INVALIDPROFILE", "Invalid profile.", false},
    {QDXERR_ACCESSDENIED, "QDXERR_ACCESSDENIED", "Access denied.", false},
    {QDXERR_UNCONFIRMED, "QDXERR_UNCONFIRMED", "Unconfirmed denied.", false},
    {QDXERR_ACCOUNTLOCKED, "QDXERR_ACCOUNTLOCKED", "Account locked.", false},
    {QDXERR_ACCOUNTCLOSED, "QDXERR_ACCOUNTCLOSED", "Account closed.", false},
    {QDXERR_ACCOUNTUNCONFIRMED, "QDXERR_ACCOUNTUNCONFIRMED", "Account unconfirmed.", false},
    {QDXERR_CONNLIMITEXCEEDED, "QDXERR_CONNLIMITEXCEEDED", "Connection limit exceeded.", false},
    {QDXERR_LOWMEMORY, "QDXERR_LOWMEMORY", "Low memory.", false},
    {QDXERR_THREADCREATEFAILED, "QDXERR_THREADCREATEFAILED", "Thread create failed.", false},
    {QDXERR_INVALIDSOCKOPT, "QDXERR_INVALIDSOCKOPT", "Invalid socket options.", false},
    {QDXERR_INVALIDSOCKET, "QDXERR_INVALIDSOCKET",
     "Server not running, invalid server name or port number.", true},
    {QDXERR_QUEUEISFULL, "QDXERR_QUEUEISFULL", "Queue is full.", false},
    {QDXERR_NOTINITIALIZED, "QDXERR_NOTINITIALIZED", "Not initialized.", false},
    {QDXERR_UNKNOWNERROR, nullptr, "Unknown error.", false},
    {QDXERR_INVALIDFORMAT, "QDXERR_INVALIDFORMAT", "Invalid format.", false},
    {QDXERR_INTERNAL, "QDXERR_INTERNAL", "Server internal error.", false},
};

// Linear scan that returns the first row with a matching code, or null when none matches (for
// example 29 or any socket code).
const ErrorEntry* FindError(int code) {
    for (const ErrorEntry& entry : kErrors)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

const char* qdx_opcode_name(int opcode) {
    // Computed from the array, so the bound (28) follows the table.
    constexpr int count = static_cast<int>(sizeof kOpcodeNames / sizeof kOpcodeNames[0]);
    // Opcode 1 maps to index 0, "QDX_HANDSHAKE", and 28 maps to index 27, "QDX_PROFILE"; 0,
    // negative values and 29 upward give "UNKNOWN".
    return opcode >= 1 && opcode <= count ? kOpcodeNames[opcode - 1] : "UNKNOWN";
}

const char* qdx_error_name(int code) {
    const ErrorEntry* entry = FindError(code);
    // Two cases fall back here: a code that is not in the table, and a listed code with no name
    // (253).
    return entry != nullptr && entry->name != nullptr ? entry->name : "QDXERR_UNKNOWN";
}

std::string qdx_error_message(int code) {
    // Listed codes use their row's text, which for code 0 is the empty string.
    if (const ErrorEntry* entry = FindError(code)) return entry->message;
    // The test is strictly greater, so 10000 itself (errno 0) gets "Unhandled error: 10000", while
    // errno 104 becomes 10104 and gets the socket text with 10104 in it.
    if (code > QDX_SOCKET_ERROR_BASE)
        return "Windows socket error " + std::to_string(code) +
               ". Check server address and TCP/IP settings.";
    return "Unhandled error: " + std::to_string(code);
}

bool qdx_error_shows_dialog(int code) {
    // Listed codes take their row's flag; among unlisted codes only the socket range above 10000
    // gets an error box.
    if (const ErrorEntry* entry = FindError(code)) return entry->dialog;
    return code > QDX_SOCKET_ERROR_BASE;
}
