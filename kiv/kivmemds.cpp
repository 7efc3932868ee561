// TKivMemoryData: structure, lifecycle, records and views. The cursor, editing,
// sorting, lookup, position-based access and copying live in their own kivmemds_*.cpp
// files.
#include "kiv/kivmemds.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <unordered_map>

#include "kiv/format_settings.h"
#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

namespace detail {

// Loose records are built with placement new into over-aligned raw memory, so the destructor is
// run explicitly and the memory goes back through the matching aligned operator delete; a null
// holder does nothing.
void RecordDeleter::operator()(TKivMemoryRecord* record) const {
    if (!record) return;
    record->~TKivMemoryRecord();
    ::operator delete(static_cast<void*>(record), std::align_val_t{alignof(std::max_align_t)});
}

}  // namespace detail

namespace {

// Records may not grow beyond this; a larger structure is a mistake in its sizes.
constexpr int64_t kLargestBlock = 64 * 1024 * 1024;

// Hashes a name with each byte lowered by std::tolower, so names that differ only in letter case
// hash alike and FoldedEqual can match them; is_transparent lets find take a string_view without
// building a std::string.
struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        size_t h = 14695981039346656037ull;
        for (char c : s) h = (h ^ static_cast<size_t>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
        return h;
    }
};

struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};

}  // namespace

// Name lookup for the fields in fields_ only. RebuildFieldIndex refills it after every change of
// structure, so FindField never returns a detached field.
struct TKivMemoryData::FieldIndex {
    std::unordered_map<std::string, TField*, FoldedHash, FoldedEqual> by_name;
};

// The text vector is made on first use; records of tables without text slots carry a null blobs_.
std::vector<std::string>& TKivMemoryRecord::Blobs() {
    if (!blobs_) blobs_ = std::make_unique<std::vector<std::string>>();
    return *blobs_;
}

// Returns one shared empty vector instead of allocating when the record has no slots.
const std::vector<std::string>& TKivMemoryRecord::Blobs() const {
    static const std::vector<std::string> none;
    return blobs_ ? *blobs_ : none;
}

// Linear search of the list; -1 for a record not in it, such as the insert record before Post or a
// loose record.
int TKivMemoryRecord::Index() const {
    const auto& records = dataset_->records_;
    const auto it = std::find(records.begin(), records.end(), this);
    return it == records.end() ? -1 : static_cast<int>(it - records.begin());
}

TKivMemoryData::TKivMemoryData() : field_index_(std::make_unique<FieldIndex>()), pool_(std::make_unique<RecordPool>()) {}

TKivMemoryData::~TKivMemoryData() {
    filter_record_ = nullptr;
    ClearRecords();
}

// ----------------------------------------------------------------- structure

void TKivMemoryData::AddFieldDef(std::string name, TFieldType type, int size, bool required) {
    // Names clash regardless of case: with "Name" defined, "NAME" raises the duplicate error.
    if (name.empty()) DatabaseError("Field name missing");
    if (size < 0) DatabaseError("Invalid field size");
    for (const TFieldDef& def : field_defs_)
        if (SameText(def.Name, name)) DatabaseError("Duplicate field name '" + name + "'");
    field_defs_.push_back(TFieldDef{std::move(name), type, size, required, {}});
}

// The new field gets the next index but no offset or slot until LayOutFields runs on Open. Setting
// persistent_fields_ makes BuildFields derive the definitions from the fields instead of the other
// way round.
TField& TKivMemoryData::AddField(std::string name, TFieldType type, int size, TFieldKind kind) {
    CheckInactive();
    if (name.empty()) DatabaseError("Field name missing");
    if (size < 0) DatabaseError("Invalid field size");
    if (FindField(name)) DatabaseError("Duplicate field name '" + name + "'");
    TField* field = AdoptField(std::move(name), type, size, kind, false, true);
    FieldAccess::SetLayout(*field, FieldCount(), -1, -1);
    fields_.push_back(field);
    persistent_fields_ = true;
    RebuildFieldIndex();
    return *field;
}

// The TField objects stay in field_store_. Clearing persistence and layout leaves them detached
// (index -1), which also makes them candidates for reuse by AdoptField.
void TKivMemoryData::ClearFields() {
    CheckInactive();
    for (TField* field : fields_) {
        FieldAccess::SetLayout(*field, -1, -1, -1);
        FieldAccess::SetPersistent(*field, false);
    }
    fields_.clear();
    autoinc_fields_.clear();
    index_fields_.clear();
    persistent_fields_ = false;
    block_size_ = blob_count_ = slot_count_ = 0;
    RebuildFieldIndex();
}

// Case-insensitive through the folded index; nullptr when no current field has the name.
TField* TKivMemoryData::FindField(std::string_view name) const {
    const auto it = field_index_->by_name.find(name);
    return it == field_index_->by_name.end() ? nullptr : it->second;
}

TField& TKivMemoryData::FieldByName(std::string_view name) const {
    TField* field = FindField(name);
    if (!field) FieldNotFound(name);
    return *field;
}

// A field object for the structure; a default field left over from an earlier opening
// with the same description is used again, so pointers kept by callers stay good.
TField* TKivMemoryData::AdoptField(std::string name, TFieldType type, int size, TFieldKind kind, bool required,
                                   bool persistent) {
    // Reuse is tried only for fields built from definitions. A candidate must be detached, not
    // persistent and equal in every attribute. Its read-only flag is reset for the new opening.
    // For example, closing and reopening with unchanged definitions hands back the same TField*
    // for each field.
    if (!persistent) {
        for (const auto& field : field_store_) {
            if (field->index_ < 0 && !field->persistent_ && field->name_ == name && field->type_ == type &&
                field->size_ == size && field->kind_ == kind && field->required_ == required) {
                field->read_only_ = false;
                return field.get();
            }
        }
    }
    field_store_.push_back(std::unique_ptr<TField>(new TField(this, std::move(name), type, size, kind, required)));
    TField* field = field_store_.back().get();
    field->persistent_ = persistent;
    return field;
}

// Recurses depth first, the parent before its children. A child "City" of "Address" becomes
// "Address.City", and its own children are prefixed "Address.City.". Duplicates are checked
// case-insensitively against the fields added so far in this build.
void TKivMemoryData::AddFieldsFromDef(const TFieldDef& def, const std::string& prefix) {
    if (def.Name.empty()) DatabaseError("Field name missing");
    if (def.Size < 0) DatabaseError("Invalid field size");
    const std::string name = prefix + def.Name;
    for (const TField* field : fields_)
        if (SameText(field->name_, name)) DatabaseError("Duplicate field name '" + name + "'");
    TField* field = AdoptField(name, def.DataType, def.Size, TFieldKind::fkData, def.Required, false);
    FieldAccess::SetLayout(*field, FieldCount(), -1, -1);
    fields_.push_back(field);
    for (const TFieldDef& child : def.ChildDefs) AddFieldsFromDef(child, name + ".");
}

// Exactly one of two sources describes the structure: the persistent fields when any exist,
// otherwise the field definitions.
void TKivMemoryData::BuildFields() {
    if (persistent_fields_) {
        // Persistent fields describe the structure; the definitions follow them.
        field_defs_.clear();
        for (const TField* field : fields_)
            if (FieldAccess::IsData(*field))
                field_defs_.push_back(TFieldDef{field->name_, field->type_, field->size_, field->required_, {}});
        LayOutFields();
        RebuildFieldIndex();
        return;
    }
    // Any failure here (bad name or size, duplicate, oversized block) detaches the fields added so
    // far, so the table is left with no fields before the exception is rethrown.
    try {
        for (const TFieldDef& def : field_defs_) AddFieldsFromDef(def, "");
        LayOutFields();
    } catch (...) {
        for (TField* field : fields_) FieldAccess::SetLayout(*field, -1, -1, -1);
        fields_.clear();
        autoinc_fields_.clear();
        block_size_ = blob_count_ = slot_count_ = 0;
        RebuildFieldIndex();
        throw;
    }
    RebuildFieldIndex();
}

// Flag byte and value of every stored field in definition order; blobs (and the text
// of variants) in text slots.
void TKivMemoryData::LayOutFields() {
    // Each stored field gets a flag byte followed by its value. A first field of storage size 4
    // sits at offset 0, and the next begins at 5. Blob fields get a text slot and no offset.
    // Variant fields get both an offset and a slot. Fields of storage size 0 get neither.
    int64_t offset = 0;
    int slot = 0;
    int blobs = 0;
    autoinc_fields_.clear();
    for (size_t i = 0; i < fields_.size(); ++i) {
        TField& field = *fields_[i];
        int field_offset = -1;
        int field_slot = -1;
        if (FieldAccess::IsData(field)) {
            if (IsBlobType(field.type_)) {
                field_slot = slot++;
                ++blobs;
            } else if (const int size = FieldStorageSize(field.type_, field.size_); size > 0) {
                field_offset = static_cast<int>(offset);
                offset += 1 + static_cast<int64_t>(size);
                // Checked after every field, so the running total never exceeds kLargestBlock.
                if (offset > kLargestBlock) DatabaseError("Invalid field size");
                if (field.type_ == TFieldType::ftVariant) field_slot = slot++;
                if (field.type_ == TFieldType::ftAutoInc) autoinc_fields_.push_back(&field);
            }
        }
        FieldAccess::SetLayout(field, static_cast<int>(i), field_offset, field_slot);
    }
    block_size_ = static_cast<int>(offset);
    slot_count_ = slot;
    blob_count_ = blobs;
}

void TKivMemoryData::RebuildFieldIndex() {
    field_index_->by_name.clear();
    for (TField* field : fields_) field_index_->by_name.emplace(field->name_, field);
}

void TKivMemoryData::CheckActive() const {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TKivMemoryData::CheckInactive() const {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

// ----------------------------------------------------------------- lifecycle

void TKivMemoryData::Open() {
    // BuildFields has to run first: the pool's slot size, the loose records and every record block
    // depend on block_size_ and slot_count_.
    if (Active()) return;
    BuildFields();
    pool_->Reset(kRecordDataOffset + static_cast<size_t>(block_size_));
    edit_buffer_ = NewLooseRecord();
    filter_scratch_ = NewLooseRecord();
    // The first ID handed out after this is kFirstLastID + 1.
    last_id_ = kFirstLastID;
    auto_inc_ = 1;
    modified_ = false;
    // An empty cursor, with both Bof and Eof set. SetState sends deUpdateState before
    // deDataSetChange follows.
    SetCursor(-1, true, true);
    SetState(TDataSetState::dsBrowse);
    Notify(TDataEvent::deDataSetChange);
}

void TKivMemoryData::Close() {
    if (!Active()) return;
    ClearRecords();
    edit_buffer_.reset();
    filter_scratch_.reset();
    filter_record_ = nullptr;
    index_fields_.clear();
    auto_inc_ = 1;
    modified_ = false;
    SetCursor(-1, true, true);
    // Detached fields keep their objects, so the next Open can adopt them again through
    // AdoptField. Persistent fields keep their index and layout.
    if (!persistent_fields_) {
        // Fields made from the definitions belong to one opening.
        for (TField* field : fields_) FieldAccess::SetLayout(*field, -1, -1, -1);
        fields_.clear();
        autoinc_fields_.clear();
        block_size_ = blob_count_ = slot_count_ = 0;
        RebuildFieldIndex();
    }
    SetState(TDataSetState::dsInactive);
}

void TKivMemoryData::EmptyTable() {
    if (!Active()) return;
    CheckBrowseMode();
    ClearRecords();
    SetCursor(-1, true, true);
    Notify(TDataEvent::deDataSetChange);
}

// ----------------------------------------------------------------- records

int32_t TKivMemoryData::NextID() {
    // The increment is done in unsigned arithmetic so it wraps without overflow: after INT32_MAX
    // the next ID is INT32_MIN.
    last_id_ = static_cast<int32_t>(static_cast<uint32_t>(last_id_) + 1u);
    return last_id_;
}

TKivMemoryRecord* TKivMemoryData::NewRecord() { return AllocateRecord(NextID()); }

// The record's constructor allocates the text vector and may throw; the pool slot is handed back
// before the exception goes on. The data block is left as the pool gave it.
TKivMemoryRecord* TKivMemoryData::AllocateRecord(int32_t id) {
    void* slot = pool_->Allocate();
    try {
        return new (slot) TKivMemoryRecord(this, id, static_cast<size_t>(slot_count_));
    } catch (...) {
        pool_->Release(slot);
        throw;
    }
}

void TKivMemoryData::DropInsertRecord() {
    if (!insert_record_) return;
    FreeRecord(insert_record_);
    insert_record_ = nullptr;
}

void TKivMemoryData::FreeRecord(TKivMemoryRecord* record) {
    record->~TKivMemoryRecord();
    pool_->Release(record);
}

// The insert record is dropped first because it also comes from the pool. Each listed record is
// destroyed explicitly so its texts are freed. The pool is then reset at the current record size,
// and IDs restart.
void TKivMemoryData::ClearRecords() {
    DropInsertRecord();
    // The pool's reset frees the slots all at once.
    for (TKivMemoryRecord* record : records_) record->~TKivMemoryRecord();
    records_.clear();
    pool_->Reset(kRecordDataOffset + static_cast<size_t>(block_size_));
    last_id_ = kFirstLastID;
}

// Lives outside the pool, has ID 0 and a zeroed block, and is freed by RecordDeleter when its
// holder goes. Open uses these for the edit buffer and the filter copy.
RecordHolder TKivMemoryData::NewLooseRecord() const {
    void* memory = ::operator new(kRecordDataOffset + static_cast<size_t>(block_size_),
                                  std::align_val_t{alignof(std::max_align_t)});
    TKivMemoryRecord* record = nullptr;
    try {
        record = new (memory) TKivMemoryRecord(const_cast<TKivMemoryData*>(this), 0, static_cast<size_t>(slot_count_));
    } catch (...) {
        ::operator delete(memory, std::align_val_t{alignof(std::max_align_t)});
        throw;
    }
    std::memset(record->Data(), 0, static_cast<size_t>(block_size_));
    return RecordHolder(record);
}

// Both records must follow this table's layout. When slot_count_ is nonzero the constructor gave
// both a text vector, so the dereferences hold.
void TKivMemoryData::CopyRecordInto(const TKivMemoryRecord& from, TKivMemoryRecord& to) const {
    to.id_ = from.id_;
    std::memcpy(to.Data(), from.Data(), static_cast<size_t>(block_size_));
    if (slot_count_ > 0) *to.blobs_ = *from.blobs_;
}

void TKivMemoryData::CheckPosition(int position) const {
    if (position < 0 || position >= RecordCount())
        DatabaseError("List index out of bounds (" + std::to_string(position) + ")");
}

TKivMemoryRecord* TKivMemoryData::AddRecord() { return InsertRecord(RecordCount()); }

// Valid positions are 0 through the record count inclusive. An ID is used up even if the list
// insert throws, in which case the record is freed.
TKivMemoryRecord* TKivMemoryData::InsertRecord(int position) {
    CheckActive();
    if (position < 0 || position > RecordCount())
        DatabaseError("List index out of bounds (" + std::to_string(position) + ")");
    TKivMemoryRecord* record = NewRecord();
    std::memset(record->Data(), 0, static_cast<size_t>(block_size_));
    try {
        records_.insert(records_.begin() + position, record);
    } catch (...) {
        FreeRecord(record);
        throw;
    }
    // Keeps the cursor on the same record. With record_pos_ 3, inserting at 2 moves it to 4, while
    // inserting at 5 leaves it at 3. saved_pos_ is shifted the same way.
    if (record_pos_ >= position) ++record_pos_;
    if (saved_pos_ >= position) ++saved_pos_;
    return record;
}

// Linear scan; nullptr when no listed record has the ID, which includes an unposted insert record.
TKivMemoryRecord* TKivMemoryData::FindRecordID(int32_t id) const {
    for (TKivMemoryRecord* record : records_)
        if (record->id_ == id) return record;
    return nullptr;
}

int TKivMemoryData::Capacity() const { return static_cast<int>(records_.capacity()); }

// reserve never shrinks a vector, so a smaller capacity is reached by copying into a vector
// reserved to the wanted size and swapping. A value below the record count raises an error.
void TKivMemoryData::SetCapacity(int value) {
    if (value < RecordCount()) DatabaseError("List capacity out of bounds (" + std::to_string(value) + ")");
    const auto wanted = static_cast<size_t>(value);
    if (wanted > records_.capacity()) {
        records_.reserve(wanted);
    } else if (wanted < records_.capacity()) {
        std::vector<TKivMemoryRecord*> smaller;
        smaller.reserve(wanted);
        smaller.assign(records_.begin(), records_.end());
        records_.swap(smaller);
    }
    pool_->SetSlabHint(wanted);
}

// ----------------------------------------------------------------- field access

const TKivMemoryRecord* TKivMemoryData::ActiveRecord() const {
    // Inside the filter callback the record's copy wins over any state. In browse mode a cursor
    // outside 0 … count-1 yields nullptr.
    if (filter_record_) return filter_record_;
    switch (state_) {
        case TDataSetState::dsEdit: return edit_buffer_.get();
        case TDataSetState::dsInsert: return insert_record_;
        case TDataSetState::dsBrowse:
            return record_pos_ >= 0 && record_pos_ < RecordCount() ? records_[static_cast<size_t>(record_pos_)]
                                                                  : nullptr;
        default: return nullptr;
    }
}

// ----------------------------------------------------------------- views

void TKivMemoryData::AddObserver(TKivDataObserver* observer) {
    // Null and already-registered observers are ignored, so each observer hears each event once.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TKivMemoryData::RemoveObserver(TKivDataObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Calls nest; only the outermost call records the state to compare against later.
void TKivMemoryData::DisableControls() {
    if (controls_disabled_++ == 0) disabled_state_ = state_;
}

// Views missed whatever happened meanwhile: they hear of the state and reload.
void TKivMemoryData::EnableControls() {
    // A call with the counter already at 0 does nothing. After two DisableControls, only the
    // second EnableControls notifies.
    if (controls_disabled_ == 0 || --controls_disabled_ > 0) return;
    if (disabled_state_ != state_) Notify(TDataEvent::deUpdateState);
    if (disabled_state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsInactive)
        Notify(TDataEvent::deDataSetChange);
}

// Works on a copy and re-checks membership, so an observer removed during the loop is not told
// afterwards.
void TKivMemoryData::TellObservers(TDataEvent event) {
    // An observer may remove itself or others while being told.
    const std::vector<TKivDataObserver*> listeners = observers_;
    for (TKivDataObserver* observer : listeners)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->DataEvent(*this, event);
}

// An unchanged state sends no deUpdateState.
void TKivMemoryData::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    Notify(TDataEvent::deUpdateState);
}

}  // namespace kiv
