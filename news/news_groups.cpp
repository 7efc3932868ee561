/*
 * Keeps news groups in the registry and converts between the group dialog's fields and filter
 * text. SaveNewsGroups rewrites the whole Groups key in one registry update, and LoadNewsGroups
 * reads the numbered subkeys back in order. BuildFilter turns the dialog into text for
 * TNewsFilter, and LoadFilterDialog reads such text back into the dialog.
 */
#include "news/news_groups.h"

#include "kiv/format_settings.h"
#include "platform/registry.h"

std::vector<TNewsGroup> LoadNewsGroups() {
    std::vector<TNewsGroup> groups;
    platform::TRegistry registry;
    // Reading stops at the first number with no subkey, so groups after a gap are not loaded; a
    // missing Name or Filter value becomes an empty string.
    for (int n = 0;; ++n) {
        const std::string key = std::string(kNewsGroupsKey) + "\\" + std::to_string(n);
        if (!registry.KeyExists(key) || !registry.OpenKey(key, false))
            break;
        groups.push_back({registry.ReadString("Name").value_or(""), registry.ReadString("Filter").value_or("")});
        registry.CloseKey();
    }
    return groups;
}

bool SaveNewsGroups(const std::vector<TNewsGroup>& groups) {
    platform::TRegistry registry;
    registry.BeginUpdate();
    registry.DeleteKey(kNewsGroupsKey);
    for (size_t n = 0; n < groups.size(); ++n) {
        const std::string key = std::string(kNewsGroupsKey) + "\\" + std::to_string(n);
        // The first failed open or write cancels the update and returns false; otherwise the
        // result of EndUpdate is returned.
        if (!registry.OpenKey(key, true) || !registry.WriteString("Name", groups[n].Name) ||
            !registry.WriteString("Filter", groups[n].Filter)) {
            registry.CancelUpdate();
            return false;
        }
        registry.CloseKey();
    }
    return registry.EndUpdate();
}

void TFrmFilter::Reset(int year) {
    Mode = kGroupAllExcept;
    Keys.clear();
    From = kiv::EncodeDate(year, 1, 1);
    To = kiv::EncodeDate(year, 12, 31);
    Title.clear();
}

bool TFrmFilter::CanClose(std::string* refusal) const {
    if (Mode == kGroupKeysList && Keys.empty()) {
        *refusal = kGroupEmptyKeysList;
        return false;
    }
    return true;
}

// "Keys list:" rejects all rows and then accepts each key, while "All except" accepts all and
// rejects each key. Example: "Keys list:" with keys A and B and title "x" gives "-*;+A;+B;~x".
std::string BuildFilter(const TFrmFilter& dialog) {
    const bool keys_list = dialog.Mode == kGroupKeysList;
    std::string filter = keys_list ? "-*" : "+*";
    for (const std::string& key : dialog.Keys) filter += std::string(";") + (keys_list ? "+" : "-") + key;
    if (dialog.From) filter += ";>" + kiv::FloatToStr(*dialog.From);
    if (dialog.To) filter += ";<" + kiv::FloatToStr(*dialog.To);
    if (!dialog.Title.empty()) filter += ";~" + dialog.Title;
    return filter;
}

std::string BuildGroupName(const TFrmFilter& dialog) {
    // Example: "Keys list:" with keys A and B gives "Keys list: A,B".
    std::string name = dialog.Mode + " ";
    for (size_t i = 0; i < dialog.Keys.size(); ++i) name += (i ? "," : "") + dialog.Keys[i];
    return name;
}

void LoadFilterDialog(TFrmFilter& dialog, const std::string& filter, int year) {
    dialog.Reset(year);
    std::string_view rest = filter;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view rule = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (rule.empty())
            continue;
        const std::string operand(rule.substr(1));
        double day = 0;
        // Keys are collected whatever their sign, because the mode alone decides which sign
        // BuildFilter writes; "<" fills To and ">" fills From.
        switch (rule.front()) {
            case '+':
            case '-':
                if (operand == "*")
                    dialog.Mode = rule.front() == '+' ? kGroupAllExcept : kGroupKeysList;
                else
                    dialog.Keys.push_back(operand);
                break;
            case '<':
            case '>':
                if (!kiv::TryStrToFloat(operand, day))
                    return;
                (rule.front() == '<' ? dialog.To : dialog.From) = day;
                break;
            case '~': dialog.Title = operand; break;
            default: break;
        }
    }
}
