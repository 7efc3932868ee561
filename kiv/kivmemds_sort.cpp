// Sorting the records on the fields of the index list. Each record's sort values are
// read once into a key; the quicksort then runs over the keys and the record list is
// put in the keys' order. The comparison is a total order (ties fall to the record
// ID), so the keys' order is the only possible result.
#include <cmath>

#include "kiv/format_settings.h"
#include "kiv/kivmemds_internal.h"
#include "kiv/wide_text.h"

namespace kiv {

using namespace detail;

namespace {

enum class KeyKind : uint8_t { Equal, Text, TextNoCase, Integer, Float };

struct SortKey {
    union {
        int64_t i;
        double d;
        const char* p;
    };
    uint32_t len;
    uint8_t present;
};

struct SortEntry {
    SortKey key;  // the first index field
    uint32_t index;  // the record's position before sorting
    int32_t id;
};

int CompareDoubles(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    // NaN keeps the order total: before every number.
    const bool a_nan = std::isnan(a);
    return a_nan == std::isnan(b) ? 0 : (a_nan ? -1 : 1);
}

int CompareKeys(KeyKind kind, const SortKey& a, const SortKey& b) {
    if (!a.present || !b.present) return static_cast<int>(a.present) - static_cast<int>(b.present);
    switch (kind) {
        case KeyKind::Text: return AnsiCompareStr(std::string_view(a.p, a.len), std::string_view(b.p, b.len));
        case KeyKind::TextNoCase: return AnsiCompareText(std::string_view(a.p, a.len), std::string_view(b.p, b.len));
        case KeyKind::Integer: return (a.i > b.i) - (a.i < b.i);
        case KeyKind::Float: return CompareDoubles(a.d, b.d);
        case KeyKind::Equal: break;
    }
    return 0;
}

class Sorter {
public:
    Sorter(const std::vector<TField*>& fields, uint32_t sort_mode, bool case_insensitive, bool descending)
        : fields_(fields), descending_(descending) {
        for (size_t i = 0; i < fields.size(); ++i) {
            // Bit 31 stands for no field.
            const bool as_number = i < 31 && ((sort_mode >> i) & 1u);
            kinds_.push_back(KindOf(fields[i]->DataType(), as_number, case_insensitive));
        }
        extra_ = fields.empty() ? 0 : fields.size() - 1;
    }

    // Returns the records' old positions in their sorted order.
    std::vector<uint32_t> Order(const std::vector<TKivMemoryRecord*>& records) {
        const size_t n = records.size();
        size_t wide_fields = 0;
        for (const TField* field : fields_) wide_fields += field->DataType() == TFieldType::ftWideString;
        // Reserved once: keys point into these texts.
        wide_texts_.reserve(n * wide_fields);
        std::vector<SortEntry> entries(n);
        more_.resize(n * extra_);
        for (size_t r = 0; r < n; ++r) {
            entries[r].key = MakeKey(0, *records[r]);
            entries[r].index = static_cast<uint32_t>(r);
            entries[r].id = records[r]->ID();
            for (size_t f = 1; f < fields_.size(); ++f) more_[r * extra_ + f - 1] = MakeKey(f, *records[r]);
        }
        if (n > 1) QuickSort(entries.data(), 0, static_cast<long>(n) - 1);
        std::vector<uint32_t> order(n);
        for (size_t r = 0; r < n; ++r) order[r] = entries[r].index;
        return order;
    }

private:
    static KeyKind KindOf(TFieldType type, bool as_number, bool case_insensitive) {
        switch (type) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar:
            case TFieldType::ftWideString:
                if (as_number) return KeyKind::Float;
                return case_insensitive ? KeyKind::TextNoCase : KeyKind::Text;
            case TFieldType::ftGuid: return KeyKind::TextNoCase;
            case TFieldType::ftSmallint:
            case TFieldType::ftWord:
            case TFieldType::ftBoolean:
            case TFieldType::ftInteger:
            case TFieldType::ftDate:
            case TFieldType::ftTime:
            case TFieldType::ftAutoInc:
            case TFieldType::ftLargeint: return KeyKind::Integer;
            case TFieldType::ftFloat:
            case TFieldType::ftCurrency:
            case TFieldType::ftDateTime: return KeyKind::Float;
            default: return KeyKind::Equal;
        }
    }

    // A text that is not a number counts as 0.
    static double TextNumber(std::string_view text) {
        double value = 0;
        if (!TryStrToFloat(text, value) || std::isnan(value)) return 0;
        return value;
    }

    SortKey MakeKey(size_t f, const TKivMemoryRecord& record) {
        SortKey key{};
        const TField& field = *fields_[f];
        const uint8_t* flag = FieldAccess::Flag(field, record);
        // Null as the field reads it: a flagged but empty text is null too.
        key.present = TextKindOf(field.DataType()) == TextKind::None ? flag[0] != 0 : !FieldIsNull(field, &record);
        if (!key.present || kinds_[f] == KeyKind::Equal) return key;
        const uint8_t* p = flag + 1;
        std::string_view text;
        switch (field.DataType()) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar:
            case TFieldType::ftGuid: text = StoredText(field, record); break;
            case TFieldType::ftWideString: {
                const size_t room = static_cast<size_t>(field.DataSize()) / 2;
                std::u16string units;
                for (size_t i = 0; i < room; ++i) {
                    const char16_t unit = Load<char16_t>(p + 2 * i);
                    if (!unit) break;
                    units += unit;
                }
                wide_texts_.push_back(Utf16ToUtf8(units));
                text = wide_texts_.back();
                break;
            }
            case TFieldType::ftSmallint: key.i = Load<int16_t>(p); return key;
            case TFieldType::ftWord: key.i = Load<uint16_t>(p); return key;
            case TFieldType::ftBoolean: key.i = Load<uint16_t>(p) != 0; return key;
            case TFieldType::ftInteger:
            case TFieldType::ftDate:
            case TFieldType::ftTime:
            case TFieldType::ftAutoInc: key.i = Load<int32_t>(p); return key;
            case TFieldType::ftLargeint: key.i = Load<int64_t>(p); return key;
            case TFieldType::ftFloat:
            case TFieldType::ftCurrency:
            case TFieldType::ftDateTime: key.d = Load<double>(p); return key;
            default: return key;
        }
        if (kinds_[f] == KeyKind::Float) {
            key.d = TextNumber(text);
        } else {
            key.p = text.data();
            key.len = static_cast<uint32_t>(text.size());
        }
        return key;
    }

    int Compare(const SortEntry& a, const SortEntry& b) const {
        int result = CompareKeys(kinds_[0], a.key, b.key);
        for (size_t f = 1; !result && f < fields_.size(); ++f)
            result = CompareKeys(kinds_[f], more_[a.index * extra_ + f - 1], more_[b.index * extra_ + f - 1]);
        if (!result) result = (a.id > b.id) - (a.id < b.id);
        return descending_ ? -result : result;
    }

    // Quicksort with the middle entry of each range as pivot; the smaller part is sorted
    // by recursion and the larger one by the loop, so the depth stays logarithmic.
    void QuickSort(SortEntry* entries, long first, long last) const {
        while (first < last) {
            long i = first;
            long j = last;
            const SortEntry pivot = entries[first + (last - first) / 2];
            do {
                while (Compare(entries[i], pivot) < 0) ++i;
                while (Compare(entries[j], pivot) > 0) --j;
                if (i <= j) {
                    std::swap(entries[i], entries[j]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - first < last - i) {
                if (first < j) QuickSort(entries, first, j);
                first = i;
            } else {
                if (i < last) QuickSort(entries, i, last);
                last = j;
            }
        }
    }

    const std::vector<TField*>& fields_;
    std::vector<KeyKind> kinds_;
    bool descending_;
    size_t extra_ = 0;
    std::vector<SortKey> more_;  // keys of the second and later index fields, record by record
    std::vector<std::string> wide_texts_;
};

// Kinds that have a place in the data block can be sorted on; blobs and kinds without
// room cannot.
bool Sortable(const TField& field) {
    return field.FieldKind() == TFieldKind::fkData && !field.IsBlob() &&
           FieldStorageSize(field.DataType(), field.Size()) > 0;
}

}  // namespace

void TKivMemoryData::CreateIndexList(std::string_view names) {
    index_fields_.clear();
    std::vector<TField*> list;
    for (const std::string& name : detail::SplitFieldNames(names)) {
        TField& field = FieldByName(name);
        if (!Sortable(field)) DatabaseError("Type mismatch for field '" + field.FieldName() + "'");
        list.push_back(&field);
    }
    index_fields_ = std::move(list);
}

void TKivMemoryData::SortRecords() {
    if (index_fields_.empty() || records_.size() < 2) return;
    Sorter sorter(index_fields_, sort_mode_, sort_case_insensitive_, sort_descending_);
    const std::vector<uint32_t> order = sorter.Order(records_);
    const std::vector<TKivMemoryRecord*> before(records_.begin(), records_.end());
    int cursor = record_pos_;
    for (size_t i = 0; i < order.size(); ++i) {
        records_[i] = before[order[i]];
        if (static_cast<int>(order[i]) == record_pos_) cursor = static_cast<int>(i);
    }
    record_pos_ = cursor;
}

void TKivMemoryData::SortOnFields(std::string_view fields, bool case_insensitive, bool descending) {
    if (Active()) CheckBrowseMode();
    CreateIndexList(fields);
    sort_case_insensitive_ = case_insensitive;
    sort_descending_ = descending;
    if (!Active() || records_.empty()) return;
    SortRecords();
    Notify(TDataEvent::deDataSetChange);
}

}  // namespace kiv
