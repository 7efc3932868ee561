// TQDXSck::ProcessCmd, the dispatcher: drains what the transport received, hands each
// packet to the handler of its opcode with the session's events around it, runs the
// connection watch, and keeps back changes to tables the user is editing so that they
// are applied later, in their order.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>

#include "kiv/format_settings.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_names.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/wire/packet_reader.h"
#include "qdx/wire/packet_text.h"
#include "qdx/session/qdxsck.h"

namespace {

// A body shorter than its opcode's fixed fields: the exception guard reports it.
class EShortPacket : public std::runtime_error {
public:
    EShortPacket() : std::runtime_error("packet too short") {}
};

// The fixed-offset fields of one received packet, read in its byte order.
class TPacketView {
public:
    explicit TPacketView(uint8_t* packet)
        : packet_(packet), order_(qdx_packet_order(packet)), length_(qdx_packet_length(packet)) {}

    uint8_t* Data() const { return packet_; }
    int Length() const { return length_; }
    qdx_byte_order Order() const { return order_; }
    uint8_t Opcode() const { return qdx_packet_opcode(packet_); }
    QDXPacketBytes Bytes() const { return {packet_, static_cast<size_t>(length_)}; }

    uint8_t Byte(int offset) const {
        Need(offset, 1);
        return packet_[offset];
    }
    int16_t Int16(int offset) const {
        Need(offset, 2);
        return static_cast<int16_t>(qdx_get_u16(packet_ + offset, order_));
    }
    int32_t Int32(int offset) const {
        Need(offset, 4);
        return static_cast<int32_t>(qdx_get_u32(packet_ + offset, order_));
    }
    // The bytes from offset to the end of the packet.
    std::span<const uint8_t> From(int offset) const {
        Need(offset, 0);
        return {packet_ + offset, static_cast<size_t>(length_ - offset)};
    }
    qdx_reader ReaderFrom(int offset) const { return qdx_reader_over(From(offset), order_); }

private:
    void Need(int offset, int size) const {
        if (offset < 0 || offset + size > length_) throw EShortPacket();
    }

    uint8_t* packet_;
    qdx_byte_order order_;
    int length_;
};

// Writes the packet as received to "packet.log" in the log folder, replacing what was there.
void DumpPacket(const TPacketView& packet) {
    const std::string folder = platform::LogFolder();
    platform::ForceDirectories(folder);
    const std::string path = folder + "packet.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    size_t done = 0;
    const size_t size = static_cast<size_t>(packet.Length());
    while (done < size) {
        const ssize_t n = ::write(fd, packet.Data() + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A new file in the temporary folder (the data folder when there is none) holding the
// text; its path, or empty when it could not be written. The name starts with the
// seconds since 1970 and is made unique, so nobody can have placed a file there first.
std::string WriteDetailsFile(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? platform::IncludeTrailingPathDelimiter(tmp) : std::string("/tmp/");
    if (::access(folder.c_str(), W_OK) != 0) {
        folder = platform::DataFolder();
        platform::ForceDirectories(folder);
    }
    std::string path = folder + std::to_string(static_cast<long long>(std::time(nullptr))) + "-XXXXXX.html";
    const int fd = ::mkstemps(path.data(), 5);
    if (fd < 0) return {};
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}  // namespace

// The handlers, with the session's inside view.
class TQDXSckDispatch {
public:
    TQDXSckDispatch(TQDXSck& session, TPacketView& packet) : s_(session), p_(packet) {}

    bool handled = true;
    bool success = true;

    void Run();

private:
    void TraceAs(const std::string& text) {
        // A packet tried again after it waited was traced when it came.
        if (!s_.Settings.Trace || s_.retried_.count(p_.Data()) != 0) return;
        s_.WriteToLog("<< " + text);
    }
    void TraceTable(const char* name) { TraceAs(std::string(name) + " " + std::to_string(p_.Int16(12))); }
    TQDXTableDef* Table() {
        TQDXTableDef* table = s_.FindTable(p_.Int16(12));
        if (table == nullptr) success = false;
        return table;
    }
    // The change guard: the "Before" event, then whether the table takes changes now.
    // Either refusal ends the handler without its "After" event: nothing was applied.
    bool MayChange(const TQDXPacketQuery& before, TQDXTableDef* table, int id) {
        if (!s_.Fire(before, table, id)) {
            success = false;
            return false;
        }
        if (!table->CanModify()) {
            handled = false;
            success = false;
            return false;
        }
        return true;
    }
    void Notice(const TQDXPacketNotice& after, TQDXTableDef* table, int id) { s_.Fire(after, table, id, success); }

    void Handshake();
    void Login();
    void Logout();
    void ItemDetails();
    void GetOptions();
    void AddTable();
    void DeleteTable();
    void AddItem();
    void DeleteItem();
    void UpdateItem(bool part);
    void AddItemGroup();
    void SetKeyValue();
    void AddKey();
    void DelItemGroup();
    void Acknowledge();
    void Profile();

    TQDXSck& s_;
    TPacketView& p_;
};

void TQDXSckDispatch::Run() {
    switch (p_.Opcode()) {
        case QDX_HANDSHAKE: Handshake(); break;
        case QDX_LOGIN: Login(); break;
        case QDX_LOGOUT: Logout(); break;
        case QDX_ITEMDETAILS: ItemDetails(); break;
        case QDX_GETOPTIONS: GetOptions(); break;
        case QDX_ADDTABLE: AddTable(); break;
        case QDX_DELETETABLE: DeleteTable(); break;
        case QDX_ADDITEMBYTABLE: AddItem(); break;
        case QDX_DELETEITEMBYTABLE: DeleteItem(); break;
        case QDX_UPDATEITEMBYTABLE: UpdateItem(false); break;
        case QDX_ADDITEMGROUP: AddItemGroup(); break;
        case QDX_SETKEYVALUE: SetKeyValue(); break;
        case QDX_ADDKEY: AddKey(); break;
        case QDX_KEEPALIVE: s_.last_error_time_ = s_.Now(); break;
        case QDX_SERVICE: TraceAs("QDX_SERVICE"); break;
        case QDX_DELITEMGROUP: DelItemGroup(); break;
        case QDX_UPDATEITEMPART: UpdateItem(true); break;
        case QDX_SETENCRYPTION: Acknowledge(); break;
        case QDX_PROFILE: Profile(); break;
        default: TraceAs("Unknown packet"); break;
    }
}

void TQDXSckDispatch::Handshake() {
    TraceAs("QDX_HANDSHAKE");
    const int error = p_.Byte(15);
    QDXHandshakeReply reply;
    if (error == 0) {
        const QDXStatus status = qdx_read_pkt_handshake_reply(p_.Bytes(), reply);
        if (!status.ok()) throw std::runtime_error(status.message);
    }
    s_.HandshakeAnswer(error, reply);
}

void TQDXSckDispatch::Login() {
    TraceAs("QDX_LOGIN");
    const int error = p_.Byte(12);
    s_.LoginAnswer(error);
}

void TQDXSckDispatch::Logout() {
    TraceAs("QDX_LOGOUT");
    const int error = p_.Byte(12);
    s_.ProcessError(error);
    if (error != 0) {
        s_.RequestDisconnect("LOGOUT received from server '" + s_.GetFullServerName() + "'.");
        return;
    }
    // The server has ended the session: nothing more is sent to it.
    if (s_.conn_state_ > QDX_STATE_CONNECTING) s_.conn_state_ = QDX_STATE_CONNECTING;
    s_.Logout();
}

void TQDXSckDispatch::ItemDetails() {
    TraceTable("QDX_ITEMDETAILS");
    TQDXTableDef* table = Table();
    if (table == nullptr) return;
    const int32_t id = p_.Int32(14);
    std::string text;
    qdx_reader reader = p_.ReaderFrom(18);
    QDXValue value;
    if (qdx_read_typed_value(reader, value))
        text = qdx_value_text(value);
    else
        s_.WriteToLog("Error in item details data. Table " + table->TableName);
    if (s_.BeforeItemDetails && !s_.BeforeItemDetails(s_.app_, &s_, table, id, text)) {
        success = false;
        return;
    }
    const std::string title = "Record " + std::to_string(id);
    if (TQDXSck::IsHtml(text)) {
        const std::string path = WriteDetailsFile(text);
        if (path.empty()) {
            success = false;
            return;
        }
        if (s_.Views) s_.Views->ShowDetails(title, "file://" + path, true);
    } else if (s_.Views) {
        s_.Views->ShowDetails(title, text, false);
    }
}

void TQDXSckDispatch::GetOptions() {
    TraceTable("QDX_GETOPTIONS");
    const int16_t table_id = p_.Int16(12);
    TQDXTableDef* table = nullptr;
    if (table_id != 0) {
        table = Table();
        if (table != nullptr) {
            table->CreateStructure(p_.From(14), p_.Order());
            table->ModifyGrid();
            s_.SendTracked(qdx_pkt_getkeys(s_.NextSeq(), table_id));
            if (s_.Settings.AutoRequestItems && !table->NotRequestItems)
                s_.SendTracked(qdx_pkt_getitems(s_.NextSeq(), table_id, 0, 0, 0));
        }
    } else if (s_.received_seq_ != QDX_SILENT_SEQ) {
        qdx_reader reader = p_.ReaderFrom(14);
        std::string options;
        if (!qdx_read_string(reader, options)) throw EShortPacket();
        platform::TInputPrompt prompt;
        prompt.Id = "common-options";
        prompt.Caption = s_.GetFullServerName();
        prompt.Label = "Common options:";
        prompt.Text = options;
        const auto answer = platform::Prompter().Input(prompt);
        if (answer && *answer != options) s_.SendTracked(qdx_pkt_saveoptions(s_.NextSeq(), 0, answer->c_str()));
    }
    Notice(s_.AfterGetOptions, table, table_id);
}

void TQDXSckDispatch::AddTable() {
    TraceTable("QDX_ADDTABLE");
    QDXAddTableReply body;
    const QDXStatus status = qdx_read_pkt_addtable_reply(p_.Bytes(), body);
    if (!status.ok()) throw std::runtime_error(status.message);
    const std::string id_text = std::to_string(body.TableId);
    bool listed = false;
    for (const std::string& entry : s_.Settings.TableClasses)
        if (entry == body.TableClass || entry == id_text) listed = true;
    const bool accepted = s_.Settings.TableClassesOpt == tcAccept ? listed : !listed;
    TQDXTableDef* table = nullptr;
    if (!accepted || (s_.BeforeAddTable && !s_.BeforeAddTable(s_.app_, &s_, body.TableName, body.TableClass,
                                                               body.TableCaption, body.TableId))) {
        success = false;
    } else {
        table = s_.FindTable(body.TableName);
        if (table == nullptr) table = s_.FindTable(body.TableId);
        if (table == nullptr) {
            table = new TQDXTableDef();
            table->Dynamic = true;
            s_.AddTable(table);
        }
        if (table->DataSet() == nullptr) table->CreateOwnDataSet();
        table->TableID = body.TableId;
        table->TableName = body.TableName;
        table->TableClass = body.TableClass;
        table->TableCaption = body.TableCaption;
        table->SetActive(true);
        if (body.TableClass == "Messages") s_.messages_table_ = table;
        if (s_.Settings.AutoRequestStructure) s_.SendTracked(qdx_pkt_getoptions(s_.NextSeq(), body.TableId));
    }
    Notice(s_.AfterAddTable, table, body.TableId);
}

void TQDXSckDispatch::DeleteTable() {
    TraceTable("QDX_DELETETABLE");
    const int16_t table_id = p_.Int16(12);
    TQDXTableDef* table = Table();
    if (table != nullptr) {
        const bool freed = table->Dynamic;
        s_.DeleteTable(table);
        // A table the session made is gone now; nobody may be handed it.
        if (freed) table = nullptr;
    }
    Notice(s_.AfterDeleteTable, table, table_id);
}

void TQDXSckDispatch::AddItem() {
    TraceTable("QDX_ADDITEMBYTABLE");
    TQDXTableDef* table = Table();
    const int32_t id = p_.Int32(14);
    if (table != nullptr) {
        if (!MayChange(s_.BeforeAddItem, table, id)) return;
        success = table->AddRecord(id, p_.From(18), p_.Order(), true, false, false) > 0;
    }
    Notice(s_.AfterAddItem, table, id);
}

void TQDXSckDispatch::DeleteItem() {
    TraceTable("QDX_DELETEITEMBYTABLE");
    TQDXTableDef* table = Table();
    const int32_t id = p_.Int32(14);
    if (table != nullptr) {
        if (!MayChange(s_.BeforeDeleteItem, table, id)) return;
        if (id > 0)
            table->DeleteRecord(id, id, true);
        else
            success = false;
    }
    Notice(s_.AfterDeleteItem, table, id);
}

void TQDXSckDispatch::UpdateItem(bool part) {
    TraceTable(part ? "QDX_UPDATEITEMPART" : "QDX_UPDATEITEMBYTABLE");
    TQDXTableDef* table = Table();
    const int32_t id = p_.Int32(14);
    const TQDXPacketQuery& before = part ? s_.BeforeUpdateItemPart : s_.BeforeUpdateItem;
    if (table != nullptr) {
        if (!MayChange(before, table, id)) return;
        int used;
        if (s_.Settings.DisableFastModify || table->DisableFastModify)
            used = table->AddRecord(id, p_.From(18), p_.Order(), true, part, true);
        else
            used = table->FastModifyRecord(id, p_.From(18), p_.Order(), part);
        if (used == 0) {
            success = false;
            if (table->DataSet() != nullptr && !table->DataSet()->Filtered())
                s_.WriteToLog("CAUTION: Table " + std::to_string(p_.Int16(12)) + ", record " + std::to_string(id) +
                              " not found.");
        }
    }
    Notice(part ? s_.AfterUpdateItemPart : s_.AfterUpdateItem, table, id);
}

void TQDXSckDispatch::AddItemGroup() {
    TraceTable("QDX_ADDITEMGROUP");
    TQDXTableDef* table = Table();
    const int16_t count = p_.Int16(14);
    if (table != nullptr) {
        if (!MayChange(s_.BeforeAddItemGroup, table, 0)) return;
        success = table->AddRecords(count, p_.From(16), p_.Order());
        if (table->TableClass == "Time" && table->DataSet() != nullptr && table->DataSet()->Active() &&
            !table->DataSet()->IsEmpty()) {
            if (const kiv::TField* field = table->DataSet()->FindField("Time")) {
                const kiv::TDateTime now = s_.Now();
                s_.time_refreshed_ = now;
                s_.time_offset_ = field->AsDateTime() - now;
            }
        }
    }
    Notice(s_.AfterAddItemGroup, table, count);
}

void TQDXSckDispatch::SetKeyValue() {
    TraceTable("QDX_SETKEYVALUE");
    TQDXTableDef* table = Table();
    const int16_t key_id = p_.Int16(14);
    if (table != nullptr) success = table->ModifyKey(key_id, p_.From(16), p_.Order());
    Notice(s_.AfterSetKeyValue, table, key_id);
}

void TQDXSckDispatch::AddKey() {
    TraceTable("QDX_ADDKEY");
    TQDXTableDef* table = Table();
    const int16_t key_id = p_.Int16(14);
    if (table != nullptr) success = table->AddKey(key_id, p_.Byte(16), p_.Order(), p_.From(17));
    Notice(s_.AfterAddKey, table, key_id);
}

void TQDXSckDispatch::DelItemGroup() {
    TraceTable("QDX_DELITEMGROUP");
    TQDXTableDef* table = Table();
    if (table != nullptr) {
        if (!MayChange(s_.BeforeDeleteItemGroup, table, 0)) return;
        const int32_t id = p_.Int32(16);
        table->DeleteRecord(id, id, true);
    }
    Notice(s_.AfterDeleteItemGroup, table, 0);
}

void TQDXSckDispatch::Acknowledge() {
    if (s_.conn_state_ != QDX_STATE_LOGGED_IN) {
        TraceAs("QDX_SETENCRYPTION");
        s_.EncryptionAnswer(p_.Byte(12));
        return;
    }
    TraceAs("QDX_ACKNOWLEDGE");
    const int error = p_.Byte(12);
    s_.ProcessError(error);
    success = error == 0;
    if (error == QDXERR_UNCONFIRMED && !s_.last_sent_.empty() &&
        platform::Prompter().Confirm("confirm-request", "Are you sure?", false)) {
        auto* again = static_cast<uint8_t*>(std::malloc(s_.last_sent_.size()));
        if (again != nullptr) {
            std::memcpy(again, s_.last_sent_.data(), s_.last_sent_.size());
            again[QDX_OFS_FLAGS] |= QDX_FLAG_CONFIRMED;
        }
        s_.SendTracked(again);
    }
    Notice(s_.AfterAcknowledge, nullptr, 0);
}

void TQDXSckDispatch::Profile() {
    TraceAs("QDX_PROFILE");
    QDXProfileBody body;
    const QDXStatus status = qdx_read_pkt_profile_reply(p_.Bytes(), body);
    // A list without its closing empty name still gives the names that came.
    if (!status.ok() && body.Kind != 5) throw std::runtime_error(status.message);
    auto name = [&](size_t i) { return i < body.Names.size() ? body.Names[i] : std::string(); };
    switch (body.Kind) {
        case 1:
            s_.Settings.Profile = name(0);
            s_.CheckInProfiles(name(0));
            break;
        case 2:
            s_.Settings.Profile = name(0);
            s_.CheckOutProfiles(name(0));
            break;
        case 3:
            s_.CheckOutProfiles(name(0));
            s_.CheckInProfiles(name(1));
            break;
        case 5:
            s_.CloseLoginForm();
            s_.profile_names_ = body.Names;
            s_.OpenProfilesForm(s_.received_seq_ == QDX_SILENT_SEQ);
            break;
        default:
            break;
    }
}

void TQDXSck::ProcessCmd() {
    // A box opened from a handler runs the event loop: the run under way goes on after it.
    if (busy_) return;
    busy_ = true;
    while (void* packet = qdx_queue_take_first(deferred_queue_)) {
        retried_.insert(static_cast<const uint8_t*>(packet));
        qdx_queue_append(process_queue_, packet);
    }
    if (connection_ != nullptr)
        while (uint8_t* packet = qdx_recv(connection_)) qdx_queue_append(process_queue_, packet);

    for (;;) {
        if (timer_enabled_ && platform::TickCount() - last_timer_run_ms_ >= Settings.Timings.WatchIntervalMs) {
            FOnTimer();
            last_timer_run_ms_ = platform::TickCount();
        }
        if (connection_ == nullptr || qdx_queue_count(process_queue_) == 0) break;
        auto* packet = static_cast<uint8_t*>(qdx_queue_take_first(process_queue_));
        TPacketView view(packet);
        received_seq_ = qdx_read_header(packet).Seq;
        bytes_in_ += view.Length();
        if (!Fire(BeforePacket, nullptr, 0)) {
            if (pending_packet_ == packet) pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
            break;
        }
        TQDXSckDispatch handler(*this, view);
        try {
            handler.Run();
        } catch (const std::exception& error) {
            WriteToLog(std::string("!!! Error processing packet: ") + error.what() +
                       " (opcode=" + std::to_string(view.Opcode()) + ")");
            DumpPacket(view);
            if (OnPacketError) OnPacketError(app_, this, nullptr, view.Opcode());
            if (pending_packet_ == packet) pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
            busy_ = false;
            return;
        } catch (...) {
            WriteToLog("!!! Error processing packet: unknown error (opcode=" + std::to_string(view.Opcode()) + ")");
            DumpPacket(view);
            if (OnPacketError) OnPacketError(app_, this, nullptr, view.Opcode());
            if (pending_packet_ == packet) pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
            busy_ = false;
            return;
        }
        Fire(AfterPacket, nullptr, 0, handler.success);
        if (handler.handled) {
            pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
        } else {
            pending_packet_ = packet;
            qdx_queue_append(deferred_queue_, packet);
        }
    }
    busy_ = false;
}
