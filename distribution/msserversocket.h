// TMSServerSocket (Ms1): the client data server. Charting programs connect over TCP, say
// hello, ask for instruments by name and receive a data packet whenever a producer calls
// SendDataToMS for one of them; all-instruments clients receive every instrument under
// the name with their suffix. Packets are built by distribution/wire.
//
// Listens on the loopback address unless ListenOnAllAddresses is set; a port that cannot
// be taken leaves the server closed with ListenError() and a log line. Every client has an
// input buffer (only complete packets are handled; malformed input drops that client with
// a log line) and a bounded output: a client that leaves more than OutputLimit bytes
// unread is dropped with a log line, so it never holds up the main thread or the others.
//
// Runs on the main thread's event loop, no thread per client; every call comes from the
// main thread. Owns its clients and their sockets; log lines go to OnLog.
#pragma once

#include <QObject>
#include <QTcpServer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "distribution/instrument_list.h"
#include "distribution/qor_client.h"
#include "distribution/wire/dbc_packets.h"
#include "distribution/wrsock_log.h"

class QTcpSocket;

class TMSServerSocket : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultPort = 2189;
    static constexpr size_t kDefaultOutputLimit = 4 * 1024 * 1024;

    explicit TMSServerSocket(QObject* parent = nullptr);
    ~TMSServerSocket() override;
    TMSServerSocket(const TMSServerSocket&) = delete;
    TMSServerSocket& operator=(const TMSServerSocket&) = delete;

    int Port = kDefaultPort;  // 0 takes any free port (see ListeningPort)
    bool ListenOnAllAddresses = false;
    bool LogToFile = false;  // "wrsock.log" in the log folder
    bool ShowTrend = false;
    size_t OutputLimit = kDefaultOutputLimit;  // unread bytes a client may leave behind
    std::function<void(const std::string&)> OnLog;

    // Starts listening; false (with ListenError and a log line) when the port cannot be had.
    bool Open();
    // Stops listening, then removes every client.
    void Close();
    bool Active() const { return server_.isListening(); }
    const std::string& ListenError() const { return listen_error_; }
    int ListeningPort() const { return server_.serverPort(); }

    // A new price for an instrument: a data packet to every client that wants it.
    void SendDataToMS(const std::string& name, const distribution::DbcCalendar& time, int32_t price, int32_t volume,
                      int decimals, bool prefix_match, int32_t high, int32_t low, int32_t open);
    void SendData(defQorClient& client, const std::string& name, const distribution::DbcQuote& quote);
    void SendStatus(defQorClient& client);
    void ReplyQorcommand(defQorClient& client);
    void AddInstrument(defQorClient& client, const std::string& name);
    defQorClient* FindClient(const QTcpSocket* socket) const;
    // By name: while a hello's event runs, the client that sent it (names need not be unique).
    defQorClient* FindClient(const std::string& name) const;

    const std::vector<std::unique_ptr<defQorClient>>& Clients() const { return clients_; }
    const TInstrumentList& Instruments() const { return instruments_; }
    uint32_t Sequence() const { return sequence_; }

signals:
    // OnDBCClientConnected: a client's hello has arrived.
    void DBCClientConnected(const std::string& name);
    // OnDBCClientDisconnected: a client that said hello is removed.
    void DBCClientDisconnected(const std::string& name);

private:
    void SsMS_ClientConnect();
    void SsMS_ClientRead(QTcpSocket* socket);
    void HandlePacket(defQorClient& client, const distribution::DbcClientPacket& packet);
    void HandleHello(defQorClient& client, const distribution::DbcClientPacket& packet);
    void HandleInstrumentRequest(defQorClient& client, const std::string& name);
    // Removes the client after the walk in progress; nothing more is sent to it.
    void Drop(defQorClient& client, const std::string& reason);
    void RemoveClient(const defQorClient* client, bool error);
    bool Send(defQorClient& client, const distribution::DbcBytes& packet);
    void Log(const std::string& text);
    std::string ListenAddressText() const;

    QTcpServer server_;
    std::vector<std::unique_ptr<defQorClient>> clients_;
    TInstrumentList instruments_;
    uint32_t sequence_ = 0;
    defQorClient* hello_client_ = nullptr;  // whose hello event runs
    std::string listen_error_;
    std::unique_ptr<TWrSockLog> wrsock_;

    // The last data packet built and what it was built from.
    struct TLastData {
        bool valid = false;
        std::string name;
        distribution::DbcQuote quote;
        bool extended = false;
        distribution::DbcBytes packet;
    } last_;
};

// What the main window does with a client's hello: a name with "Omega Server" gets the
// extended layout when the Omega "Send:" choice is "Bid record"; otherwise a name with
// "Ensign" gets the extended layout and every instrument, named with " A0-FX" after it.
// True for an Omega server.
bool ApplyClientKind(defQorClient& client, bool omega_bid_record);

// The text of "View clients list": "Currently connected clients:", an empty line and one
// line per client, or "No clients connected.".
std::string ClientsListText(const TMSServerSocket& server);
