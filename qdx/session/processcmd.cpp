// TQDXSck::ProcessCmd, the dispatcher: drains what the transport received, hands each
// packet to the handler of its opcode with the session's events around it, runs the
// connection watch, and keeps back changes to tables the user is editing so that they
// are applied later, in their order. Every handler reads its body through the opcode's
// reader (qdx/wire/packet_parse.h) and acts on what it returns: a body the reader
// refuses ends the run the way an exception from an event handler does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include "kiv/format_settings.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_names.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/wire/packet_text.h"
#include "qdx/session/qdxsck.h"

namespace {

// Writes the packet as received to "packet.log" in the log folder, replacing what was there.
void DumpPacket(QDXPacketBytes packet) {
    // Creating the folder first lets the open succeed on a fresh install; O_TRUNC keeps only the
    // last failing packet, O_NOFOLLOW refuses a symbolic link in place of the file, and 0600 keeps
    // it readable by the owner alone.
    const std::string folder = platform::LogFolder();
    platform::ForceDirectories(folder);
    const std::string path = folder + "packet.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The dump only helps diagnosis, so a file that cannot be opened is skipped without a report.
    if (fd < 0) return;
    size_t done = 0;
    const size_t size = packet.size();
    // write may take fewer bytes than asked, so the loop goes on from the last offset written; a
    // zero or negative result stops it and leaves the file partly written.
    while (done < size) {
        const ssize_t n = ::write(fd, packet.data() + done, size - done);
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
    // A non-empty TMPDIR gets a trailing delimiter so names can be appended; an unset or empty one
    // falls back to "/tmp/".
    std::string folder = tmp && *tmp ? platform::IncludeTrailingPathDelimiter(tmp) : std::string("/tmp/");
    // When the chosen temporary folder is not writable, the data folder is used instead and
    // created if needed.
    if (::access(folder.c_str(), W_OK) != 0) {
        folder = platform::DataFolder();
        platform::ForceDirectories(folder);
    }
    // The name has the form "<seconds>-XXXXXX.html"; the six X's are the template mkstemps fills
    // in.
    std::string path = folder + std::to_string(static_cast<long long>(std::time(nullptr))) + "-XXXXXX.html";
    // The 5 counts the characters of ".html" that mkstemps keeps after the X's; it rewrites the
    // X's in the string in place and creates the file exclusively, so path holds the real name
    // once fd is valid.
    const int fd = ::mkstemps(path.data(), 5);
    if (fd < 0) return {};
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        // As in DumpPacket, short writes are resumed from the offset reached.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that was only partly written is removed, so no truncated page is ever shown.
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

// What the readers of record bodies take from the table a packet names; a table the
// session does not know gives the record ids alone.
std::span<const QDXFieldDef> LayoutOf(const TQDXTableDef* table) {
    // An unknown table gives an empty layout, and the readers then take only the record id.
    return table != nullptr ? table->Layout() : std::span<const QDXFieldDef>();
}
std::string_view NameOf(const TQDXTableDef* table) {
    // The table name is passed to the readers; an unknown table gives an empty view.
    return table != nullptr ? std::string_view(table->TableName) : std::string_view();
}

}  // namespace

// The handlers, with the session's inside view. Each returns the reader's status when
// the body could not be used; its "After" event has not fired then.
class TQDXSckDispatch {
public:
    TQDXSckDispatch(TQDXSck& session, QDXPacketBytes packet) : s_(session), p_(packet) {}

    // handled turns false only when a table refuses changes; ProcessCmd then keeps the packet and
    // tries it again on its next run. success goes to the "After" events and to AfterPacket.
    bool handled = true;
    bool success = true;

    QDXStatus Run();

private:
    uint8_t Opcode() const { return qdx_packet_opcode(p_.data()); }
    void TraceAs(const std::string& text) {
        // A packet tried again after it waited was traced when it came.
        if (!s_.Settings.Trace || s_.retried_.count(p_.data()) != 0) return;
        s_.WriteToLog("<< " + text);
    }
    // A table-related body: the table id it starts with, traced after the handler's name,
    // then the handler with that id.
    QDXStatus ForTable(const char* name, QDXStatus (TQDXSckDispatch::*handler)(int16_t)) {
        int16_t table_id;
        // A body too short for a table id ends the run before anything is traced.
        const QDXStatus read = qdx_packet_table_id(p_, table_id);
        if (!read) return read;
        TraceAs(std::string(name) + " " + std::to_string(table_id));
        return (this->*handler)(table_id);
    }
    TQDXTableDef* Table(int16_t table_id) {
        // An unknown table marks the packet as failed, but the handlers still fire their "After"
        // event, with a null table.
        TQDXTableDef* table = s_.FindTable(table_id);
        if (table == nullptr) success = false;
        return table;
    }
    // The change guard: the "Before" event, then whether the table takes changes now.
    // Either refusal ends the handler without its "After" event: nothing was applied.
    bool MayChange(const TQDXPacketQuery& before, TQDXTableDef* table, int id) {
        // A refused "Before" event only counts as a failure. A table that cannot take changes now
        // also clears handled, which makes ProcessCmd defer the packet instead of freeing it.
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
    // The "After" events receive success as it stands once the handler is done.
    void Notice(const TQDXPacketNotice& after, TQDXTableDef* table, int id) { s_.Fire(after, table, id, success); }

    QDXStatus Handshake();
    QDXStatus Login();
    QDXStatus Logout();
    QDXStatus ItemDetails(int16_t table_id);
    QDXStatus GetOptions(int16_t table_id);
    QDXStatus AddTable(int16_t table_id);
    QDXStatus DeleteTable(int16_t table_id);
    QDXStatus AddItem(int16_t table_id);
    QDXStatus DeleteItem(int16_t table_id);
    QDXStatus UpdateItem(int16_t table_id) { return Update(table_id, false); }
    QDXStatus UpdateItemPart(int16_t table_id) { return Update(table_id, true); }
    QDXStatus Update(int16_t table_id, bool part);
    QDXStatus AddItemGroup(int16_t table_id);
    QDXStatus SetKeyValue(int16_t table_id);
    QDXStatus AddKey(int16_t table_id);
    QDXStatus DelItemGroup(int16_t table_id);
    QDXStatus Acknowledge();
    QDXStatus Profile();

    TQDXSck& s_;
    QDXPacketBytes p_;
};

QDXStatus TQDXSckDispatch::Run() {
    // Each case returns the reader's status; cases that only trace or record something fall
    // through to Ok, so their packets are freed like handled ones.
    switch (Opcode()) {
        case QDX_HANDSHAKE: return Handshake();
        case QDX_LOGIN: return Login();
        case QDX_LOGOUT: return Logout();
        case QDX_ITEMDETAILS: return ForTable("QDX_ITEMDETAILS", &TQDXSckDispatch::ItemDetails);
        case QDX_GETOPTIONS: return ForTable("QDX_GETOPTIONS", &TQDXSckDispatch::GetOptions);
        case QDX_ADDTABLE: return ForTable("QDX_ADDTABLE", &TQDXSckDispatch::AddTable);
        case QDX_DELETETABLE: return ForTable("QDX_DELETETABLE", &TQDXSckDispatch::DeleteTable);
        case QDX_ADDITEMBYTABLE: return ForTable("QDX_ADDITEMBYTABLE", &TQDXSckDispatch::AddItem);
        case QDX_DELETEITEMBYTABLE: return ForTable("QDX_DELETEITEMBYTABLE", &TQDXSckDispatch::DeleteItem);
        case QDX_UPDATEITEMBYTABLE: return ForTable("QDX_UPDATEITEMBYTABLE", &TQDXSckDispatch::UpdateItem);
        case QDX_ADDITEMGROUP: return ForTable("QDX_ADDITEMGROUP", &TQDXSckDispatch::AddItemGroup);
        case QDX_SETKEYVALUE: return ForTable("QDX_SETKEYVALUE", &TQDXSckDispatch::SetKeyValue);
        case QDX_ADDKEY: return ForTable("QDX_ADDKEY", &TQDXSckDispatch::AddKey);
        // A keepalive only refreshes the time of the last sign from the server, which the
        // connection watch uses.
        case QDX_KEEPALIVE: s_.last_error_time_ = s_.Now(); break;
        case QDX_SERVICE: TraceAs("QDX_SERVICE"); break;
        case QDX_DELITEMGROUP: return ForTable("QDX_DELITEMGROUP", &TQDXSckDispatch::DelItemGroup);
        case QDX_UPDATEITEMPART: return ForTable("QDX_UPDATEITEMPART", &TQDXSckDispatch::UpdateItemPart);
        // This opcode means two things, and Acknowledge tells them apart by the connection state.
        case QDX_SETENCRYPTION: return Acknowledge();
        case QDX_PROFILE: return Profile();
        default: TraceAs("Unknown packet"); break;
    }
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::Handshake() {
    TraceAs("QDX_HANDSHAKE");
    QDXHandshakeReply reply;
    const QDXStatus read = qdx_read_pkt_handshake_reply(p_, reply);
    // Only an answer without error needs the modulus.
    if (!read && (!read.fixed_fields_read() || reply.Error == 0)) return read;
    s_.HandshakeAnswer(reply.Error, reply);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::Login() {
    TraceAs("QDX_LOGIN");
    QDXErrorBody body;
    const QDXStatus read = qdx_read_pkt_login_reply(p_, body);
    if (!read) return read;
    // The login answer gets only the error code; the reply carries nothing else here.
    s_.LoginAnswer(body.Error);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::Logout() {
    TraceAs("QDX_LOGOUT");
    QDXErrorBody body;
    const QDXStatus read = qdx_read_pkt_logout_reply(p_, body);
    if (!read) return read;
    // Every error code is handed to ProcessError first. A nonzero one asks for a disconnect,
    // naming the server, instead of logging out.
    s_.ProcessError(body.Error);
    if (body.Error != 0) {
        s_.RequestDisconnect("LOGOUT received from server '" + s_.GetFullServerName() + "'.");
        return QDXStatus::Ok();
    }
    // The server has ended the session: nothing more is sent to it.
    if (s_.conn_state_ > QDX_STATE_CONNECTING) s_.conn_state_ = QDX_STATE_CONNECTING;
    // Logout runs only after the state has been lowered, so it works on a session that no longer
    // sends to the server.
    s_.Logout();
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::ItemDetails(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    // An unknown table consumes the packet without a window; Table has already set success to
    // false.
    if (table == nullptr) return QDXStatus::Ok();
    QDXItemDetailsReply body;
    const QDXStatus read = qdx_read_pkt_itemdetails_reply(p_, table->TableName, body);
    // The fixed fields carry the record id, which the event and the title need; only a broken
    // value part is tolerated.
    if (!read.fixed_fields_read()) return read;
    // A value that cannot be read still opens the window, empty.
    std::string text;
    if (read)
        text = qdx_value_text(body.Value);
    else
        s_.WriteToLog(read.message);
    const int32_t id = body.RecordId;
    // Refusal by the BeforeItemDetails hook, when one is set, skips the window and counts as a
    // failure.
    if (s_.BeforeItemDetails && !s_.BeforeItemDetails(s_.app_, &s_, table, id, text)) {
        success = false;
        return QDXStatus::Ok();
    }
    const std::string title = "Record " + std::to_string(id);
    if (TQDXSck::IsHtml(text)) {
        const std::string path = WriteDetailsFile(text);
        // A details file that could not be written shows no window and marks the packet as failed.
        if (path.empty()) {
            success = false;
            return QDXStatus::Ok();
        }
        if (s_.Views) s_.Views->ShowDetails(title, "file://" + path, true);
    } else if (s_.Views) {
        s_.Views->ShowDetails(title, text, false);
    }
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::GetOptions(int16_t table_id) {
    TQDXTableDef* table = nullptr;
    // Table id 0 means the server's common options rather than one table's structure.
    if (table_id != 0) {
        table = Table(table_id);
        if (table != nullptr) {
            QDXStructure structure;
            const QDXStatus read = qdx_read_pkt_getoptions_reply(p_, table->TableName, structure);
            // A structure that cannot be read is the table's to log: the requests go on.
            table->CreateStructure(structure, read);
            table->ModifyGrid();
            // Once the structure is known, keys are requested and, when allowed, the items too;
            // each request takes a fresh sequence number.
            s_.SendTracked(qdx_pkt_getkeys(s_.NextSeq(), table_id));
            // AutoRequestItems can be switched off globally, or for one table with
            // NotRequestItems.
            if (s_.Settings.AutoRequestItems && !table->NotRequestItems)
                s_.SendTracked(qdx_pkt_getitems(s_.NextSeq(), table_id, 0, 0, 0));
        }
    } else if (s_.received_seq_ != QDX_SILENT_SEQ) {
        QDXStructure common;
        const QDXStatus read = qdx_read_pkt_getoptions_reply(p_, "", common);
        // Unlike a table structure, unreadable common options end the run.
        if (!read) return read;
        platform::TInputPrompt prompt;
        prompt.Id = "common-options";
        prompt.Caption = s_.GetFullServerName();
        prompt.Label = "Common options:";
        prompt.Text = common.Options;
        const auto answer = platform::Prompter().Input(prompt);
        // Nothing is sent when the prompt is cancelled or the text comes back unchanged.
        if (answer && *answer != common.Options)
            s_.SendTracked(qdx_pkt_saveoptions(s_.NextSeq(), 0, answer->c_str()));
    }
    // The event fires for both branches; the table is null for the common options and for an
    // unknown table.
    Notice(s_.AfterGetOptions, table, table_id);
    return QDXStatus::Ok();
}

// The body brings the table id again, with the table's names.
QDXStatus TQDXSckDispatch::AddTable(int16_t) {
    // The table id parameter is not used; the id is taken from the body instead.
    QDXAddTableReply body;
    const QDXStatus read = qdx_read_pkt_addtable_reply(p_, body);
    if (!read) return read;
    // tables_announced_ is set for every readable announcement, even one that is rejected below.
    s_.tables_announced_ = true;
    const std::string id_text = std::to_string(body.TableId);
    bool listed = false;
    // An entry matches a table by its class or by its id written as decimal text.
    for (const std::string& entry : s_.Settings.TableClasses)
        if (entry == body.TableClass || entry == id_text) listed = true;
    // With tcAccept the list admits tables; otherwise it excludes them. For example, with the list
    // {"Messages", "12"}, table 12 of class "Orders" is accepted under tcAccept and rejected under
    // the other option.
    const bool accepted = s_.Settings.TableClassesOpt == tcAccept ? listed : !listed;
    TQDXTableDef* table = nullptr;
    if (!accepted || (s_.BeforeAddTable && !s_.BeforeAddTable(s_.app_, &s_, body.TableName, body.TableClass,
                                                               body.TableCaption, body.TableId))) {
        success = false;
    } else {
        // An existing definition is reused, found by name and then by id. Otherwise a new one is
        // made and marked Dynamic, which tells DeleteTable to free it.
        table = s_.FindTable(body.TableName);
        if (table == nullptr) table = s_.FindTable(body.TableId);
        if (table == nullptr) {
            table = new TQDXTableDef();
            table->Dynamic = true;
            s_.AddTable(table);
        }
        // A table defined without its own dataset gets one, so records have somewhere to go.
        if (table->DataSet() == nullptr) table->CreateOwnDataSet();
        table->TableID = body.TableId;
        table->TableName = body.TableName;
        table->TableClass = body.TableClass;
        table->TableCaption = body.TableCaption;
        table->SetActive(true);
        // Only the class "Messages" marks the session's messages table; the latest announced one
        // wins.
        if (body.TableClass == "Messages") s_.messages_table_ = table;
        if (s_.Settings.AutoRequestStructure) s_.SendTracked(qdx_pkt_getoptions(s_.NextSeq(), body.TableId));
    }
    // A rejected table fires the event with a null table and success false.
    Notice(s_.AfterAddTable, table, body.TableId);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::DeleteTable(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    if (table != nullptr) {
        // Dynamic is read before the delete, because a dynamic table is freed by it.
        const bool freed = table->Dynamic;
        s_.DeleteTable(table);
        // A table the session made is gone now; nobody may be handed it.
        if (freed) table = nullptr;
    }
    Notice(s_.AfterDeleteTable, table, table_id);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::AddItem(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    QDXRecordBody body;
    // The body is read even for an unknown table, so the record id can still reach the event.
    const QDXStatus read = qdx_read_pkt_additembytable_reply(p_, LayoutOf(table), NameOf(table), body);
    if (!read.fixed_fields_read()) return read;
    const int32_t id = body.Record.Id;
    if (table != nullptr) {
        if (!MayChange(s_.BeforeAddItem, table, id)) return QDXStatus::Ok();
        // The read status is passed on, so a record whose fields were only partly read can still
        // be added.
        success = table->AddRecord(body.Record, true, false, read);
    }
    Notice(s_.AfterAddItem, table, id);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::DeleteItem(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    QDXRecordRefBody body;
    const QDXStatus read = qdx_read_pkt_deleteitembytable_reply(p_, body);
    if (!read) return read;
    const int32_t id = body.RecordId;
    if (table != nullptr) {
        if (!MayChange(s_.BeforeDeleteItem, table, id)) return QDXStatus::Ok();
        // Only a positive record id is deleted; zero or a negative id marks the packet as failed.
        if (id > 0)
            table->DeleteRecord(id, id, true);
        else
            success = false;
    }
    Notice(s_.AfterDeleteItem, table, id);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::Update(int16_t table_id, bool part) {
    TQDXTableDef* table = Table(table_id);
    QDXRecordBody full;
    QDXPartialRecordBody partial;
    // part chooses between the reader for a partial record and the one for a whole record, and the
    // matching events.
    const QDXStatus read = part ? qdx_read_pkt_updateitempart_reply(p_, LayoutOf(table), NameOf(table), partial)
                                : qdx_read_pkt_updateitembytable_reply(p_, LayoutOf(table), NameOf(table), full);
    if (!read.fixed_fields_read()) return read;
    const int32_t id = part ? partial.Record.Id : full.Record.Id;
    const TQDXPacketQuery& before = part ? s_.BeforeUpdateItemPart : s_.BeforeUpdateItem;
    if (table != nullptr) {
        if (!MayChange(before, table, id)) return QDXStatus::Ok();
        // Fast modify is skipped when it is disabled for the session or for this table; the record
        // is then applied through AddRecord.
        const bool full_path = s_.Settings.DisableFastModify || table->DisableFastModify;
        bool applied;
        if (part)
            applied = full_path ? table->AddRecord(partial.Record, true, read)
                                : table->FastModifyRecord(partial.Record, read);
        else
            applied = full_path ? table->AddRecord(full.Record, true, true, read)
                                : table->FastModifyRecord(full.Record, read);
        if (!applied) {
            success = false;
            // A record that was not found is logged only when the dataset is not filtered.
            if (table->DataSet() != nullptr && !table->DataSet()->Filtered())
                s_.WriteToLog("CAUTION: Table " + std::to_string(table_id) + ", record " + std::to_string(id) +
                              " not found.");
        }
    }
    Notice(part ? s_.AfterUpdateItemPart : s_.AfterUpdateItem, table, id);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::AddItemGroup(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    QDXItemGroupCursor group;
    const QDXStatus read = qdx_read_pkt_additemgroup_reply(p_, group);
    if (!read) return read;
    if (table != nullptr) {
        // A group has no single record id, so 0 goes to the event.
        if (!MayChange(s_.BeforeAddItemGroup, table, 0)) return QDXStatus::Ok();
        success = table->AddRecords(group);
        // For a non-empty, open "Time" table, the offset is the Time field's value minus local
        // now. For example, 12:00:05 from the server and 12:00:00 locally give an offset of five
        // seconds.
        if (table->TableClass == "Time" && table->DataSet() != nullptr && table->DataSet()->Active() &&
            !table->DataSet()->IsEmpty()) {
            if (const kiv::TField* field = table->DataSet()->FindField("Time")) {
                const kiv::TDateTime now = s_.Now();
                s_.time_refreshed_ = now;
                s_.time_offset_ = field->AsDateTime() - now;
            }
        }
    }
    // The event gets the number of records in the group in place of an id.
    Notice(s_.AfterAddItemGroup, table, group.Count);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::SetKeyValue(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    int16_t key_id;
    // The key id is read whether or not the table is known, so the event always has it.
    QDXStatus read = qdx_packet_key_id(p_, key_id);
    if (!read) return read;
    if (table != nullptr) {
        // The value is read by its key's type: without the key there is nothing to set.
        const TQDXKeyDef* key = table->GetKeyDef(key_id);
        if (key == nullptr) {
            success = false;
        } else {
            QDXKeyValueBody body;
            // The reader needs the key's type byte to decode the value.
            read = qdx_read_pkt_setkeyvalue_reply(p_, key->TypeByte(), table->TableName, body);
            success = table->ModifyKey(body, read);
        }
    }
    Notice(s_.AfterSetKeyValue, table, key_id);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::AddKey(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    int16_t key_id;
    QDXStatus read = qdx_packet_key_id(p_, key_id);
    if (!read) return read;
    if (table != nullptr) {
        QDXKeyDef key;
        read = qdx_read_pkt_addkey_reply(p_, table->TableName, key);
        // Only the fixed fields are required; a partly read key definition goes to AddKey with its
        // status.
        if (!read.fixed_fields_read()) return read;
        success = table->AddKey(key, read);
    }
    Notice(s_.AfterAddKey, table, key_id);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::DelItemGroup(int16_t table_id) {
    TQDXTableDef* table = Table(table_id);
    if (table != nullptr) {
        // The change guard runs before the body is read, so a bad body ends the run after the
        // "Before" event has already fired.
        if (!MayChange(s_.BeforeDeleteItemGroup, table, 0)) return QDXStatus::Ok();
        QDXItemRangeBody body;
        const QDXStatus read = qdx_read_pkt_delitemgroup_reply(p_, body);
        if (!read) return read;
        table->DeleteRecord(body.FirstId, body.FirstId, true);
    }
    Notice(s_.AfterDeleteItemGroup, table, 0);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::Acknowledge() {
    // Before login the opcode answers the session key; afterwards it acknowledges requests.
    const bool logged_in = s_.conn_state_ == QDX_STATE_LOGGED_IN;
    TraceAs(logged_in ? "QDX_ACKNOWLEDGE" : "QDX_SETENCRYPTION");
    QDXErrorBody body;
    const QDXStatus read = qdx_read_pkt_setencryption_reply(p_, body);
    if (!read) return read;
    if (!logged_in) {
        // Before login, the error code only answers the encryption request.
        s_.EncryptionAnswer(body.Error);
        return QDXStatus::Ok();
    }
    s_.ProcessError(body.Error);
    // After login, any nonzero error marks the packet as failed.
    success = body.Error == 0;
    // For an unconfirmed request the user is asked to confirm. The last packet sent is then
    // copied, the confirmed flag is set in its flags byte, and it is sent again.
    if (body.Error == QDXERR_UNCONFIRMED && !s_.last_sent_.empty() &&
        platform::Prompter().Confirm("confirm-request", "Are you sure?", false)) {
        auto* again = static_cast<uint8_t*>(std::malloc(s_.last_sent_.size()));
        if (again != nullptr) {
            std::memcpy(again, s_.last_sent_.data(), s_.last_sent_.size());
            again[QDX_OFS_FLAGS] |= QDX_FLAG_CONFIRMED;
        }
        s_.SendTracked(again);
    }
    // The acknowledgement names no table, so the event gets null and 0.
    Notice(s_.AfterAcknowledge, nullptr, 0);
    return QDXStatus::Ok();
}

QDXStatus TQDXSckDispatch::Profile() {
    TraceAs("QDX_PROFILE");
    QDXProfileBody body;
    const QDXStatus read = qdx_read_pkt_profile_reply(p_, body);
    // A list without its closing empty name still gives the names that came.
    if (!read.fixed_fields_read()) return read;
    // A name the list lacks reads as an empty string, so the cases below never index past its end.
    auto name = [&](size_t i) { return i < body.Names.size() ? body.Names[i] : std::string(); };
    // Kinds 1 and 2 set the current profile, then check it in or out; kind 3 checks the first name
    // out and the second in; kind 5 replaces the name list and opens the profiles form; any other
    // kind is ignored.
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
            // The form is told whether the list answered a request sent with the silent sequence
            // number.
            s_.OpenProfilesForm(s_.received_seq_ == QDX_SILENT_SEQ);
            break;
        default:
            break;
    }
    return QDXStatus::Ok();
}

void TQDXSck::ProcessCmd() {
    // A box opened from a handler runs the event loop: the run under way goes on after it.
    if (busy_) return;
    // busy_ is cleared on every exit, including the fault path.
    busy_ = true;
    // Deferred packets go first, marked as retried, so changes held back from an edited table keep
    // their order ahead of newly received ones.
    while (void* packet = qdx_queue_take_first(deferred_queue_)) {
        retried_.insert(static_cast<const uint8_t*>(packet));
        qdx_queue_append(process_queue_, packet);
    }
    if (connection_ != nullptr)
        while (uint8_t* packet = qdx_recv(connection_)) qdx_queue_append(process_queue_, packet);

    for (;;) {
        // The watch runs on every pass, even when the queue is empty, but only once
        // WatchIntervalMs has passed since its last run.
        if (timer_enabled_ && platform::TickCount() - last_timer_run_ms_ >= Settings.Timings.WatchIntervalMs) {
            FOnTimer();
            last_timer_run_ms_ = platform::TickCount();
        }
        // The loop stops when the queue is empty or the connection is gone; packets still queued
        // wait for a later call.
        if (connection_ == nullptr || qdx_queue_count(process_queue_) == 0) break;
        auto* packet = static_cast<uint8_t*>(qdx_queue_take_first(process_queue_));
        // The length comes from the packet's own header.
        const QDXPacketBytes bytes(packet, static_cast<size_t>(qdx_packet_length(packet)));
        // received_seq_ is set before any handler runs, because the handlers compare it with the
        // silent sequence number.
        received_seq_ = qdx_read_header(packet).Seq;
        bytes_in_ += static_cast<int64_t>(bytes.size());
        // A BeforePacket refusal drops this packet and ends the run; the rest of the queue waits.
        if (!Fire(BeforePacket, nullptr, 0)) {
            // pending_packet_ must not keep pointing at a buffer about to be freed.
            if (pending_packet_ == packet) pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
            break;
        }
        TQDXSckDispatch handler(*this, bytes);
        // Why the packet could not be handled: its body, or an event handler's exception.
        std::optional<std::string> fault;
        try {
            const QDXStatus read = handler.Run();
            if (!read) fault = read.message;
        } catch (const std::exception& error) {
            fault = error.what();
        } catch (...) {
            fault = "unknown error";
        }
        // On a fault the packet is logged, dumped and reported, then freed, and the run ends;
        // later packets stay queued for the next call.
        if (fault) {
            const uint8_t opcode = qdx_packet_opcode(packet);
            WriteToLog("!!! Error processing packet: " + *fault + " (opcode=" + std::to_string(opcode) + ")");
            DumpPacket(bytes);
            if (OnPacketError) OnPacketError(app_, this, nullptr, opcode);
            if (pending_packet_ == packet) pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
            busy_ = false;
            return;
        }
        // AfterPacket fires for handled and deferred packets alike.
        Fire(AfterPacket, nullptr, 0, handler.success);
        if (handler.handled) {
            pending_packet_ = nullptr;
            retried_.erase(packet);
            std::free(packet);
        } else {
            // A deferred packet is kept rather than freed, and the next call puts it at the front
            // again.
            pending_packet_ = packet;
            qdx_queue_append(deferred_queue_, packet);
        }
    }
    busy_ = false;
}
