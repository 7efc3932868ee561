// TQDXTableDef: the client's copy of one table that the server publishes. It holds the
// table's structure (fields with types, captions, flags and enumerations), its keys
// (named request parameters such as a start time) and its records, kept in an in-memory
// table (kiv::TKivMemoryData). The session feeds it the server's structure, key and
// record packets; the user's edits go back to the server as add, update and delete
// requests.
//
// The table takes what the packet readers (qdx/wire/packet_parse.h) give: structures,
// key definitions and values, records, partial records and a cursor over a record group,
// each with the status of reading it. The wire layout is read only there; the table gives
// the readers its layout, logs a reader's fault line where it meets the fault, and applies
// what was read before a fault as the reader's status allows.
//
// The table reaches its session only through TQDXTableOwner, and a view showing it only
// through TQDXTableGrid, so it runs (and is tested) without either.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/wire/packet_values.h"

class TQDXApplication;
class TQDXTableDef;
namespace qdx_table {
struct TFieldValue;
}

// What a table needs of its session (TQDXSck implements it).
class TQDXTableOwner {
public:
    virtual ~TQDXTableOwner() = default;

    // The sequence number for the next request (the counter advances).
    virtual int16_t NextSeq() = 0;
    // Sends a finished packet; the owner takes it in every case (a refused packet is
    // freed) and returns the error code, 0 on success.
    virtual int SendPkt(uint8_t* packet) = 0;
    // Records, logs and shows an error code; 0 clears the error mark.
    virtual void ProcessError(int code) = 0;
    // A line in the application log, naming the session.
    virtual void WriteToLog(std::string_view text) = 0;
    // Logged in (the only state in which the user's edits are sent).
    virtual bool LoggedIn() const = 0;
    virtual TQDXApplication* QDXApp() const = 0;

    // Session settings the tables follow.
    virtual int Decimals() const = 0;             // places of double fields, 2
    virtual bool CheckDuplicates() const = 0;     // refuse groups repeating a known id
    virtual bool AutoRequestItems() const = 0;    // records asked for after a structure

    // Boxes: the desktop shows them, tests and unattended runs script them.
    virtual bool AskYesNo(const std::string& question) = 0;  // true for Yes
    virtual void ShowMessage(const std::string& text) = 0;

    // The session's table list: a table joins it when bound, leaves it when destroyed.
    virtual void AddTable(TQDXTableDef* table) = 0;
    virtual void RemoveTable(TQDXTableDef* table) = 0;
    // A record was added to a table of class "Messages" (the application's message
    // store copies it; the table's dataset is on the new record).
    virtual void MessageRecordAdded(TQDXTableDef& table) = 0;
};

enum class TQDXAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TQDXDateEditor { None, Date, DateTime };

// One column of the grid that shows the table; the view lays itself out from these.
struct TQDXGridColumn {
    std::string FieldName;
    std::string Title;
    int Width = 40;
    bool Visible = true;
    TQDXAlignment Alignment = TQDXAlignment::taLeftJustify;
    bool ReadOnly = false;
    std::vector<std::string> PickList;   // entry texts of an enumerated field
    bool DropDownButton = false;         // a pick list the user may open
    TQDXDateEditor DateEditor = TQDXDateEditor::None;  // embedded editor (ModifyGrid)
    bool BoldTitle = false;              // the column the table is sorted on
};

// A view showing the table (a data grid); implemented by the desktop.
class TQDXTableGrid {
public:
    virtual ~TQDXTableGrid() = default;
    virtual void ColumnsChanged() = 0;  // re-read TQDXTableDef::Columns()
    virtual bool GridVisible() const = 0;
    virtual void SetGridVisible(bool visible) = 0;
    virtual bool GridReadOnly() const = 0;
    virtual bool EditorActive() const = 0;      // a cell editor is open
    virtual bool DateEditorActive() const = 0;  // a visible date editor on the grid
    virtual void CancelEditors() = 0;
    virtual int TextWidth(std::string_view text) const = 0;  // pixels in the grid font
    virtual int TopRecord() const = 0;     // record number (0-based) on the first row
    virtual void SetTopRecord(int record) = 0;
    virtual int VisibleRows() const = 0;
    virtual int LeftColumn() const = 0;
    virtual void SetLeftColumn(int column) = 0;
    virtual void FocusColumn(int column) = 0;
    virtual void Repaint() = 0;
};

// One field of the table. Index 0 is the record id "_Id_".
struct TQDXFieldDef {
    // Type code in the low byte (with QDX_TYPE_ENUMERATED for an enumerated field), the
    // definition's flags byte in bits 16-23.
    uint32_t TypeWord = 0;
    std::string Name;
    std::string Caption;
    bool Visible = true;
    TQDXAlignment Alignment = TQDXAlignment::taLeftJustify;
    bool Passed = false;    // flag 0x80, kept with the field
    bool ReadOnly = false;
    std::string DefaultText;  // what a zero or empty value shows with flag 0x40
    int Decimals = 0;
    int GridColumn = -1;
    QDXEnumeration Enumeration;

    uint8_t TypeByte() const { return static_cast<uint8_t>(TypeWord & 0xFF); }
    uint8_t TypeCode() const { return TypeByte() & QDX_TYPE_CODE_MASK; }
    uint8_t Flags() const { return static_cast<uint8_t>((TypeWord >> 16) & 0xFF); }
    bool Enumerated() const { return (TypeByte() & QDX_TYPE_ENUMERATED) != 0; }
    uint8_t WireType() const { return qdx_wire_type(TypeByte()); }
    bool HasDefault() const { return (Flags() & QDX_FIELD_HAS_DEFAULT) != 0; }
};

struct TQDXKeyDef {
    int16_t KeyId = 0;
    uint32_t TypeWord = 0;  // as TQDXFieldDef::TypeWord
    std::string Name;
    std::string Caption;
    QDXEnumeration Enumeration;
    std::string Value;  // the current value as text

    uint8_t TypeByte() const { return static_cast<uint8_t>(TypeWord & 0xFF); }
    uint8_t Flags() const { return static_cast<uint8_t>((TypeWord >> 16) & 0xFF); }
    bool Enumerated() const { return (TypeByte() & QDX_TYPE_ENUMERATED) != 0; }
    uint8_t WireType() const { return qdx_wire_type(TypeByte()); }
};

// Text to a value of a field's or key's type (type word as above), the way the user's
// texts are sent: numbers and date-times in the user's form, durations (flag 0x08) as
// "h:m:s" (or blank-separated). A text that does not convert gives zeroed data of the
// type. A blob takes the text's bytes (its length travels with it, so the record stays
// readable even when empty); null and picture carry no data. An enumerated type word
// reads the text as the int16 code.
QDXValue QDXTextToValue(uint32_t type_word, std::string_view text);

// The numbers of the records one group added to an empty table, beside the texts its
// fields show: integer and packed decimal fields carry them, each the double its text
// reads as, so a reader takes the number instead of reading the text back.
struct TQDXGroupNumbers {
    int32_t FirstId = 0;            // the dataset's record id (bookmark) of the group's first record
    int Rows = 0;                   // records, their ids rising by one from FirstId
    int Columns = 0;                // values per record: one per dataset field, by field index
    std::vector<uint8_t> Carried;   // per column: 1 when the numbers stand for its texts
    std::vector<double> Values;     // Rows × Columns; NaN where the text is no number
};

class TQDXTableDef : public QObject {
    Q_OBJECT

public:
    explicit TQDXTableDef(QObject* parent = nullptr);
    // Leaves the session's list and cleans up; a dataset of its own is freed. A dataset
    // placed elsewhere must outlive the table (it is closed here). The grid is not
    // touched any more: a view may be gone first.
    ~TQDXTableDef() override;

    // ---- published properties
    std::string TableName;
    std::string TableClass;
    int TableID = -1;
    bool Dynamic = false;         // made by the session, freed by it
    bool DynamicDataSet = false;  // the dataset was made by the session (it owns it)
    bool AlwaysModify = false;
    bool HideGrid = false;
    bool IgnoreReadOnly = false;
    bool IgnoreLoadCheck = false;
    bool NotCreateControls = false;
    bool Indexed = false;
    bool KeepPosition = false;
    bool DisableFastModify = false;
    bool NotRequestItems = false;
    std::vector<std::string> InvisibleFields;
    int StringSize = 255;
    bool DescendingSort = false;

    // Setting a session adds the table to its list (and takes it off the old one's).
    TQDXTableOwner* QDXSocket() const { return socket_; }
    void SetQDXSocket(TQDXTableOwner* socket);
    kiv::TKivMemoryData* DataSet() const { return dataset_; }
    // A dataset placed elsewhere (a data module); the table does not free it.
    void SetDataSet(kiv::TKivMemoryData* dataset);
    // A dataset of the table's own, freed by Cleanup and the destructor; sets
    // DynamicDataSet. The session makes one for a table that has none.
    kiv::TKivMemoryData* CreateOwnDataSet();
    TQDXTableGrid* Grid() const { return grid_; }
    void SetGrid(TQDXTableGrid* grid) { grid_ = grid; }

    // ---- state
    std::string TableCaption;
    std::string TableOptions;
    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }
    // A record group has arrived since the structure (the session's load check).
    bool Loaded() const { return loaded_; }
    // After each applied record: "1" added / "0" updated, then per dataset field (id
    // first) "1" when it received a new value.
    const std::string& ChangedFields() const { return changed_fields_; }
    // ";"-separated field names the owner may set for PostData modes 4 and 5.
    std::string ChangedFieldNames;
    kiv::TDateTime LastFree() const { return last_free_; }
    int32_t RefreshId() const { return refresh_id_; }
    // The clock CanModify and the "Time" table use; tests move it.
    std::function<kiv::TDateTime()> Clock;

    int FieldDefCount() const { return static_cast<int>(field_defs_.size()); }
    const TQDXFieldDef* GetFieldDef(int index) const;
    int KeyDefCount() const { return static_cast<int>(key_defs_.size()); }
    const TQDXKeyDef* GetKeyDef(int key_id) const;
    const TQDXKeyDef* KeyByName(std::string_view name) const;
    const std::vector<TQDXGridColumn>& Columns() const { return columns_; }
    int IndexCount() const { return static_cast<int>(id_index_.size()); }
    int IndexCapacity() const { return index_capacity_; }

    // ---- structure (QDX_GETOPTIONS answer)
    // From the structure the reader gave and the status of reading it. The number of
    // fields made from the definitions (the id "_Id_", always field 0, not counted), or
    // none when the set-up failed: a fault in reading (its line logged), an unknown type
    // or a field the dataset refuses (logged). The dataset is then left closed without
    // fields.
    std::optional<int> CreateStructure(const QDXStructure& structure, const QDXStatus& read = {});
    // The field definitions of the current structure as they came: the layout the readers
    // of this table's records take (empty without a structure).
    std::span<const QDXFieldDef> Layout() const { return layout_; }
    // Marks date and date-time columns for embedded date editors (unless
    // NotCreateControls) and tells the grid.
    void ModifyGrid();

    // ---- keys (QDX_ADDKEY, QDX_SETKEYVALUE)
    // A key definition and the status of reading it. A definition that could not be read
    // or has an unknown type logs its line and keeps nothing. A value that could not be
    // read, is not of the key's type or is an enumeration code without entry logs "Error
    // in key data. ..." and keeps the key with an empty value (PutKey can still set it).
    // False on any fault.
    bool AddKey(const QDXKeyDef& key, const QDXStatus& read = {});
    // A key's new value, its faults as AddKey's; false also when there is no such key.
    bool ModifyKey(const QDXKeyValueBody& body, const QDXStatus& read = {});
    // Sends the key's new value (QDX_SETKEYVALUE); false when there is no such key or
    // the request could not be made.
    bool PutKey(int16_t key_id, std::string_view text);

    // ---- records
    // One record (QDX_ADDITEMBYTABLE: add; QDX_UPDATEITEMBYTABLE: update) and the status
    // of reading it. After a Value fault (its line logged) the values that came are
    // applied and the fields after them left as they were. False when nothing was
    // applied (missing record, no open dataset, a fault before the values). Values
    // that cannot be shown (an enumeration code without entry) are logged and leave
    // their fields empty.
    bool AddRecord(const QDXRecord& record, bool keep_view, bool update, const QDXStatus& read = {});
    // A partial update (QDX_UPDATEITEMPART) the same way; a field index the table does
    // not have (an Item fault, logged) applies nothing.
    bool AddRecord(const QDXPartialRecord& record, bool keep_view, const QDXStatus& read = {});
    // The numbers of the group that filled the table, while the table holds that group
    // alone; null after any other change the table makes or sees (a record count that is
    // not the group's). A change made straight on the dataset with the same count goes
    // unseen: take them when the group arrives (in AfterAddItemGroup).
    const TQDXGroupNumbers* GroupNumbers() const;
    // A record group read record by record from the cursor into a record the table keeps,
    // with the views told once at the end. A record without its id (logged) ends the
    // group; a record cut inside a value is applied as far as it came and ends it. Sets
    // Loaded, also when the table could not be set up (nothing more will come for it).
    // False when not every record was applied.
    bool AddRecords(QDXItemGroupCursor& group);
    // An update written straight into the stored record, without the edit cycle; the
    // grid is repainted when the record is in view, the dataset refreshed otherwise.
    // Faults as AddRecord's.
    bool FastModifyRecord(const QDXRecord& record, const QDXStatus& read = {});
    bool FastModifyRecord(const QDXPartialRecord& record, const QDXStatus& read = {});
    // (0, 0) empties; (0, n) ids ≤ n; (n, 0) ids ≥ n; (a, b) the first record found
    // with a ≤ id ≤ b. The view returns to the record it was on either way.
    void DeleteRecord(int32_t first, int32_t last, bool keep_view);
    bool FindRecordByID(int32_t id);
    // Record number (0-based position) or −1.
    int FastFindRecordByID(int32_t id, bool index_only);
    void Reindex();
    void AddIndex(int32_t id, int record_number);
    void FIndexSort();

    // ---- the user's side
    // Whether server changes may be applied now (else the packet waits): free unless
    // the dataset is editing or a grid editor is open; after a minute of editing the
    // user's edit gives way. The minute counts from when the table was last seen free.
    bool CanModify();
    // Sends the user's pending edit (only logged in, while editing or inserting):
    //   inserting               QDX_ADDITEMBYTABLE with every field
    //   mode 0                  QDX_UPDATEITEMBYTABLE with every field
    //   mode 1 / 2              QDX_UPDATEITEMPART when fewer than all / than half of
    //                           the fields differ from the stored record, else full
    //   mode 3 / 4 / 5          QDX_UPDATEITEMPART with the non-empty fields / the fields
    //                           named in ChangedFieldNames / the named non-empty ones
    // A partial update with nothing to send sends nothing. The local edit is dropped
    // once the request is made (the server's answer applies it). Returns empty, or the
    // text of an editable enumerated field that matches no entry: then nothing is sent,
    // the grid moves to that column and the edit stays open. ChangedFieldNames is
    // emptied in every case.
    std::string PostData(int mode);
    // Asks the server to delete the current record (after "Are you sure you want to
    // delete record?" with ask); an unsaved insert is just dropped.
    void DeleteCurrentRecord(bool ask);
    // Asks for the whole table again (QDX_GETITEMS 0, 0, 0). The answer replaces the
    // contents, so they are emptied once the request is sent, and the cursor returns
    // to the record that was current.
    void Refresh();
    // Copies the current record of source into a new record of destination, by name.
    static void AppendRecordFrom(kiv::TKivMemoryData& destination, kiv::TKivMemoryData& source);

    // ---- grid helpers
    void SortGrid(int column, const std::string& field_name);
    void SortGrid(int column, int field_index);
    void MakeUnsorted();
    void ScrollGrid(int rows);

    // For a "ClientOptions" table: keeps the row "Server" in the registry.
    void AnalyseParams();
    // Back to a table without structure (logout, QDX_DELETETABLE).
    void Cleanup();

private:
    struct ViewState;
    enum class ApplyResult { Applied, NotApplied, Truncated };

    kiv::TDateTime NowTime() const;
    void Log(const std::string& text) const;
    bool Send(uint8_t* packet);
    void DropDataSet();

    bool BeginStructure();
    void AbandonStructure();
    bool AddFieldFrom(const QDXFieldDef& field);
    std::optional<int> BuildStructure(const std::vector<QDXFieldDef>& fields);
    bool TakeKeyValue(TQDXKeyDef& key, const QDXValue& value);
    TQDXKeyDef& StoreKey(TQDXKeyDef key);

    // The values of a record at hand: a full record's in field order, or a partial
    // record's (index, value) pairs.
    struct RecordValues {
        int32_t id = 0;
        std::span<const QDXValue> full;
        std::span<const QDXFieldValue> pairs;
        bool partial = false;
    };
    static RecordValues ValuesOf(const QDXRecord& record);
    static RecordValues ValuesOf(const QDXPartialRecord& record);
    // Calls take(dataset field index, value) for each value the table has a field for.
    template <typename Take>
    void ForEachValue(const RecordValues& values, Take take) const;
    bool FieldsKnown(const RecordValues& values) const;
    bool ApplyKeepingView(const RecordValues& values, bool keep_view, bool update, const QDXStatus& read);
    bool FastModify(const RecordValues& values, const QDXStatus& read);
    // numbers: where the record's carried numbers go (one per dataset field), or null.
    ApplyResult ApplyRecord(const RecordValues& values, const QDXStatus& read, bool widen, bool update,
                            double* numbers = nullptr);
    // Sets up group_numbers_ for a group of `count` records coming into an empty table.
    void BeginGroupNumbers(int count);
    void StoreValue(kiv::TField& field, const TQDXFieldDef& def, const qdx_table::TFieldValue& value);
    void WidenColumn(const TQDXFieldDef& def, const qdx_table::TFieldValue& value);
    void DataError(const TQDXFieldDef& def) const;
    int32_t RecordIdAt(int position) const;
    int32_t RecordIdAt(int position, kiv::TField& id) const;
    ViewState SaveView() const;
    void RestoreView(const ViewState& view);

    TQDXTableOwner* socket_ = nullptr;
    kiv::TKivMemoryData* dataset_ = nullptr;
    std::unique_ptr<kiv::TKivMemoryData> own_dataset_;
    TQDXTableGrid* grid_ = nullptr;
    bool active_ = false;
    bool loaded_ = false;
    std::string changed_fields_;
    kiv::TDateTime last_free_ = 0;
    int32_t refresh_id_ = -1;
    std::vector<QDXFieldDef> layout_;
    std::vector<TQDXFieldDef> field_defs_;
    // Reused from record to record, so that a group costs no allocation per value.
    QDXRecord group_record_;
    TQDXGroupNumbers group_numbers_;
    bool group_numbers_valid_ = false;
    std::vector<TQDXKeyDef> key_defs_;
    std::vector<TQDXGridColumn> columns_;
    bool columns_changed_ = false;
    std::vector<std::pair<int32_t, int>> id_index_;  // (record id, record number)
    int index_capacity_ = 100;
    bool index_sorted_ = true;
};
