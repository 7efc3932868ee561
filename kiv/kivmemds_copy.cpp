// Copying structure and records between tables.
#include <climits>

#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

// Only field definitions are copied, and this table must be inactive. With persistent fields, the
// definitions are rebuilt from the source's data fields (name, type, size, required). Otherwise
// the source's definitions are copied whole.
void TKivMemoryData::CopyStructure(const TKivMemoryData& source) {
    CheckInactive();
    if (&source == this) return;
    std::vector<TFieldDef> defs;
    if (source.persistent_fields_) {
        for (const TField* field : source.fields_)
            if (FieldAccess::IsData(*field))
                defs.push_back(TFieldDef{field->FieldName(), field->DataType(), field->Size(), field->Required(), {}});
    } else {
        defs = source.field_defs_;
    }
    // The definitions are built before ClearFields, so the existing fields are removed only after
    // the new list is ready.
    ClearFields();
    field_defs_ = std::move(defs);
}

// Appends the source's visible records, from its first, field by field by name.
int TKivMemoryData::CopyRecords(TKivMemoryData& source, TKivMemoryData& dest, int count) {
    // Each pair links a destination field to the source field with the same name.
    struct Pair {
        TField* dest;
        const TField* source;
    };
    std::vector<Pair> pairs;
    for (TField* field : dest.fields_) {
        // Destination fields that are not data or not stored are skipped. So are names the source
        // lacks or holds as non-data. Unmatched fields keep whatever Append gave them.
        if (!FieldAccess::IsData(*field) || !FieldAccess::Stored(*field)) continue;
        const TField* from = source.FindField(field->FieldName());
        if (from && FieldAccess::IsData(*from)) pairs.push_back(Pair{field, from});
    }
    // A count of zero or less means every visible record.
    const int limit = count > 0 ? count : INT_MAX;
    int copied = 0;
    // The limit counts copied records, not scanned ones, so records hidden by the source's filter
    // do not use it up.
    for (int i = 0; i < source.RecordCount() && copied < limit; ++i) {
        if (!source.RecordVisible(i)) continue;
        const TKivMemoryRecord& record = *source.records_[static_cast<size_t>(i)];
        // Each record is appended and posted on its own. A failure cancels only the pending one
        // and rethrows, and records already posted stay in the destination.
        dest.Append();
        try {
            for (const Pair& pair : pairs)
                if (TKivMemoryRecord* target = dest.WritableRecord(*pair.dest))
                    FieldAssign(*pair.dest, *target, *pair.source, record);
            dest.modified_ = true;
            dest.Post();
        } catch (...) {
            dest.Cancel();
            throw;
        }
        ++copied;
    }
    // The destination's cursor is left on its first record.
    dest.First();
    return copied;
}

// Loads from another table, matching fields by name. A closed source is opened for the copy and
// closed again afterwards. lmCopy replaces this table's structure with the source's first. This
// table's filter is switched off and its index fields are cleared.
int TKivMemoryData::LoadFromDataSet(TKivMemoryData& source, int count, TLoadMode mode) {
    if (&source == this) return 0;
    const bool source_was_active = source.Active();
    source.DisableControls();
    DisableControls();
    // Controls are re-enabled and the source closed on both the normal and the exception path.
    const auto restore = [&] {
        EnableControls();
        if (!source_was_active) source.Close();
        source.EnableControls();
    };
    int copied = 0;
    try {
        SetFiltered(false);
        if (source_was_active)
            source.CheckBrowseMode();
        else
            source.Open();
        if (mode == TLoadMode::lmCopy) {
            Close();
            CopyStructure(source);
        }
        index_fields_.clear();
        if (Active())
            CheckBrowseMode();
        else
            Open();
        copied = CopyRecords(source, *this, count);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return copied;
}

// This table must be active. A closed destination is opened and then left open.
int TKivMemoryData::SaveToDataSet(TKivMemoryData& dest, int count) {
    if (&dest == this) return 0;
    CheckActive();
    CheckBrowseMode();
    DisableControls();
    dest.DisableControls();
    const auto restore = [&] {
        dest.EnableControls();
        EnableControls();
    };
    int copied = 0;
    try {
        if (dest.Active())
            dest.CheckBrowseMode();
        else
            dest.Open();
        copied = CopyRecords(*this, dest, count);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return copied;
}

}  // namespace kiv
