// The client data server's connections, packets and subscriptions.
#include "distribution/msserversocket.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>

#include "distribution/wire/dbc_layout.h"
#include "platform/paths.h"

namespace {

namespace L = distribution::layout;
using distribution::DbcBytes;

// Each char is cast to unsigned char before toupper, because a negative char value is undefined
// there. Case is changed byte by byte.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Seconds since 1970, cut to 32 bits; status, command-reply, hello-reply and data packets are
// stamped with it.
uint32_t Now() { return static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch()); }

std::string NowText() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString(); }

std::string ClientText(const defQorClient& client) {
    return (client.Name.empty() ? std::string("A client") : "Client \"" + client.Name + "\"") + " at " +
           client.Address;
}

}  // namespace

TMSServerSocket::TMSServerSocket(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TMSServerSocket::SsMS_ClientConnect);
}

TMSServerSocket::~TMSServerSocket() { Close(); }

std::string TMSServerSocket::ListenAddressText() const {
    return (ListenOnAllAddresses ? std::string("all addresses") : std::string("127.0.0.1")) + " port " +
           std::to_string(Port);
}

// A server that is already listening returns true and changes nothing. The previous error text is
// cleared on every new attempt.
bool TMSServerSocket::Open() {
    if (server_.isListening()) return true;
    listen_error_.clear();
    const QHostAddress address = ListenOnAllAddresses ? QHostAddress::Any : QHostAddress::LocalHost;
    if (!server_.listen(address, static_cast<quint16>(Port))) {
        listen_error_ = server_.errorString().toStdString();
        Log("Client data server cannot listen on " + ListenAddressText() + ": " + listen_error_);
        return false;
    }
    // With Port 0, the port the system chose is added in brackets.
    Log("Client data server listens on " + ListenAddressText() +
        (Port == 0 ? " (" + std::to_string(ListeningPort()) + ")" : std::string()));
    return true;
}

void TMSServerSocket::Close() {
    // This is read before close, so "stopped" is logged only if the server had been listening.
    const bool was_listening = server_.isListening();
    server_.close();
    // Each RemoveClient erases the front entry, so the loop ends once the list is empty; these
    // removals count as ordinary, not errors.
    while (!clients_.empty())
        RemoveClient(clients_.front().get(), false);
    if (was_listening) Log("Client data server stopped.");
}

void TMSServerSocket::Log(const std::string& text) {
    if (OnLog) OnLog(text);
}

defQorClient* TMSServerSocket::FindClient(const QTcpSocket* socket) const {
    for (const auto& client : clients_)
        if (client->Socket == socket) return client.get();
    return nullptr;
}

defQorClient* TMSServerSocket::FindClient(const std::string& name) const {
    if (hello_client_ != nullptr && hello_client_->Name == name) return hello_client_;
    for (const auto& client : clients_)
        if (client->Name == name) return client.get();
    return nullptr;
}

void TMSServerSocket::SsMS_ClientConnect() {
    // This drains every pending connection, because one newConnection signal may stand for
    // several.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto client = std::make_unique<defQorClient>();
        client->Socket = socket;
        client->Address = socket->peerAddress().toString().toStdString() + ":" + std::to_string(socket->peerPort());
        // The lambdas capture the socket, not the client, and look the client up on each call. A
        // client that is already gone is not found, and RemoveClient(nullptr) then finds nothing
        // and returns.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { SsMS_ClientRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { RemoveClient(FindClient(socket), false); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // A peer that closes is an ordinary disconnect, reported by disconnected.
            if (error == QAbstractSocket::RemoteHostClosedError) return;
            if (defQorClient* c = FindClient(socket)) {
                Log(ClientText(*c) + ": " + socket->errorString().toStdString());
                RemoveClient(c, true);
            }
        });
        // The wrsock log is created on the first connection that arrives while LogToFile is set,
        // after its folder has been made.
        if (LogToFile) {
            if (!wrsock_) {
                platform::ForceDirectories(platform::LogFolder());
                wrsock_ = std::make_unique<TWrSockLog>(platform::LogFolder() + "wrsock.log");
            }
            wrsock_->ClientConnected(NowText());
        }
        clients_.push_back(std::move(client));
    }
}

void TMSServerSocket::SsMS_ClientRead(QTcpSocket* socket) {
    defQorClient* client = FindClient(socket);
    // A dropped client's removal is still queued, so its remaining input is ignored.
    if (!client || client->Dropped) return;
    // The socket is read in chunks of kMaxPacketSize until it is empty. The bytes are appended
    // first, then whole packets are taken out, so a packet split across reads waits in Input.
    std::vector<uint8_t> chunk(L::kMaxPacketSize);
    while (socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(reinterpret_cast<char*>(chunk.data()), static_cast<qint64>(chunk.size()));
        if (n <= 0) break;
        client->Input.Append(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)));
    }
    distribution::DbcClientPacket packet;
    std::string problem;
    for (;;) {
        switch (client->Input.Take(&packet, &problem)) {
        case distribution::DbcTake::kNeedMore: return;
        case distribution::DbcTake::kMalformed: Drop(*client, problem); return;
        case distribution::DbcTake::kPacket:
            if (LogToFile && wrsock_) wrsock_->Packet(packet.bytes, true);
            HandlePacket(*client, packet);
            // Handling can drop the client, for example when a reply overflows its output. Later
            // packets in the buffer are then left unhandled.
            if (client->Dropped) return;
            break;
        }
    }
}

void TMSServerSocket::HandlePacket(defQorClient& client, const distribution::DbcClientPacket& packet) {
    // Status and disconnect commands are both answered with a status, the qor command with a
    // command reply, and any other name is taken as an instrument request.
    if (packet.hello) {
        HandleHello(client, packet);
    } else if (packet.name == L::kStatusCommand || packet.name == L::kDisconnectCommand) {
        SendStatus(client);
    } else if (packet.name == L::kQorCommand) {
        ReplyQorcommand(client);
    } else {
        HandleInstrumentRequest(client, packet.name);
    }
}

void TMSServerSocket::HandleHello(defQorClient& client, const distribution::DbcClientPacket& packet) {
    client.Name = packet.name;
    client.ClearSubscriptions();
    // A second hello starts afresh: the old requests no longer hold.
    instruments_.RemoveClient(&client);
    // hello_client_ is set only while the signal runs, so a handler calling FindClient(name) gets
    // this client even if an older client has the same name.
    hello_client_ = &client;
    emit DBCClientConnected(client.Name);
    hello_client_ = nullptr;
    Send(client, distribution::BuildHelloReply(packet.bytes, Now()));
    // sequence_ is one counter for all clients, so a hello restarts the numbering of every
    // client's later packets at 0.
    sequence_ = 0;
}

void TMSServerSocket::HandleInstrumentRequest(defQorClient& client, const std::string& name) {
    // A status goes out for every request, even for a name that is already subscribed.
    SendStatus(client);
    const std::string upper = Upper(name);
    if (client.IndexOf(upper) >= 0) return;
    // A "+NAME_" marker from SendDataToMS is turned into the requested name in place, keeping its
    // trend and last price. For example, "+EURUSD_" with a request "eurusd_" becomes "EURUSD_".
    // The instrument list is not touched in that case.
    const int waiting = client.IndexOf("+" + upper);
    if (waiting >= 0) client.Subscriptions[static_cast<size_t>(waiting)] = upper;
    else AddInstrument(client, upper);
}

// Each status uses the next sequence number.
void TMSServerSocket::SendStatus(defQorClient& client) { Send(client, distribution::BuildStatus(sequence_++, Now())); }

void TMSServerSocket::ReplyQorcommand(defQorClient& client) {
    Send(client, distribution::BuildCommandReply(sequence_++, Now()));
}

void TMSServerSocket::AddInstrument(defQorClient& client, const std::string& name) {
    const std::string upper = Upper(name);
    // Subscriptions, Trends and LastPrices grow together so that one index serves all three. A new
    // name starts with four blank trend characters and a price of 0. TInstrumentList::Add ignores
    // a pair it already holds.
    if (client.IndexOf(upper) < 0) {
        client.Subscriptions.push_back(upper);
        client.Trends.push_back({' ', ' ', ' ', ' '});
        client.LastPrices.push_back(0);
    }
    instruments_.Add(&client, upper);
}

void TMSServerSocket::SendDataToMS(const std::string& name, const distribution::DbcCalendar& time, int32_t price,
                                   int32_t volume, int decimals, bool prefix_match, int32_t high, int32_t low,
                                   int32_t open) {
    const distribution::DbcQuote quote{time, price, volume, decimals, high, low, open};
    const std::string wanted = Upper(name);
    // Example: with prefix_match, "eurusd_1" is looked up under "EURUSD" and sent only to pairs
    // whose full name is "EURUSD_1". Without it, the entry "EURUSD" is looked up and every pair
    // under it is sent, each under its own full name.
    const std::string base = prefix_match ? InstrumentBaseName(wanted) : wanted;
    // Only the first entry with the base name is served; its pairs are copied because
    // the all-instruments step below may add entries.
    std::vector<defInstrByClient> pairs;
    if (const defReqInstrument* entry = instruments_.Find(base)) pairs = entry->Clients;
    for (const defInstrByClient& pair : pairs) {
        // All-instruments clients are served by the loop below instead.
        if (pair.Client->AllInstruments || pair.Client->Dropped) continue;
        if (prefix_match && pair.FullName != wanted) continue;
        SendData(*pair.Client, pair.FullName, quote);
    }
    // Drop only queues removal, so clients_ does not shrink while this index walks it.
    for (size_t i = 0; i < clients_.size(); ++i) {
        defQorClient& client = *clients_[i];
        if (!client.AllInstruments || client.Dropped) continue;
        // Example: "eurusd" with suffix " A0-FX" is sent as "EURUSD A0-FX". The marker "+EURUSD
        // A0-FX_" is added once, so the instrument appears in the client's subscription count.
        const std::string full = Upper(name + client.SymbolSuffix);
        const std::string marker = "+" + full + "_";
        if (client.IndexOf(marker) < 0) AddInstrument(client, marker);
        SendData(client, full, quote);
    }
}

void TMSServerSocket::SendData(defQorClient& client, const std::string& name, const distribution::DbcQuote& quote) {
    // Identical name, quote and layout reuse the cached bytes, including their old sequence number
    // and time. In that case this client's trend and last price are not updated.
    if (last_.valid && last_.name == name && last_.quote == quote && last_.extended == client.Extended) {
        Send(client, last_.packet);
        return;
    }
    distribution::DbcDataRecord record;
    record.name = name;
    record.quote = quote;
    record.extended = client.Extended;
    // Without trend tracking, the previous price is the current one.
    record.previous = quote.price;
    const int at = client.IndexOf(name);
    if (ShowTrend && at >= 0) {
        const size_t i = static_cast<size_t>(at);
        record.previous = client.LastPrices[i];
        // Example: last price 100, new price 105 gives '+'. The trend shifts right, so "=-  "
        // becomes "+=- " and the oldest character drops off.
        const char sign = quote.price > record.previous ? '+' : quote.price < record.previous ? '-' : '=';
        std::array<char, 4>& trend = client.Trends[i];
        trend = {sign, trend[0], trend[1], trend[2]};
        client.LastPrices[i] = quote.price;
        record.trend = trend;
    }
    // The sequence advances only when a packet is actually built.
    last_ = {true, name, quote, client.Extended, distribution::BuildDataPacket(record, sequence_++, Now())};
    Send(client, last_.packet);
}

bool TMSServerSocket::Send(defQorClient& client, const DbcBytes& packet) {
    if (client.Dropped) return false;
    QTcpSocket* socket = client.Socket;
    // Example: with a 4 MiB limit, 4 MiB still queued plus a 60-byte packet is over the limit. One
    // flush is tried, and the client is dropped if the total is still over the limit.
    if (static_cast<size_t>(socket->bytesToWrite()) + packet.size() > OutputLimit) {
        socket->flush();  // hands the kernel what it takes now, without waiting
        if (static_cast<size_t>(socket->bytesToWrite()) + packet.size() > OutputLimit) {
            Drop(client, "it leaves more than " + std::to_string(OutputLimit) + " bytes unread");
            return false;
        }
    }
    if (LogToFile && wrsock_) wrsock_->Packet(packet, false);
    socket->write(reinterpret_cast<const char*>(packet.data()), static_cast<qint64>(packet.size()));
    return true;
}

void TMSServerSocket::Drop(defQorClient& client, const std::string& reason) {
    // Dropping twice does nothing, so a second failure does not log or queue again.
    if (client.Dropped) return;
    client.Dropped = true;
    Log(ClientText(client) + " disconnected: " + reason);
    // The removal waits for the walk in progress to end; the socket says nothing more.
    client.Socket->disconnect(this);
    client.Socket->abort();
    const defQorClient* dropped = &client;
    // The queued call passes the pointer only as a key; RemoveClient compares addresses, so a
    // client already removed, for example by Close, is ignored.
    QMetaObject::invokeMethod(this, [this, dropped] { RemoveClient(dropped, false); }, Qt::QueuedConnection);
}

void TMSServerSocket::RemoveClient(const defQorClient* client, bool error) {
    const auto at = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == client; });
    if (at == clients_.end()) return;
    // The record is held until the end of this call, so its name and socket stay usable after it
    // leaves the list.
    std::unique_ptr<defQorClient> record = std::move(*at);
    clients_.erase(at);
    instruments_.RemoveClient(record.get());
    QTcpSocket* socket = record->Socket;
    socket->disconnect(this);
    socket->abort();
    // The socket is deleted later because this may run inside one of its own signals.
    socket->deleteLater();
    if (LogToFile && wrsock_) {
        wrsock_->ClientDisconnected(NowText(), error, clients_.empty());
    }
    // Only clients that sent a hello, and so have a name, are reported as disconnected.
    if (!record->Name.empty()) emit DBCClientDisconnected(record->Name);
}

std::string ClientsListText(const TMSServerSocket& server) {
    if (server.Clients().empty()) return "No clients connected.";
    // The header's newline plus the newline that starts each client line leave the empty line
    // after the header.
    std::string text = "Currently connected clients:\n";
    for (const auto& client : server.Clients()) {
        text += "\n" + client->Name + (client->Extended ? " (mode 2)" : " (mode 1)");
        text += client->AllInstruments ? std::string(" - all instruments")
                                       : " - " + std::to_string(client->Subscriptions.size()) + " instrument(s)";
    }
    return text;
}

bool ApplyClientKind(defQorClient& client, bool omega_bid_record) {
    // The Omega test comes first, so a name containing both words is handled as Omega only; an
    // Ensign client returns false.
    if (client.Name.find("Omega Server") != std::string::npos) {
        client.Extended = omega_bid_record;
        return true;
    }
    if (client.Name.find("Ensign") != std::string::npos) {
        client.Extended = true;
        client.AllInstruments = true;
        client.SymbolSuffix = " A0-FX";
    }
    return false;
}
