// Structure and keys of a remote table, from the server's definitions.
#include <algorithm>

#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_text.h"
#include "qdx/session/qdxtabledef.h"
#include "qdx/session/qdxtabledef_values.h"

namespace {

// Alignment value 2 gives right, 3 gives center; any other value, 0 and 1 included, gives left.
TQDXAlignment AlignmentOf(uint8_t flags) {
    switch (flags & QDX_FIELD_ALIGNMENT) {
    case 2: return TQDXAlignment::taRightJustify;
    case 3: return TQDXAlignment::taCenter;
    default: return TQDXAlignment::taLeftJustify;
    }
}

}  // namespace

// Resets the table for a new definition, then adds the hidden read-only _Id_ as field, definition
// and column 0. Every server field therefore lands at index 1 or above, which the record code's
// i+1 mapping relies on. active_ and loaded_ are reset even when there is no dataset.
bool TQDXTableDef::BeginStructure() {
    active_ = true;
    loaded_ = false;
    layout_.clear();
    field_defs_.clear();
    columns_.clear();
    id_index_.clear();
    index_capacity_ = 100;
    index_sorted_ = true;
    if (!dataset_) return false;
    if (dataset_->State() != kiv::TDataSetState::dsBrowse) dataset_->Cancel();
    dataset_->Close();
    dataset_->ClearFields();
    dataset_->FieldDefs().clear();
    dataset_->AddFieldDef("_Id_", kiv::TFieldType::ftInteger);
    TQDXFieldDef id;
    id.TypeWord = QDX_TYPE_INT32;
    id.Name = id.Caption = "_Id_";
    id.Visible = false;
    id.ReadOnly = true;
    id.GridColumn = 0;
    field_defs_.push_back(std::move(id));
    TQDXGridColumn column;
    column.FieldName = column.Title = "_Id_";
    column.Visible = false;
    column.ReadOnly = true;
    columns_.push_back(std::move(column));
    return true;
}

// Undoes a failed build: the dataset is closed with no fields and the grid is told its columns
// changed. Keys are left as they are.
void TQDXTableDef::AbandonStructure() {
    layout_.clear();
    field_defs_.clear();
    columns_.clear();
    if (dataset_) {
        dataset_->Close();
        dataset_->ClearFields();
        dataset_->FieldDefs().clear();
    }
    if (grid_) grid_->ColumnsChanged();
}

// Turns one server field into a dataset field, a definition and a grid column, kept in step.
// TypeWord packs the type in the low 16 bits and the flags above them.
bool TQDXTableDef::AddFieldFrom(const QDXFieldDef& field) {
    TQDXFieldDef def;
    def.TypeWord = static_cast<uint32_t>(field.Type) | (static_cast<uint32_t>(field.Flags) << 16);
    def.Name = field.Name;
    def.Caption = field.Caption;
    def.Enumeration = field.Enumeration;
    const uint8_t flags = field.Flags;
    // IgnoreReadOnly overrides the hidden flag too, so only names in InvisibleFields, compared
    // case-insensitively, then stay hidden.
    const bool hidden = (flags & QDX_FIELD_HIDDEN) && !IgnoreReadOnly;
    const bool listed_invisible = std::any_of(InvisibleFields.begin(), InvisibleFields.end(),
                                              [&](const std::string& name) { return kiv::SameText(name, field.Name); });
    def.Visible = !hidden && !listed_invisible;
    def.Alignment = AlignmentOf(flags);
    def.Passed = (flags & QDX_FIELD_PASSED) != 0;
    def.ReadOnly = (flags & QDX_FIELD_READONLY) && !IgnoreReadOnly;
    if (!def.Enumerated()) {
        // Doubles take their decimals from the socket, or 2 without one; fixed64 always gets 2.
        if (def.TypeCode() == QDX_TYPE_DOUBLE) def.Decimals = socket_ ? socket_->Decimals() : 2;
        if (def.TypeCode() == QDX_TYPE_FIXED64) def.Decimals = 2;
    }
    def.DefaultText = qdx_table::DefaultTextFor(def.TypeWord, def.Decimals);
    int size = 0;
    const kiv::TFieldType type = qdx_table::DataSetFieldType(def, StringSize, size);
    // Blobs take the full record path: the in-place writer handles no binary stores.
    if (type == kiv::TFieldType::ftBlob) DisableFastModify = true;
    try {
        // A failure here, such as a repeated name, stops the build; BuildStructure then abandons
        // the whole structure.
        dataset_->AddFieldDef(def.Name, type, size);
    } catch (const std::exception&) {
        Log("Error: possible duplicate column or incorrect column parameters.");
        return false;
    }
    TQDXGridColumn column;
    column.FieldName = def.Name;
    column.Title = def.Caption;
    column.Visible = def.Visible;
    column.Alignment = def.Alignment;
    column.ReadOnly = def.ReadOnly;
    if (def.Enumerated()) {
        for (const QDXEnumEntry& entry : def.Enumeration.Entries) column.PickList.push_back(qdx_value_text(entry.Value));
        // The drop-down button is shown unless the grid is read-only.
        column.DropDownButton = !(grid_ && grid_->GridReadOnly());
    }
    // Column and definition are appended together, so GridColumn is the index of both.
    def.GridColumn = static_cast<int>(columns_.size());
    columns_.push_back(std::move(column));
    field_defs_.push_back(std::move(def));
    return true;
}

// Adds every field, then opens the dataset; any failure abandons it all. On success layout_ keeps
// the field list the group reader uses, and the result counts server fields without _Id_.
std::optional<int> TQDXTableDef::BuildStructure(const std::vector<QDXFieldDef>& fields) {
    for (const QDXFieldDef& field : fields) {
        if (!AddFieldFrom(field)) {
            AbandonStructure();
            return std::nullopt;
        }
    }
    try {
        dataset_->Open();
    } catch (const std::exception& error) {
        Log("Error: can't create table view (" + TableName + ").");
        Log(std::string("Returned: ") + error.what());
        AbandonStructure();
        return std::nullopt;
    }
    // With HideGrid the grid is hidden when no column is visible or the socket does not request
    // items automatically.
    if (HideGrid && grid_) {
        const bool any_visible = std::any_of(columns_.begin(), columns_.end(),
                                             [](const TQDXGridColumn& column) { return column.Visible; });
        if (!any_visible || !(socket_ && socket_->AutoRequestItems())) grid_->SetGridVisible(false);
    }
    if (grid_) grid_->ColumnsChanged();
    layout_ = fields;
    return static_cast<int>(fields.size());
}

// Every field type is checked before any field is added, so an unknown type leaves no partial
// table. TableOptions is stored even when the read failed.
std::optional<int> TQDXTableDef::CreateStructure(const QDXStructure& structure, const QDXStatus& read) {
    if (!BeginStructure()) return std::nullopt;
    TableOptions = structure.Options;
    if (!read) {
        Log(read.message);
        AbandonStructure();
        return std::nullopt;
    }
    for (const QDXFieldDef& field : structure.Fields) {
        if (!qdx_type_is_valid(field.Type & QDX_TYPE_CODE_MASK)) {
            Log("Error: unknown field type: " + std::to_string(field.Type) + ". Can't create table " + TableName);
            AbandonStructure();
            return std::nullopt;
        }
    }
    return BuildStructure(structure.Fields);
}

// Sets a date or date-time editor on each editable column whose dataset field has that type;
// read-only columns are reset to no editor.
void TQDXTableDef::ModifyGrid() {
    if (NotCreateControls || !dataset_) return;
    for (TQDXGridColumn& column : columns_) {
        column.DateEditor = TQDXDateEditor::None;
        if (column.ReadOnly) continue;
        const kiv::TField* field = dataset_->FindField(column.FieldName);
        if (!field) continue;
        if (field->DataType() == kiv::TFieldType::ftDate) column.DateEditor = TQDXDateEditor::Date;
        if (field->DataType() == kiv::TFieldType::ftDateTime) column.DateEditor = TQDXDateEditor::DateTime;
    }
    if (grid_) grid_->ColumnsChanged();
}

// ---------------------------------------------------------------- keys

bool TQDXTableDef::TakeKeyValue(TQDXKeyDef& key, const QDXValue& value) {
    // The value must carry the key's wire type. An enumerated key stores the text of the entry for
    // the code, any other key the value's text formatted by its flags.
    bool ok = value.Type() == key.WireType();
    if (ok) {
        if (key.Enumerated())
            ok = qdx_enumeration_text(key.Enumeration, static_cast<int16_t>(value.AsInt64()), key.Value);
        else
            key.Value = qdx_value_text(value, key.Flags());
    }
    if (!ok) Log("Error in key data. Table " + TableName + ". Key ID " + std::to_string(key.KeyId));
    return ok;
}

// Replaces the key with the same KeyId in place, else appends one; the returned reference points
// into key_defs_ and holds only until the next append.
TQDXKeyDef& TQDXTableDef::StoreKey(TQDXKeyDef key) {
    for (TQDXKeyDef& known : key_defs_)
        if (known.KeyId == key.KeyId) return known = std::move(key);
    key_defs_.push_back(std::move(key));
    return key_defs_.back();
}

bool TQDXTableDef::AddKey(const QDXKeyDef& key, const QDXStatus& read) {
    // A value fault leaves the definition whole; any other leaves no key.
    const bool defined = read.ok() || read.fault == QDXFault::Value;
    // The log names the key when its type is invalid, or carries the read's own message when the
    // definition faulted.
    if (!defined || !qdx_type_is_valid(key.Type & QDX_TYPE_CODE_MASK)) {
        Log(defined ? "Error in key. Table " + TableName + ". Key ID " + std::to_string(key.KeyId) : read.message);
        return false;
    }
    TQDXKeyDef def;
    def.KeyId = key.KeyId;
    def.TypeWord = static_cast<uint32_t>(key.Type) | (static_cast<uint32_t>(key.Flags) << 16);
    def.Name = key.Name;
    def.Caption = key.Caption;
    def.Enumeration = key.Enumeration;
    // A key whose value is unreadable is still a key: PutKey can set it.
    TQDXKeyDef& stored = StoreKey(std::move(def));
    if (!read) {
        Log(read.message);
        return false;
    }
    return TakeKeyValue(stored, key.Value);
}

// Only keys already stored by AddKey take a new value; an unknown KeyId returns false without
// logging.
bool TQDXTableDef::ModifyKey(const QDXKeyValueBody& body, const QDXStatus& read) {
    TQDXKeyDef* key = nullptr;
    for (TQDXKeyDef& known : key_defs_)
        if (known.KeyId == body.KeyId) key = &known;
    if (!key) return false;
    if (!read) {
        Log(read.message);
        return false;
    }
    return TakeKeyValue(*key, body.Value);
}

// Builds and sends a set-key-value packet from text; key_defs_ is not changed here.
bool TQDXTableDef::PutKey(int16_t key_id, std::string_view text) {
    const TQDXKeyDef* key = GetKeyDef(key_id);
    if (!key || !socket_) return false;
    QDXValue value;
    if (key->Enumerated()) {
        const auto entry = std::find_if(key->Enumeration.Entries.begin(), key->Enumeration.Entries.end(),
                                        [&](const QDXEnumEntry& e) { return qdx_value_text(e.Value) == text; });
        // An enumerated key sends the code of the entry whose text matches exactly; unmatched text
        // is parsed as a 16-bit value.
        value = entry != key->Enumeration.Entries.end() ? QDXValue::Int16(static_cast<int16_t>(entry->Code))
                                                        : QDXTextToValue(QDX_TYPE_INT16, text);
    } else {
        // A key value is at most 64000 bytes: a string with its NUL, a wide string with
        // two bytes for each unit and its terminator.
        if (key->WireType() == QDX_TYPE_STRING) text = text.substr(0, std::min<size_t>(text.size(), 63999));
        if (key->WireType() == QDX_TYPE_WIDESTRING) text = text.substr(0, std::min<size_t>(text.size(), 31999));
        value = QDXTextToValue(key->TypeWord, text);
    }
    // TableID is narrowed to 16 bits for the packet.
    return Send(qdx_pkt_setkeyvalue(socket_->NextSeq(), static_cast<int16_t>(TableID), key_id, value));
}
