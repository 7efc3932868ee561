// Helpers for the qdxd tests: a raw QDX client on the transport and the packet library that
// checks every answer it reads, a temporary folder, and a server started with a small key
// and an accounts file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_names.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/wire/packet_text.h"
#include "qdx/wire/session_key.h"
#include "qdx/wire/transport.h"
#include "tests/support/qdxd_process.h"

namespace qdxd_test {

// The tables qdxd announces after a login.
inline constexpr size_t kServedTables = 10;

// Every wait is bounded by this; a healthy run never comes near it. A sanitized server
// builds a series of a hundred thousand bars in about ten seconds on a loaded 2-core
// machine, so the bound leaves room for that.
inline constexpr int kWaitMs = 60000;

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Packet = std::unique_ptr<uint8_t, FreeDeleter>;

inline QDXPacketBytes Bytes(const Packet& packet) {
    return QDXPacketBytes(packet.get(), static_cast<size_t>(qdx_packet_length(packet.get())));
}

inline std::string OpcodeName(int opcode) { return qdx_opcode_name(opcode); }

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qdxd-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A client that speaks the protocol packet by packet. Failures are reported to the test
// where they happen; the calls then return empty results.
class RawClient {
public:
    explicit RawClient(uint16_t port) : record_(qdx_connect("127.0.0.1", port)) {
        if (record_ == nullptr || record_->error != 0)
            ADD_FAILURE() << "cannot connect to qdxd on port " << port;
    }
    ~RawClient() { qdx_close(record_, false); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    tagQDXSOCKSTRUCT* record() const { return record_; }
    int16_t NextSeq() { return seq_++; }

    void Send(uint8_t* packet) {
        if (packet == nullptr) {
            ADD_FAILURE() << "the packet could not be built";
            return;
        }
        const int result = qdx_send(record_, packet);
        if (result != 0) {
            std::free(packet);
            ADD_FAILURE() << "qdx_send: " << qdx_error_message(result);
        }
    }

    // The next packet, or null when none came within wait_ms or the connection ended.
    Packet Receive(int wait_ms = kWaitMs) { return Packet(qdx_recv_wait(record_, wait_ms)); }

    // The next packet, which must have this opcode.
    Packet Expect(uint8_t opcode) {
        Packet packet = Receive();
        if (!packet) {
            ADD_FAILURE() << "no packet, expected " << OpcodeName(opcode) << " (connection error "
                          << record_->error << ")";
            return nullptr;
        }
        if (qdx_packet_opcode(packet.get()) != opcode) {
            ADD_FAILURE() << "got " << OpcodeName(qdx_packet_opcode(packet.get())) << ", expected "
                          << OpcodeName(opcode);
            return nullptr;
        }
        return packet;
    }

    // Waits for the connection to end; its error then.
    int WaitEnded() {
        if (!qdx_wait_ended(record_, kWaitMs)) {
            ADD_FAILURE() << "the connection did not end";
            return -1;
        }
        return record_->error;
    }

    QDXHandshakeReply Handshake() {
        Send(qdx_pkt_handshake(NextSeq(), QDXVersion{4, 0, 0}, 10));
        QDXHandshakeReply reply;
        if (Packet p = Expect(QDX_HANDSHAKE)) {
            EXPECT_TRUE(qdx_read_pkt_handshake_reply(Bytes(p), reply).ok());
        }
        modulus_ = reply.Modulus;
        return reply;
    }

    // Sends the session key (or the given block instead of it) and returns the answer's
    // error code; on success both streams switch to the key.
    int ExchangeKeys(const std::vector<uint8_t>* block_instead = nullptr) {
        uint8_t key[QDX_KEY_SIZE];
        EXPECT_EQ(qdx_make_session_key(key), 0);
        std::vector<uint8_t> block;
        if (block_instead != nullptr) {
            block = *block_instead;
        } else {
            std::string why;
            EXPECT_EQ(qdx_encrypt_session_key(modulus_.data(), modulus_.size(), key, &block, &why), 0) << why;
        }
        Send(qdx_pkt_setencryption(NextSeq(), block));
        QDXErrorBody answer;
        answer.Error = 255;
        if (Packet p = Expect(QDX_SETENCRYPTION)) {
            EXPECT_TRUE(qdx_read_pkt_setencryption_reply(Bytes(p), answer).ok());
        }
        if (answer.Error == 0) qdx_set_key(record_, key);
        return answer.Error;
    }

    int Login(const std::string& prefix, const std::string& user, const std::string& password) {
        const std::string text = qdx_login_text(prefix, user, password);
        Send(qdx_pkt_login(NextSeq(), 8, text.c_str()));
        QDXErrorBody answer;
        answer.Error = 255;
        if (Packet p = Expect(QDX_LOGIN)) {
            EXPECT_TRUE(qdx_read_pkt_login_reply(Bytes(p), answer).ok());
        }
        return answer.Error;
    }

    // Handshake, key exchange and login, each checked.
    bool LogIn(const std::string& prefix = "d", const std::string& user = "test", const std::string& password = "secret") {
        const QDXHandshakeReply reply = Handshake();
        if (reply.Error != 0 || reply.Modulus.empty()) return false;
        if (ExchangeKeys() != 0) return false;
        const int error = Login(prefix, user, password);
        EXPECT_EQ(error, 0) << qdx_error_message(error);
        return error == 0;
    }

    std::vector<QDXAddTableReply> Tables() {
        const int16_t seq = NextSeq();
        Send(qdx_pkt_gettables(seq));
        // A request that is always answered follows, so the end of the list shows.
        Send(qdx_pkt_getoptions(9999, 0));
        std::vector<QDXAddTableReply> tables;
        for (;;) {
            Packet p = Receive();
            if (!p) {
                ADD_FAILURE() << "the table list did not end";
                return tables;
            }
            if (qdx_packet_opcode(p.get()) == QDX_GETOPTIONS) return tables;
            if (qdx_packet_opcode(p.get()) != QDX_ADDTABLE) {
                ADD_FAILURE() << "got " << OpcodeName(qdx_packet_opcode(p.get())) << " in the table list";
                return tables;
            }
            EXPECT_EQ(qdx_read_header(p.get()).Seq, seq);
            QDXAddTableReply table;
            EXPECT_TRUE(qdx_read_pkt_addtable_reply(Bytes(p), table).ok());
            tables.push_back(table);
            tables_[table.TableName] = table.TableId;
        }
    }

    // The id of a table by name; Tables() must have run.
    int16_t TableId(const std::string& name) {
        if (tables_.empty()) Tables();
        const auto found = tables_.find(name);
        if (found == tables_.end()) {
            ADD_FAILURE() << "no table " << name;
            return -1;
        }
        return found->second;
    }

    QDXStructure Structure(int16_t table_id) {
        Send(qdx_pkt_getoptions(NextSeq(), table_id));
        QDXStructure structure;
        if (Packet p = Expect(QDX_GETOPTIONS)) {
            const QDXStatus status = qdx_read_pkt_getoptions_reply(Bytes(p), "test", structure);
            EXPECT_TRUE(status.ok()) << status.message;
        }
        structures_[table_id] = structure;
        return structure;
    }

    std::vector<QDXKeyDef> Keys(int16_t table_id) {
        Send(qdx_pkt_getkeys(NextSeq(), table_id));
        Send(qdx_pkt_getoptions(9999, 0));
        std::vector<QDXKeyDef> keys;
        for (;;) {
            Packet p = Receive();
            if (!p) {
                ADD_FAILURE() << "the key list did not end";
                return keys;
            }
            if (qdx_packet_opcode(p.get()) == QDX_GETOPTIONS) return keys;
            if (qdx_packet_opcode(p.get()) != QDX_ADDKEY) {
                ADD_FAILURE() << "got " << OpcodeName(qdx_packet_opcode(p.get())) << " in the key list";
                return keys;
            }
            QDXKeyDef key;
            const QDXStatus status = qdx_read_pkt_addkey_reply(Bytes(p), "test", key);
            EXPECT_TRUE(status.ok()) << status.message;
            keys.push_back(key);
        }
    }

    // Sets a key and returns the value the server echoed.
    QDXValue SetKey(int16_t table_id, int16_t key_id, const QDXValue& value) {
        Send(qdx_pkt_setkeyvalue(NextSeq(), table_id, key_id, value));
        QDXKeyValueBody echo;
        if (Packet p = Expect(QDX_SETKEYVALUE)) {
            const QDXStatus status = qdx_read_pkt_setkeyvalue_reply(Bytes(p), value.Type(), "test", echo);
            EXPECT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(echo.TableId, table_id);
            EXPECT_EQ(echo.KeyId, key_id);
        }
        return echo.Value;
    }

    // Keys 1 to 3 of a bar table.
    void SetBarKeys(int16_t table_id, const std::string& name, int32_t minutes, int32_t start) {
        EXPECT_EQ(SetKey(table_id, 1, QDXValue::String(name)), QDXValue::String(name));
        EXPECT_EQ(SetKey(table_id, 2, QDXValue::Int32(minutes)), QDXValue::Int32(minutes));
        EXPECT_EQ(SetKey(table_id, 3, QDXValue::Time32(start)), QDXValue::Time32(start));
    }

    // One QDX_GETITEMS and its group, read with the table's structure (fetched on first use).
    QDXItemGroupReply Items(int16_t table_id, int16_t count, int32_t first_id, int32_t last_id) {
        if (structures_.count(table_id) == 0) Structure(table_id);
        const int16_t seq = NextSeq();
        Send(qdx_pkt_getitems(seq, table_id, count, first_id, last_id));
        QDXItemGroupReply group;
        if (Packet p = Expect(QDX_ADDITEMGROUP)) {
            EXPECT_EQ(qdx_read_header(p.get()).Seq, seq);
            const QDXStatus status =
                qdx_read_pkt_additemgroup_reply(Bytes(p), structures_[table_id].Fields, "test", group);
            EXPECT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(group.TableId, table_id);
            EXPECT_EQ(static_cast<size_t>(group.Count), group.Records.size());
        }
        return group;
    }

    // The error code of the acknowledgement that must come next.
    int Acknowledgement() {
        QDXErrorBody answer;
        answer.Error = 255;
        if (Packet p = Expect(QDX_ACKNOWLEDGE)) {
            EXPECT_TRUE(qdx_read_pkt_setencryption_reply(Bytes(p), answer).ok());
        }
        return answer.Error;
    }

private:
    tagQDXSOCKSTRUCT* record_;
    int16_t seq_ = 1;
    std::vector<uint8_t> modulus_;
    std::map<std::string, int16_t> tables_;
    std::map<int16_t, QDXStructure> structures_;
};

// The accounts every test server knows.
inline constexpr char kAccounts[] =
    "# test accounts\n"
    "dtest:secret\n"
    "rreal:pa:ss\n"
    "old:\n"
    "\n"
    "cdemo:Zz9!\r\n";

// A fixture with a temporary folder and a server that is stopped (and must stop cleanly)
// at the end of every test.
class QdxdFixture : public ::testing::Test {
protected:
    // Starts qdxd with a 512-bit key, the test accounts, a fixed market and the arguments.
    bool StartServer(std::vector<std::string> args = {}) {
        std::vector<std::string> all = {"--key-bits", "512", "--accounts", accounts_, "--end", "2024-06-28",
                                        "--history", "30"};
        all.insert(all.end(), args.begin(), args.end());
        const bool started = server_.Start(all, server_log_);
        EXPECT_TRUE(started) << server_.error();
        return started;
    }
    void TearDown() override {
        if (server_.running()) {
            EXPECT_EQ(server_.Stop(), 0) << "qdxd did not stop cleanly";
        }
        if (HasFailure()) std::cerr << "qdxd's log:\n" << ReadFile(server_log_);
    }

    TempDir dir_;
    std::string accounts_ = dir_.Write("accounts", kAccounts);
    std::string server_log_ = dir_.path() + "/qdxd.stderr";
    vorn_test::QdxdProcess server_;
};

// Runs qdxd to its end with the arguments; its exit code, standard output and error.
struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};
inline RunResult RunQdxd(const std::vector<std::string>& args, const TempDir& dir) {
    RunResult result;
    const std::string out_path = dir.path() + "/run.out";
    const std::string err_path = dir.path() + "/run.err";
    std::vector<std::string> argv_text = {vorn_test::QdxdProcess::BinaryPath()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);  // a run that should have ended at once must not hang the test
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv_text[0].c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    return result;
}

}  // namespace qdxd_test
