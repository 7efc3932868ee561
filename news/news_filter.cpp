/*
 * Parses a news group's filter text once into rules and judges rows against them. The constructor
 * splits the text on ";" and keeps one Rule per known operator, with key and title operands
 * case-folded. Accepts applies the rules left to right to a verdict that starts false. It folds
 * each row column at most once per call, and only if a rule needs it, using a plain byte path when
 * the column is ASCII.
 */
#include "news/news_filter.h"

#include <optional>
#include <string>

#include "kiv/format_settings.h"

namespace {

// Folds UTF-8 text by Unicode case folding, so operands and non-ASCII columns are folded the same
// way.
QString Folded(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded();
}

// ASCII text folds to its lower case: such a row is compared without making a QString.
bool FoldAscii(std::string_view text, std::string& folded) {
    // Returns false at the first byte of 0x80 or above, and the caller then folds the column as a
    // QString instead.
    folded.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return false;
        folded[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return true;
}

}  // namespace

// empty_ comes from the raw text, so ";" gives no rules yet is not empty, and Accepts then rejects
// every row. Example: "+*;;-ABC;#x" gives kAcceptAll and kRejectKey "ABC"; the empty piece and the
// "#" piece are dropped.
TNewsFilter::TNewsFilter(std::string_view text) : empty_(text.empty()) {
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (piece.empty())
            continue;
        const char op = piece.front();
        const std::string_view operand = piece.substr(1);
        Rule rule{Op::kAcceptAll, {}, {}, false, 0};
        switch (op) {
            case '+': rule.op = operand == "*" ? Op::kAcceptAll : Op::kAcceptKey; break;
            case '-': rule.op = operand == "*" ? Op::kRejectAll : Op::kRejectKey; break;
            case '<': rule.op = Op::kAtMost; break;
            case '>': rule.op = Op::kAtLeast; break;
            case '~': rule.op = Op::kHeadHas; break;
            default: continue;  // no effect
        }
        // number_ok stays false for an operand that does not read as a number, and Accepts then
        // lets the row through.
        if (rule.op == Op::kAtMost || rule.op == Op::kAtLeast)
            rule.number_ok = kiv::TryStrToFloat(operand, rule.number);
        else {
            rule.folded = Folded(operand);
            rule.folded_utf8 = rule.folded.toStdString();
        }
        rules_.push_back(std::move(rule));
    }
}

bool TNewsFilter::Accepts(std::string_view mainkey, std::string_view date, std::string_view head) const {
    if (empty_)
        return true;
    // Each column is read once, when a rule first needs it.
    // An ASCII column is folded into a plain string; any other into a QString.
    struct TColumn {
        bool read = false;
        bool ascii = false;
        std::string plain;
        QString wide;
    };
    TColumn key, title;
    const auto Read = [](TColumn& column, std::string_view text) -> TColumn& {
        if (!column.read) {
            column.read = true;
            column.ascii = FoldAscii(text, column.plain);
            if (!column.ascii)
                column.wide = Folded(text);
        }
        return column;
    };
    const auto KeyIs = [&](const Rule& rule) {
        const TColumn& column = Read(key, mainkey);
        return column.ascii ? column.plain == rule.folded_utf8 : column.wide == rule.folded;
    };
    const auto TitleHas = [&](const Rule& rule) {
        const TColumn& column = Read(title, head);
        return column.ascii ? column.plain.find(rule.folded_utf8) != std::string::npos
                            : column.wide.contains(rule.folded);
    };
    // The outer optional records whether DATE was parsed yet and the inner one whether it read as
    // a date, so a failed parse is not repeated by a later date rule.
    std::optional<std::optional<double>> day;
    const auto Day = [&]() -> const std::optional<double>& {
        if (!day) {
            kiv::TDateTime value = 0;
            day.emplace(kiv::TryStrToDateTime(date, value) ? std::optional<double>(value) : std::nullopt);
        }
        return *day;
    };
    bool accepted = false;
    // Example "-*;+IBM;~profit": the verdict becomes false, then true for MAINKEY "ibm", then
    // stays true only if the folded HEAD contains "profit".
    for (const Rule& rule : rules_) {
        switch (rule.op) {
            case Op::kAcceptAll: accepted = true; break;
            case Op::kAcceptKey: accepted = accepted || KeyIs(rule); break;
            case Op::kRejectAll: accepted = false; break;
            case Op::kRejectKey: accepted = accepted && !KeyIs(rule); break;
            case Op::kAtMost:
            case Op::kAtLeast:
                // A rejected row is not looked at; what cannot be compared lets the row through.
                if (!accepted)
                    break;
                // Returning here means any rules after this one are not applied.
                if (!rule.number_ok || !Day())
                    return true;
                accepted = accepted && (rule.op == Op::kAtMost ? *Day() <= rule.number : *Day() >= rule.number);
                break;
            case Op::kHeadHas:
                accepted = accepted && TitleHas(rule);
                break;
        }
    }
    return accepted;
}
