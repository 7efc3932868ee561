// Helpers for the remote table tests: a session stand-in that records what the table
// sends, logs and asks, a grid stand-in, and server packets built with the packet
// library's answer builders (or by hand where they refuse), read by the packet readers
// and handed to the table the way the dispatcher does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/session/qdxtabledef.h"

namespace table_test {

// The packet builders' results are released with std::free. Packet owns one such buffer.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Packet = std::unique_ptr<uint8_t, FreeDeleter>;

// Takes ownership of a built packet, copies the number of bytes its header's length gives, and
// frees the buffer. A null result, which a builder gives when it refuses, becomes an empty vector.
inline std::vector<uint8_t> Bytes(uint8_t* packet) {
    Packet owned(packet);
    if (!owned) return {};
    const auto length = static_cast<size_t>(qdx_packet_length(owned.get()));
    return {owned.get(), owned.get() + length};
}

inline qdx_byte_order Order(const std::vector<uint8_t>& packet) { return qdx_packet_order(packet.data()); }

// A packet of the opcode around a body written by hand, in the given byte order.
inline std::vector<uint8_t> PacketWith(uint8_t opcode, const std::vector<uint8_t>& body,
                                       qdx_byte_order order = QDX_HOST_ORDER) {
    // The header space is reserved first and filled in place, then the body is appended. Length
    // counts header and body together.
    std::vector<uint8_t> packet(QDX_HEADER_SIZE);
    QDXPacketHeader header;
    // Only an explicit little-endian request sets the header flag. Every other order value leaves
    // the flags at 0.
    header.Flags = order == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = opcode;
    header.Length = static_cast<int32_t>(QDX_HEADER_SIZE + body.size());
    qdx_write_header(packet.data(), header);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

// The packet's first `size` bytes, its Length saying so.
inline std::vector<uint8_t> Cut(std::vector<uint8_t> packet, size_t size) {
    // Shortening alone would leave the header claiming the old length. Rewriting Length keeps the
    // short packet self-consistent. The byte order is read back from the cut packet, so size must
    // still cover the header.
    packet.resize(size);
    qdx_set_u32(packet.data() + QDX_OFS_LENGTH, static_cast<uint32_t>(size), Order(packet));
    return packet;
}

// A QDX_GETOPTIONS answer for table 7 around a block of options and definitions written
// by hand (the builder refuses bad definitions).
inline std::vector<uint8_t> StructureBlock(const std::vector<uint8_t>& block,
                                           qdx_byte_order order = QDX_HOST_ORDER) {
    // The body starts with the two-byte table id 7, written in the packet's byte order, before the
    // hand-written block.
    std::vector<uint8_t> body(2);
    qdx_set_u16(body.data(), 7, order);
    body.insert(body.end(), block.begin(), block.end());
    return PacketWith(QDX_GETOPTIONS, body, order);
}

// A QDX_GETOPTIONS answer read and handed to the table as the dispatcher does.
inline std::optional<int> TakeStructure(TQDXTableDef& table, const std::vector<uint8_t>& packet) {
    // Only the fixed fields must read. The full status is then passed to CreateStructure, which is
    // where a later read error, such as a broken enumeration, turns into a failed set-up and its
    // log line.
    QDXStructure structure;
    const QDXStatus read = qdx_read_pkt_getoptions_reply(packet, table.TableName, structure);
    EXPECT_TRUE(read.fixed_fields_read()) << read.message;
    return table.CreateStructure(structure, read);
}

// A QDX_ADDITEMGROUP answer handed to the table as the dispatcher does.
inline bool TakeGroup(TQDXTableDef& table, const std::vector<uint8_t>& packet) {
    // Records are handed over only when the whole packet read cleanly. A bad packet returns false
    // without touching the table.
    QDXItemGroupCursor group;
    const QDXStatus read = qdx_read_pkt_additemgroup_reply(packet, group);
    EXPECT_TRUE(read.ok()) << read.message;
    return read.ok() && table.AddRecords(group);
}

// A QDX_ADDKEY answer read and handed to the table as the dispatcher does.
inline bool TakeKey(TQDXTableDef& table, const std::vector<uint8_t>& packet) {
    QDXKeyDef key;
    const QDXStatus read = qdx_read_pkt_addkey_reply(packet, table.TableName, key);
    EXPECT_TRUE(read.fixed_fields_read()) << read.message;
    return table.AddKey(key, read);
}

// A session that records everything the table does through it: sent packets, errors, log lines,
// questions, messages and its list of bound tables. Each public member sets a reply or holds a
// record.
class FakeOwner : public TQDXTableOwner {
public:
    // The sequence starts at 100 and increases by one per call.
    int16_t NextSeq() override { return seq++; }
    int SendPkt(uint8_t* packet) override {
        // The packet is owned before the failure check, so it is freed whether or not it is
        // recorded. A non-zero send_result is returned as the send's error, and nothing is stored.
        Packet owned(packet);
        if (send_result != 0) return send_result;
        sent.push_back(Bytes(owned.release()));
        return 0;
    }
    void ProcessError(int code) override { errors.push_back(code); }
    void WriteToLog(std::string_view text) override { log.emplace_back(text); }
    bool LoggedIn() const override { return logged_in; }
    TQDXApplication* QDXApp() const override { return app; }
    int Decimals() const override { return decimals; }
    bool CheckDuplicates() const override { return check_duplicates; }
    bool AutoRequestItems() const override { return auto_request_items; }
    // Answers are used in order. When none are left, every further question is answered no.
    bool AskYesNo(const std::string& question) override {
        questions.push_back(question);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void AddTable(TQDXTableDef* table) override { tables.push_back(table); }
    // std::erase removes every copy of the pointer, not just the first.
    void RemoveTable(TQDXTableDef* table) override { std::erase(tables, table); }
    void MessageRecordAdded(TQDXTableDef& table) override {
        // Reads "_Id_" from the dataset's current record, so the table must have a dataset when a
        // message record is added.
        message_ids.push_back(table.DataSet()->FieldByName("_Id_").AsInteger());
    }

    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    TQDXApplication* app = nullptr;
    int16_t seq = 100;
    int send_result = 0;
    bool logged_in = true;
    // Doubles default to 2 decimals, which gives the "0.00" default texts.
    int decimals = 2;
    bool check_duplicates = false;
    // Automatic requests are on by default, which keeps grids visible in the HideGrid cases.
    bool auto_request_items = true;
    std::deque<bool> answers;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> errors;
    std::vector<std::string> log;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<TQDXTableDef*> tables;
    std::vector<int32_t> message_ids;
};

// A grid whose font is 7 pixels a character and that shows ten rows.
class FakeGrid : public TQDXTableGrid {
public:
    // Each call counts one change, so tests can check that the columns were rebuilt.
    void ColumnsChanged() override { ++columns_changed; }
    bool GridVisible() const override { return visible; }
    void SetGridVisible(bool value) override { visible = value; }
    bool GridReadOnly() const override { return read_only; }
    bool EditorActive() const override { return editor_active; }
    bool DateEditorActive() const override { return false; }
    // Closing editors is what clears editor_active. This is how a test sees the edit guard cancel
    // an open cell editor.
    void CancelEditors() override { editor_active = false; }
    // 7 pixels per character, counted in bytes of the text.
    int TextWidth(std::string_view text) const override { return 7 * static_cast<int>(text.size()); }
    int TopRecord() const override { return top; }
    void SetTopRecord(int record) override { top = record; }
    int VisibleRows() const override { return 10; }
    int LeftColumn() const override { return left; }
    void SetLeftColumn(int column) override { left = column; }
    void FocusColumn(int column) override { focused = column; }
    void Repaint() override { ++repaints; }

    int columns_changed = 0;
    bool visible = true;
    bool read_only = false;
    bool editor_active = false;
    int top = 0;
    int left = 0;
    // -1 means no column has been focused yet.
    int focused = -1;
    int repaints = 0;
};

// The caption is always the name followed by " caption", which is what the tests expect to see as
// titles and captions.
inline QDXFieldDef Field(uint8_t type, const char* name, uint8_t flags = 0) {
    QDXFieldDef field;
    field.Type = type;
    field.Flags = flags;
    field.Name = name;
    field.Caption = std::string(name) + " caption";
    return field;
}

// Builds a string-valued enumeration. Each pair is the entry's code and its text.
inline QDXEnumeration Entries(std::initializer_list<std::pair<int, const char*>> entries) {
    QDXEnumeration enumeration;
    enumeration.ValueType = QDX_TYPE_STRING;
    for (const auto& [code, text] : entries) enumeration.Entries.push_back({code, QDXValue::String(text)});
    return enumeration;
}

inline QDXFieldDef EnumField(const char* name, QDXEnumeration entries, uint8_t flags = 0) {
    QDXFieldDef field = Field(QDX_TYPE_STRING | QDX_TYPE_ENUMERATED, name, flags);
    field.Enumeration = std::move(entries);
    return field;
}

// A QDX_GETOPTIONS answer for the table.
inline std::vector<uint8_t> StructurePacket(int16_t table_id, std::vector<QDXFieldDef> fields,
                                            const char* options = "opts") {
    // Built with the answer builder using sequence number 1. The default options text is "opts".
    QDXStructure structure;
    structure.TableId = table_id;
    structure.Options = options;
    structure.Fields = std::move(fields);
    return Bytes(qdx_pkt_getoptions_reply(1, structure));
}

inline std::vector<uint8_t> GroupPacket(int16_t table_id, const std::vector<QDXRecord>& records) {
    return Bytes(qdx_pkt_additemgroup_reply(1, table_id, records, 0, 0, 0));
}

inline QDXRecord Record(int32_t id, std::vector<QDXValue> values) {
    QDXRecord record;
    record.Id = id;
    record.Values = std::move(values);
    return record;
}

// The user's form, fixed for the test: mm/dd/yyyy, hh:nn:ss, "." decimals.
class FixedUserForm {
public:
    // Saves the current user format settings and installs default ones, changing only the decimal
    // separator. The destructor puts the saved settings back. Copying is deleted so that the
    // restore happens once.
    explicit FixedUserForm(char decimal = '.') : saved_(kiv::UserFormatSettings()) {
        kiv::TFormatSettings form;
        form.DecimalSeparator = decimal;
        kiv::SetUserFormatSettings(form);
    }
    ~FixedUserForm() { kiv::SetUserFormatSettings(saved_); }
    FixedUserForm(const FixedUserForm&) = delete;
    FixedUserForm& operator=(const FixedUserForm&) = delete;

private:
    kiv::TFormatSettings saved_;
};

// A table bound to a fake owner, with a dataset of its own.
struct BoundTable {
    // Name "T" and id 7 match the table id written into StructurePacket and StructureBlock, and
    // the "T" in the expected log lines. The dataset is created before the table is bound to the
    // owner.
    BoundTable() {
        table.TableName = "T";
        table.TableID = 7;
        table.CreateOwnDataSet();
        table.SetQDXSocket(&owner);
    }
    // The table is unbound in the destructor's body. That body runs before any member is
    // destroyed, so the owner is still alive when the table leaves its list.
    ~BoundTable() { table.SetQDXSocket(nullptr); }

    std::optional<int> Structure(std::vector<QDXFieldDef> fields) {
        return TakeStructure(table, StructurePacket(7, std::move(fields)));
    }
    bool Group(const std::vector<QDXRecord>& records) { return TakeGroup(table, GroupPacket(7, records)); }
    kiv::TKivMemoryData& Data() { return *table.DataSet(); }
    // Collects each record's "_Id_" in dataset order. The raw field value is held as int64 and
    // narrowed to int32.
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        kiv::TField& id = Data().FieldByName("_Id_");
        for (int i = 0; i < Data().RecordCount(); ++i)
            ids.push_back(static_cast<int32_t>(std::get<int64_t>(Data().RecordFieldValue(i, id))));
        return ids;
    }
    // position is 0-based. Text(1, …) reads the second record.
    std::string Text(int position, const char* field) {
        return Data().RecordFieldAsString(position, Data().FieldByName(field));
    }

    // Members are built in order: form, then owner, then table, and destroyed in reverse. The
    // format settings are therefore fixed before the table exists and restored after it is gone,
    // and the owner outlives the table.
    FixedUserForm form;
    FakeOwner owner;
    TQDXTableDef table;
};

}  // namespace table_test
