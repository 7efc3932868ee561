// The user's edit of a remote table goes to the server, which answers with the change;
// the local edit is dropped once the request is made.
#include <algorithm>

#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/session/qdxtabledef.h"

namespace {

std::vector<std::string> SplitNames(std::string_view text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        std::string name = kiv::Trim(text.substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

bool Named(const std::vector<std::string>& names, const std::string& field) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return kiv::SameText(name, field); });
}

// An enumerated field's text as its code: the entry whose text it is (an empty text or
// "0" also matches an entry of one blank), else the text read as a number.
bool EnumerationCode(const TQDXFieldDef& def, const std::vector<std::string>& pick_list, const std::string& text,
                     int16_t& code) {
    const auto& entries = def.Enumeration.Entries;
    for (size_t i = 0; i < entries.size() && i < pick_list.size(); ++i) {
        if (pick_list[i] == text || ((text.empty() || text == "0") && pick_list[i] == " ")) {
            code = static_cast<int16_t>(entries[i].Code);
            return true;
        }
    }
    int32_t number = 0;
    if (kiv::TryStrToInt(kiv::Trim(text), number) && number >= INT16_MIN && number <= INT16_MAX) {
        code = static_cast<int16_t>(number);
        return true;
    }
    return false;
}

}  // namespace

std::string TQDXTableDef::PostData(int mode) {
    // The owner's list of changed fields is for this request only, whatever happens.
    struct ClearNames {
        std::string& names;
        ~ClearNames() { names.clear(); }
    } clear_names{ChangedFieldNames};

    if (!socket_ || !socket_->LoggedIn() || !dataset_ || !dataset_->Active()) return {};
    const kiv::TDataSetState state = dataset_->State();
    if (state != kiv::TDataSetState::dsEdit && state != kiv::TDataSetState::dsInsert) return {};
    const bool inserting = state == kiv::TDataSetState::dsInsert;
    const int defs = std::min(FieldDefCount(), dataset_->FieldCount());
    if (defs < 1) return {};

    std::vector<std::string> texts(static_cast<size_t>(defs));
    for (int i = 0; i < defs; ++i) texts[static_cast<size_t>(i)] = dataset_->Fields(i).AsString();
    if (std::all_of(texts.begin() + 1, texts.end(), [](const std::string& text) { return text.empty(); })) return {};

    std::vector<std::string> stored(static_cast<size_t>(defs));
    const int position = dataset_->RecordPos();
    if (!inserting && position >= 0 && position < dataset_->RecordCount())
        for (int i = 0; i < defs; ++i)
            stored[static_cast<size_t>(i)] = dataset_->RecordFieldAsString(position, dataset_->Fields(i));

    QDXRecord record;
    int32_t id = 0;
    kiv::TryStrToInt(texts[0], id);
    record.Id = id;
    // Every value first: a text that is no entry of its enumeration keeps the edit
    // open, so the user can mend it instead of losing it.
    for (int i = 1; i < defs; ++i) {
        const TQDXFieldDef& def = field_defs_[static_cast<size_t>(i)];
        const std::string& text = texts[static_cast<size_t>(i)];
        if (!def.Enumerated()) {
            record.Values.push_back(QDXTextToValue(def.TypeWord, text));
            continue;
        }
        static const std::vector<std::string> kNoPickList;
        const bool has_column = def.GridColumn >= 0 && def.GridColumn < static_cast<int>(columns_.size());
        const std::vector<std::string>& pick_list =
            has_column ? columns_[static_cast<size_t>(def.GridColumn)].PickList : kNoPickList;
        int16_t code = 0;
        if (!EnumerationCode(def, pick_list, text, code) && !def.ReadOnly && !inserting) {
            if (grid_ && has_column) grid_->FocusColumn(def.GridColumn);
            return text;
        }
        record.Values.push_back(QDXValue::Int16(code));
    }
    dataset_->Cancel();

    std::vector<int> selection;  // count first, then indexes over the definitions
    bool partial = false;
    if (!inserting && mode != 0) {
        const std::vector<std::string> names = SplitNames(ChangedFieldNames);
        std::vector<int> changed;
        for (int i = 1; i < defs; ++i) {
            const std::string& text = texts[static_cast<size_t>(i)];
            const std::string& name = field_defs_[static_cast<size_t>(i)].Name;
            bool counts = false;
            switch (mode) {
            case 3: counts = !text.empty(); break;
            case 4: counts = Named(names, name); break;
            case 5: counts = Named(names, name) && !text.empty(); break;
            default: counts = text != stored[static_cast<size_t>(i)]; break;
            }
            if (counts) changed.push_back(i - 1);
        }
        const auto fields = static_cast<size_t>(defs - 1);
        if (mode == 1) partial = changed.size() < fields;
        else if (mode == 2) partial = changed.size() * 2 < fields;
        else partial = mode >= 3 && mode <= 5;
        if (partial && changed.empty()) return {};
        if (partial) {
            selection.push_back(static_cast<int>(changed.size()));
            selection.insert(selection.end(), changed.begin(), changed.end());
        }
    }
    const int16_t seq = socket_->NextSeq();
    const auto table = static_cast<int16_t>(TableID);
    uint8_t* packet = partial     ? qdx_pkt_updateitempart(seq, table, record, selection)
                      : inserting ? qdx_pkt_additembytable(seq, table, record)
                                  : qdx_pkt_updateitembytable(seq, table, record);
    Send(packet);
    return {};
}
