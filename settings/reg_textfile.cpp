#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include "settings/reg.h"
#include "settings/reg_table_walk.h"
#include "kiv/format_settings.h"
#include "platform/atomic_file.h"

namespace settings {
namespace {

// Date-times the table can hold: 0001-01-01 up to the end of 9999-12-31.
constexpr double kFirstDay = -693593.0;
constexpr double kAfterLastDay = 2958466.0;

// A line end inside a value would split it into lines of its own, and those could pass
// for field lines or end the record; blanks stand in for them.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string ValueText(const kiv::TField& field) {
    if (field.IsNull()) return {};
    if (detail::IsDateTimeField(field)) return kiv::FloatToStr(field.AsDateTime());
    if (field.DataType() == kiv::TFieldType::ftBoolean) return field.AsBoolean() ? "True" : "False";
    return OneLine(field.AsString());
}

// Reads lines of at most kMaxTextFileLine characters; the rest of a longer line is read
// over and the line reported as too long. "\n" and "\r\n" both end a line.
class TLineReader {
public:
    explicit TLineReader(int fd) : fd_(fd) {}

    bool Failed() const { return failed_; }

    bool Next(std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        bool any = false;
        while (true) {
            if (pos_ == end_ && !Fill()) {
                if (any) break;
                return false;
            }
            any = true;
            const char c = buffer_[pos_++];
            if (c == '\n') break;
            // One character more than a line may hold tells a long line from a full
            // one ended by "\r\n".
            if (line.size() <= kMaxTextFileLine) line += c;
            else too_long = true;
        }
        if (!too_long && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxTextFileLine) {
            too_long = true;
            line.resize(kMaxTextFileLine);
        }
        return true;
    }

private:
    bool Fill() {
        while (true) {
            const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            pos_ = 0;
            end_ = n > 0 ? static_cast<size_t>(n) : 0;
            return n > 0;
        }
    }

    int fd_;
    char buffer_[65536];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// A line that assigns a value: at least two fields, the second not blank.
bool IsFieldLine(std::string_view line, char separator) {
    return CountFields(line, separator) >= 2 && !kiv::Trim(ExtractField(line, 2, separator)).empty();
}

// The value of a field line: everything after the name and the separators that follow
// it, so that a text holding the separator reads back whole.
std::string_view ValueOf(std::string_view line, char separator) {
    size_t i = 0;
    while (i < line.size() && line[i] == separator) ++i;
    while (i < line.size() && line[i] != separator) ++i;
    while (i < line.size() && line[i] == separator) ++i;
    return line.substr(i);
}

// Sets the field from the text form written by SaveTableToTextFile; false when the text
// does not fit the field.
bool Assign(kiv::TField& field, std::string_view value) {
    try {
        if (detail::IsDateTimeField(field)) {
            double days = 0;
            if (!kiv::TryStrToFloat(value, days) || !std::isfinite(days) || days < kFirstDay || days >= kAfterLastDay)
                return false;
            field.SetAsDateTime(days);
        } else {
            field.SetAsString(value);
        }
        return true;
    } catch (const kiv::EDatabaseError&) {
        return false;
    }
}

class TRecordReader {
public:
    TRecordReader(TLineReader& lines, char separator, kiv::TKivMemoryData& table)
        : lines_(lines), separator_(separator), table_(table) {}

    // The first line is the header, unless the file lacks one and starts right away
    // with a line naming a field of the table.
    void ReadHeader(std::string& header) {
        header.clear();
        std::string line;
        bool too_long = false;
        if (!lines_.Next(line, too_long)) return;
        if (!too_long && IsFieldLine(line, separator_) &&
            table_.FindField(kiv::Trim(ExtractField(line, 1, separator_)))) {
            pending_ = std::move(line);
            return;
        }
        header = kiv::Trim(line);
    }

    // Reads one record's lines into a new record; false at the end of the file.
    bool ReadRecord() {
        std::string line;
        bool too_long = false;
        if (!pending_ && !lines_.Next(line, too_long)) return false;
        table_.Append();
        std::vector<bool> set(static_cast<size_t>(table_.FieldCount()), false);
        bool any = false;
        bool started = false;
        for (bool have = true; have; have = NextLine(line, too_long)) {
            if (pending_) {
                line = std::move(*pending_);
                pending_.reset();
                too_long = false;
            }
            if (!too_long && kiv::Trim(line).empty()) {
                if (started) break;  // the empty line after a record
                continue;            // empty lines before it
            }
            started = true;
            if (too_long || !IsFieldLine(line, separator_)) continue;
            kiv::TField* field = table_.FindField(kiv::Trim(ExtractField(line, 1, separator_)));
            if (!field) continue;
            const auto index = static_cast<size_t>(field->Index());
            if (index < set.size() && set[index]) {
                // A field given twice: the empty line between two records is missing,
                // and this line starts the next one.
                pending_ = std::move(line);
                break;
            }
            if (Assign(*field, ValueOf(line, separator_))) {
                any = true;
                if (index < set.size()) set[index] = true;
            }
        }
        if (!any) {
            table_.Cancel();
            return true;
        }
        try {
            table_.Post();
        } catch (const kiv::EDatabaseError&) {
            table_.Cancel();
        }
        return true;
    }

private:
    bool NextLine(std::string& line, bool& too_long) { return pending_ || lines_.Next(line, too_long); }

    TLineReader& lines_;
    char separator_;
    kiv::TKivMemoryData& table_;
    std::optional<std::string> pending_;
};

}  // namespace

bool SaveTableToTextFile(const std::string& path, char separator, kiv::TKivMemoryData& table,
                         std::string_view header) {
    kiv::ScopedStorageFormat storage_form;
    std::string text = OneLine(std::string(header)) + '\n';
    try {
        detail::TControlsOff controls(table);
        detail::TKeepPosition position(table);
        for (table.First(); !table.Eof(); table.Next()) {
            for (int i = 0; i < table.FieldCount(); ++i) {
                const kiv::TField& field = table.Fields(i);
                text += field.FieldName();
                text += separator;
                text += ValueText(field);
                text += '\n';
            }
            text += '\n';
        }
    } catch (const std::exception&) {
        return false;  // the file is left as it was rather than replaced by part of the table
    }
    return platform::WriteFileAtomically(path, text);
}

bool LoadTableFromTextFile(const std::string& path, char separator, kiv::TKivMemoryData& table,
                           std::string& header) {
    TFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return false;
    kiv::ScopedStorageFormat storage_form;
    TLineReader lines(file.Get());
    try {
        detail::TControlsOff controls(table);
        table.EmptyTable();
        TRecordReader records(lines, separator, table);
        records.ReadHeader(header);
        while (records.ReadRecord()) {
        }
        table.First();
    } catch (const std::exception&) {
        try {
            table.Cancel();
        } catch (const std::exception&) {
        }
        return false;
    }
    return !lines.Failed();
}

}  // namespace settings
