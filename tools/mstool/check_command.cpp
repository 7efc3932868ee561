// mstool check: everything another program relies on when it reads the folder. Every
// fault is listed; the exit code says whether there was one.
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "bar_text.h"
#include "commands.h"
#include "metastock/ms_emaster.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_master.h"
#include "metastock/ms_names.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_usr.h"

namespace mstool {

namespace {

using namespace metastock;

// What the table says about one security, from whichever file is in charge.
struct Entry {
    // Begins every fault about this security, so the report names the table record it came from.
    std::string source;     // "EMASTER record 3", "~MSFL.SEC record 3"
    std::string symbol;
    int file_number = 0;
    uint8_t mask = 0;
    // When false DataFile skips comparing the table's first and last bars with the data.
    bool has_first_last = false;
    MsDateTime first;
    MsDateTime last;
    // When false DataFile compares only dates and prints them without times.
    bool compare_times = true;  // a MASTER record carries dates without times
};

// Collects faults from the directory files, the shared table and the data files; each Fault writes
// one "folder: text" line to out and counts it, and CheckCommand turns the count into the exit
// code. Its methods fill and read a list of Entry values, one per security, that the caller passes
// between them.
class Checker {
public:
    Checker(std::string folder, std::ostream& out) : folder_(std::move(folder)), out_(out) {}

    int faults() const { return faults_; }

    void Fault(const std::string& text) {
        ++faults_;
        out_ << folder_ << ": " << text << '\n';
    }

    // Fills entries with one Entry per security, EMASTER's records first and then the MASTER
    // records it lacks, and sets highest. Both files are tried before it gives up, so each
    // unreadable one is reported; on false entries is left untouched.
    bool Directory(std::vector<Entry>* entries, int* highest) {
        MsBytes master_bytes;
        MsBytes emaster_bytes;
        MasterFile master;
        EmasterFile emaster;
        bool ok = true;
        if (!ReadFolderFile(folder_, kMasterFileName, &master_bytes)) {
            Fault("MASTER cannot be read");
            ok = false;
        } else if (const MsStatus s = DecodeMaster(master_bytes, &master); !s.ok()) {
            Fault("MASTER: " + s.ToString());
            ok = false;
        }
        if (!ReadFolderFile(folder_, kEmasterFileName, &emaster_bytes)) {
            Fault("EMASTER cannot be read");
            ok = false;
        } else if (const MsStatus s = DecodeEmaster(emaster_bytes, &emaster); !s.ok()) {
            Fault("EMASTER: " + s.ToString());
            ok = false;
        }
        if (!ok)
            return false;
        if (master.header.record_count != emaster.header.record_count)
            Fault("MASTER counts " + std::to_string(master.header.record_count) + " securities, EMASTER " +
                  std::to_string(emaster.header.record_count));
        // A mismatch is reported and the smaller of the two is kept, so a number only one file
        // allows still shows up: MASTER 12 and EMASTER 14 give 12, and files 13 and 14 lie above
        // it.
        if (master.header.highest_file_number != emaster.header.highest_file_number)
            Fault("MASTER names " + std::to_string(master.header.highest_file_number) +
                  " as the highest file number, EMASTER " + std::to_string(emaster.header.highest_file_number));
        *highest = std::min(master.header.highest_file_number, emaster.header.highest_file_number);
        // The two files are matched by file number: a program that keeps only one of them
        // leaves securities the other lacks.
        std::map<int, const MasterRecord*> master_by_file;
        // For a repeated file number emplace keeps the first MASTER record, which is the one
        // compared.
        for (const MasterRecord& m : master.records)
            master_by_file.emplace(m.file_number, &m);
        std::set<int> in_emaster;
        for (size_t i = 0; i < emaster.records.size(); ++i) {
            const EmasterRecord& e = emaster.records[i];
            in_emaster.insert(e.file_number);
            const std::string where = "record " + std::to_string(i + 1) + " (" + EmasterSecuritySymbol(e) + ")";
            const auto found = master_by_file.find(e.file_number);
            if (found == master_by_file.end())
                Fault("EMASTER " + where + ", " + DataFileName(e.file_number) + ", is not in MASTER");
            else
                Compare(where, *found->second, e);
            // Checked against the normalised mask, the same mask the Entry keeps for reading the
            // data file.
            if (e.field_count != FieldCount(NormalizeFieldMask(e.field_mask)))
                Fault(where + ": EMASTER field count " + std::to_string(e.field_count) + " does not match its mask " +
                      std::to_string(e.field_mask));
            if (!IsValidFieldMask(e.field_mask))
                Fault(where + ": field mask " + std::to_string(e.field_mask) + " lacks date, close or volume");
            Entry entry;
            entry.source = "EMASTER " + where;
            entry.symbol = EmasterSecuritySymbol(e);
            entry.file_number = e.file_number;
            entry.mask = NormalizeFieldMask(e.field_mask);
            entry.has_first_last = true;
            // A date or time that does not decode becomes a default value, which DataFile then
            // compares with the data's first and last bars.
            MsDate date;
            MsTime time;
            entry.first = MsDateTime{DecodeShortDate(e.first_date, &date) ? date : MsDate{},
                                     DecodeClockTime(e.first_time, &time) ? time : MsTime{}};
            entry.last = MsDateTime{DecodeShortDate(e.last_date, &date) ? date : MsDate{},
                                    DecodeClockTime(e.last_time, &time) ? time : MsTime{}};
            entries->push_back(entry);
        }
        // Records EMASTER also holds are skipped: their Entry already came from EMASTER.
        for (size_t i = 0; i < master.records.size(); ++i) {
            const MasterRecord& m = master.records[i];
            if (in_emaster.count(m.file_number))
                continue;
            const std::string where = "record " + std::to_string(i + 1) + " (" + m.symbol + ")";
            Fault("MASTER " + where + ", " + DataFileName(m.file_number) + ", is not in EMASTER");
            MasterRecordLength(where, m);
            Entry entry;
            entry.source = "MASTER " + where;
            entry.symbol = m.symbol;
            entry.file_number = m.file_number;
            // MasterFieldMask derives the mask from the MASTER record; zero means its field count
            // fits no layout.
            entry.mask = MasterFieldMask(m);
            entry.has_first_last = entry.mask != 0;
            entry.compare_times = false;
            MsDate date;
            entry.first = MsDateTime{DecodeShortDate(m.first_date, &date) ? date : MsDate{}, MsTime{}};
            entry.last = MsDateTime{DecodeShortDate(m.last_date, &date) ? date : MsDate{}, MsTime{}};
            if (entry.mask == 0)
                Fault(entry.source + ": " + std::to_string(m.field_count) + " fields name no layout of a data record");
            else
                entries->push_back(entry);
        }
        return true;
    }

    // The fields a MASTER record and the EMASTER record of the same data file share.
    void Compare(const std::string& where, const MasterRecord& m, const EmasterRecord& e) {
        const auto differ = [&](const char* field, const std::string& a, const std::string& b) {
            if (a != b)
                Fault(where + ": MASTER has " + field + " " + a + ", EMASTER " + b);
        };
        differ("symbol", m.symbol, EmasterSecuritySymbol(e));
        // Trailing spaces are trimmed from EMASTER's name; a name of only spaces becomes empty,
        // since npos plus one is zero.
        differ("name", m.name, e.name.substr(0, e.name.find_last_not_of(' ') + 1));
        differ("field count", std::to_string(m.field_count), std::to_string(e.field_count));
        differ("period", std::string(1, m.period_char), std::string(1, e.period_char));
        differ("interval", std::to_string(m.interval), std::to_string(e.interval));
        // Compared as number text, so a fault shows both raw values.
        differ("first date", NumberText(m.first_date), NumberText(e.first_date));
        differ("last date", NumberText(m.last_date), NumberText(e.last_date));
        MasterRecordLength(where, m);
    }

    void MasterRecordLength(const std::string& where, const MasterRecord& m) {
        // Each field takes 4 bytes, so a record of 7 fields must have length 28.
        if (m.record_length != m.field_count * 4)
            Fault(where + ": MASTER record length " + std::to_string(m.record_length) + " is not " +
                  std::to_string(m.field_count) + " fields of 4 bytes");
    }

    // Reads ~MSFL.SEC in place of MASTER and EMASTER, sets highest from its header and adds one
    // Entry per record not marked deleted, decoding its dates and times with the long date and
    // packed time codings.
    bool Shared(std::vector<Entry>* entries, int* highest) {
        MsBytes bytes;
        SecurityFile sec;
        if (!ReadFolderFile(folder_, kSecurityFileName, &bytes)) {
            Fault("~MSFL.SEC cannot be read");
            return false;
        }
        if (const MsStatus s = DecodeSecurityFile(bytes, &sec); !s.ok()) {
            Fault("~MSFL.SEC: " + s.ToString());
            return false;
        }
        *highest = sec.header.highest_file_number;
        for (size_t i = 0; i < sec.records.size(); ++i) {
            const SecurityRecord& r = sec.records[i];
            // Records must be numbered 1, 2, 3 in file order; deleted ones are checked too, before
            // they are skipped.
            if (r.record_number != static_cast<int>(i) + 1)
                Fault("~MSFL.SEC record " + std::to_string(i + 1) + " carries record number " +
                      std::to_string(r.record_number));
            if (r.deleted)
                continue;
            Entry entry;
            entry.source = "~MSFL.SEC record " + std::to_string(i + 1) + " (" + r.symbol + ")";
            entry.symbol = r.symbol;
            entry.file_number = r.file_number;
            entry.mask = NormalizeFieldMask(r.field_mask);
            entry.has_first_last = true;
            MsDate date;
            MsTime time;
            entry.first = MsDateTime{DecodeLongDate(r.first_date, &date) ? date : MsDate{},
                                     DecodePackedTime(r.first_time, &time) ? time : MsTime{}};
            entry.last = MsDateTime{DecodeLongDate(r.last_date, &date) ? date : MsDate{},
                                    DecodePackedTime(r.last_time, &time) ? time : MsTime{}};
            entries->push_back(entry);
        }
        return true;
    }

    void FileNumbers(const std::vector<Entry>& entries, int highest) {
        // MASTER holds file numbers in one byte: a higher one can never be handed out.
        if (highest > 255)
            Fault("the highest file number, " + std::to_string(highest) + ", is past 255");
        // Maps each file number to the first entry that used it, so a later duplicate is reported
        // naming that one.
        std::map<int, std::string> used;
        for (const Entry& e : entries) {
            // A number outside 1 to 255 is reported once, without also being compared with
            // highest.
            if (e.file_number < 1 || e.file_number > 255)
                Fault(e.source + ": file number " + std::to_string(e.file_number) + " is outside 1 to 255");
            else if (e.file_number > highest)
                Fault(e.source + ": file number " + std::to_string(e.file_number) +
                      " is above the highest in use, " + std::to_string(highest));
            if (auto [it, fresh] = used.emplace(e.file_number, e.source); !fresh)
                Fault(e.source + ": file number " + std::to_string(e.file_number) + " is used by " + it->second +
                      " too");
        }
    }

    // Checks the file's size against its header's bar count, then that each bar has a valid date
    // and time in whole minutes, a volume not below zero and a later time than the bar before, and
    // last that the table's first and last bars agree with the data.
    void DataFile(const Entry& e) {
        // Numbers below 1 name no file; FileNumbers has already reported them.
        if (e.file_number < 1)
            return;
        const std::string name = DataFileName(e.file_number);
        const std::string where = e.source + ", " + name;
        MsBytes bytes;
        if (!ReadFolderFile(folder_, name.c_str(), &bytes)) {
            Fault(where + " cannot be read");
            return;
        }
        // The header fills the first record, so the file must hold at least one record of the
        // length the mask sets.
        const size_t length = static_cast<size_t>(RecordLength(e.mask));
        DataFileHeader header;
        if (bytes.size() < length || !DecodeDataFileHeader(bytes, &header).ok()) {
            Fault(where + ": no valid header record");
            return;
        }
        // With records of 28 bytes and 10 counted bars the file needs 308 bytes; a file of 300
        // bytes is reported as holding 9 bars.
        const size_t expected = (static_cast<size_t>(header.bar_count) + 1) * length;
        if (bytes.size() < expected) {
            Fault(where + ": the header counts " + std::to_string(header.bar_count) + " bars, the file holds " +
                  std::to_string(bytes.size() / length - 1));
            return;
        }
        // Extra bytes are reported but the counted bars are still checked.
        if (bytes.size() > expected)
            Fault(where + ": " + std::to_string(bytes.size() - expected) + " bytes after the last counted bar");
        std::vector<BarRecord> bars;
        if (const MsStatus s = DecodeDataFile(e.mask, bytes, &bars); !s.ok()) {
            Fault(where + ": " + s.ToString());
            return;
        }
        const bool with_time = (e.mask & layout::mask::kTime) != 0;
        int64_t previous = 0;
        MsDateTime first;
        MsDateTime last;
        for (size_t i = 0; i < bars.size(); ++i) {
            MsDateTime dt;
            int64_t seconds = 0;
            // Without the time bit dt.time keeps its default and only the date is decoded; the
            // first bar without a valid date and time ends the check of this file.
            if (!DecodeShortDate(bars[i].date, &dt.date) || (with_time && !DecodeClockTime(bars[i].time, &dt.time)) ||
                !UnixFromDateTime(dt, &seconds)) {
                Fault(where + ": bar " + std::to_string(i + 1) + " has no valid date and time");
                return;
            }
            // Bar times are whole minutes, volumes counts: anything else is no bar the
            // format holds, whatever a reader then makes of it.
            if (dt.time.second != 0)
                Fault(where + ": bar " + std::to_string(i + 1) + " has a time with seconds");
            if (bars[i].volume < 0)
                Fault(where + ": bar " + std::to_string(i + 1) + " has a negative volume");
            // Times must strictly increase, so two bars in the same minute are reported.
            if (i > 0 && seconds <= previous)
                Fault(where + ": bar " + std::to_string(i + 1) + " (" + DateTimeText(dt, with_time) +
                      ") is not after the bar before it");
            if (i == 0)
                first = dt;
            last = dt;
            previous = seconds;
        }
        // Nothing to compare when there are no bars or the table gives no first and last.
        if (bars.empty() || !e.has_first_last)
            return;
        const auto same = [&](const MsDateTime& a, const MsDateTime& b) {
            // Times count only when the data has a time column and the entry carries times;
            // otherwise the dates alone must match.
            return a.date == b.date && (!with_time || !e.compare_times || a.time == b.time);
        };
        const bool show_times = with_time && e.compare_times;
        if (!same(e.first, first))
            Fault(e.source + ": first bar " + DateTimeText(e.first, show_times) + ", the data begins " +
                  DateTimeText(first, show_times));
        if (!same(e.last, last))
            Fault(e.source + ": last bar " + DateTimeText(e.last, show_times) + ", the data ends " +
                  DateTimeText(last, show_times));
    }

private:
    std::string folder_;
    std::ostream& out_;
    int faults_ = 0;
};

}  // namespace

// Returns kExitOk only when no fault was found, then writing the number of securities to out;
// faults go to out, the summary and the note about open programs to err.
int CheckCommand(const std::string& folder, std::ostream& out, std::ostream& err) {
    // Both files must exist even when ~MSFL.USR is present; otherwise the folder is refused before
    // any check.
    if (!FolderFileExists(folder, kMasterFileName) || !FolderFileExists(folder, kEmasterFileName)) {
        err << "mstool: " << folder << " is not a MetaStock folder (no MASTER and EMASTER there)\n";
        return kExitFailed;
    }
    Checker check(folder, out);
    std::vector<Entry> entries;
    int highest = 0;
    // The directory is always read and checked, even when the shared table then replaces its
    // entries.
    const bool directory_read = check.Directory(&entries, &highest);
    // With ~MSFL.USR present the entries from ~MSFL.SEC replace those from MASTER and EMASTER; a
    // user file that cannot be read is a fault, yet ~MSFL.SEC is still read.
    if (FolderFileExists(folder, kUserFileName)) {
        // Held by other programs: ~MSFL.SEC is in charge, MASTER and EMASTER may lag.
        MsBytes bytes;
        UserFile users;
        if (!ReadFolderFile(folder, kUserFileName, &bytes) || !DecodeUserFile(bytes, &users).ok())
            check.Fault("~MSFL.USR cannot be read");
        else
            err << "mstool: " << folder << " is open in " << users.header.user_count
                << " program(s); checking its shared table\n";
        entries.clear();
        // When ~MSFL.SEC cannot be used no data files are checked, and highest keeps the
        // directory's value.
        if (!check.Shared(&entries, &highest))
            entries.clear();
    } else if (!directory_read) {
        entries.clear();
    }
    // File numbers are checked across all entries before any data file is read.
    check.FileNumbers(entries, highest);
    for (const Entry& e : entries)
        check.DataFile(e);
    if (check.faults() > 0) {
        err << "mstool: " << check.faults() << " fault(s) in " << folder << '\n';
        return kExitFailed;
    }
    out << folder << ": ok, " << entries.size() << " securities\n";
    return kExitOk;
}

}  // namespace mstool
