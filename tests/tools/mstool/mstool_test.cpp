// mstool end to end: the real program on real folders.
#include <functional>

#include <gtest/gtest.h>

#include "metastock/ms_datafile.h"
#include "metastock/ms_store.h"
#include "tests/metastock/ms_test_util.h"
#include "tests/metastock/store_test_support.h"
#include "tests/tools/mstool/mstool_process.h"

namespace {

using namespace mstore;
using mstool_test::Files;
using mstool_test::Mstool;
using mstool_test::ToolRun;

// Three bars, two on one day and one at midnight of a later day, with a negative low, a zero close
// and a seven-digit volume; export must give this text back byte for byte, header included, so
// each value has to come back in the spelling written here.
constexpr char kIntradayCsv[] =
    "Date,Time,Open,High,Low,Close,Volume\n"
    "2005-03-04,09:30,1,100,-2.5,0,1234\n"
    "2005-03-04,09:35,1.1,1.25,0.875,1.125,10\n"
    "2005-03-07,00:00,123.45,130,120.5,129.75,1000000\n";

// Runs import, export, list and check in turn on one folder, then reads the files through the
// store directly; the target is two levels below the temporary folder, so import has to create
// both levels.
TEST(Mstool, ImportedBarsExportListAndCheckAsTheyWent) {
    vorn_test::TempFolder dir;
    const std::string folder = dir / "new/folder";
    const ToolRun import = Mstool({"import", folder, "ABCD", "M5_ABCD", "M5"}, kIntradayCsv);
    ASSERT_EQ(import.exit_code, 0) << import.err;
    // The count is of data lines, so the header line is not counted: three bars for four lines.
    EXPECT_EQ(import.out, "ABCD: 3 bars imported\n");
    const ToolRun exported = Mstool({"export", folder, "ABCD"});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(exported.out, kIntradayCsv);
    const ToolRun list = Mstool({"list", folder});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    // Columns are symbol, name, period character, interval, bar count, first bar and last bar,
    // separated by tabs.
    EXPECT_EQ(list.out, "ABCD\tM5_ABCD\tI\t5\t3\t2005-03-04 09:30\t2005-03-07 00:00\n");
    const ToolRun check = Mstool({"check", folder});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.out, folder + ": ok, 1 securities\n");

    // The store's own reading of the folder agrees.
    const MasterFile master = ReadMaster(folder);
    ASSERT_EQ(master.records.size(), 1u);
    // A master date packs the year since 1900 before month and day: (2005 − 1900) × 10000 + 3 ×
    // 100 + 4 = 1050304.
    EXPECT_EQ(master.records[0].first_date, 1050304);
    EXPECT_EQ(master.records[0].last_date, 1050307);
    const auto bars = ReadBars(folder, 1);
    ASSERT_EQ(bars.size(), 3u);
    // Prices are held in single precision, so the stored open equals 123.45 rounded to a float and
    // widened, not the double 123.45.
    EXPECT_EQ(bars[2].open, static_cast<double>(123.45f));

    // More bars later go behind the first ones.
    const ToolRun more = Mstool({"import", folder, "ABCD", "M5_ABCD", "M5"}, "2005-03-07,00:05,1,2,0.5,1.5,7\n");
    ASSERT_EQ(more.exit_code, 0) << more.err;
    EXPECT_EQ(Mstool({"export", folder, "ABCD"}).out, std::string(kIntradayCsv) + "2005-03-07,00:05,1,2,0.5,1.5,7\n");
}

// One period argument, what list must show for it, and a one-bar CSV in the shape that period
// takes.
struct PeriodCase {
    const char* period;
    const char* listed;  // period character and interval as list shows them
    const char* csv;
};

class MstoolPeriods : public ::testing::TestWithParam<PeriodCase> {};

// rfind with position 0 only matches at the start, so this checks that list begins with the
// symbol, name, period, interval, a count of 1 and the first date.
TEST_P(MstoolPeriods, StoreThePeriodCharacterAndIntervalOfThePeriod) {
    vorn_test::TempFolder dir;
    const PeriodCase c = GetParam();
    const ToolRun import = Mstool({"import", dir.Path(), "SYM", "name", c.period}, c.csv);
    ASSERT_EQ(import.exit_code, 0) << import.err;
    const ToolRun list = Mstool({"list", dir.Path()});
    // The bar time after the date is left out, because it differs between intraday and daily
    // cases.
    EXPECT_EQ(list.out.rfind(std::string("SYM\tname\t") + c.listed + "\t1\t2005-03-04", 0), 0u) << list.out;
    EXPECT_EQ(Mstool({"export", dir.Path(), "SYM"}).out.substr(0, 5), "Date,");
    EXPECT_EQ(Mstool({"check", dir.Path()}).exit_code, 0);
}

// Intraday bars carry a Time column; daily bars have six columns and none.
constexpr char kIntradayBar[] = "2005-03-04,09:30,1,2,0.5,1.5,10\n";
constexpr char kDailyBar[] = "2005-03-04,1,2,0.5,1.5,10\n";

INSTANTIATE_TEST_SUITE_P(Periods, MstoolPeriods,
                         ::testing::Values(PeriodCase{"M5", "I\t5", kIntradayBar}, PeriodCase{"m30", "I\t30", kIntradayBar},
                                           PeriodCase{"M7", "I\t1", kIntradayBar}, PeriodCase{"M90", "I\t30", kIntradayBar},
                                           PeriodCase{"H1", "I\t60", kIntradayBar}, PeriodCase{"H4", "I\t60", kIntradayBar},
                                           PeriodCase{"D1", "D\t0", kDailyBar}, PeriodCase{"D7", "W\t0", kDailyBar},
                                           PeriodCase{"D14", "W\t0", kDailyBar}, PeriodCase{"N1", "M\t0", kDailyBar},
                                           PeriodCase{"Y1", "M\t0", kDailyBar}));

struct BadInput {
    const char* what;
    std::string csv;
    const char* message;     // part of what mstool says
    // When false, the line is refused only because stored bars already come after it, so the
    // empty-folder half of the test is skipped.
    bool bad_alone = true;   // also refused where no bars are stored yet
};

class MstoolBadInput : public ::testing::TestWithParam<BadInput> {};

// A good import comes first so there is something to protect; the bad import must exit 1, name its
// line and leave every file exactly as the snapshot from Files had it.
TEST_P(MstoolBadInput, IsReportedWithItsLineAndNothingIsWritten) {
    vorn_test::TempFolder dir;
    ASSERT_EQ(Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "M5"}, kIntradayCsv).exit_code, 0);
    const auto before = Files(dir);
    const ToolRun run = Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "M5"}, GetParam().csv);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing imported"), std::string::npos) << run.err;
    EXPECT_EQ(Files(dir), before);
    if (!GetParam().bad_alone)
        return;
    // Into a folder that does not exist yet: it is not made either.
    const ToolRun fresh = Mstool({"import", dir / "fresh", "ABCD", "M5_ABCD", "M5"}, GetParam().csv);
    EXPECT_EQ(fresh.exit_code, 1);
    EXPECT_FALSE(Exists(dir / "fresh"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MstoolBadInput,
    ::testing::Values(
        BadInput{"too few columns", "2005-03-08,09:30,1,2,0.5,1.5\n", "line 1: 6 columns where 7 are expected"},
        BadInput{"too many columns", "2005-03-08,09:30,1,2,0.5,1.5,10,3\n", "line 1: 8 columns"},
        BadInput{"a date that is none", "2005-02-30,09:30,1,2,0.5,1.5,10\n", "line 1: Date '2005-02-30'"},
        BadInput{"a date in another form", "08.03.2005,09:30,1,2,0.5,1.5,10\n", "line 1: Date '08.03.2005'"},
        BadInput{"a time past the day", "2005-03-08,24:00,1,2,0.5,1.5,10\n", "line 1: Time '24:00'"},
        BadInput{"a price that is no number", "2005-03-08,09:30,1,2x,0.5,1.5,10\n", "line 1: High '2x'"},
        BadInput{"a price that is not finite", "2005-03-08,09:30,1,2,nan,1.5,10\n", "line 1: Low 'nan'"},
        BadInput{"an empty volume", "2005-03-08,09:30,1,2,0.5,1.5,\n", "line 1: Volume ''"},
        BadInput{"the third line bad after two good ones",
                 "2005-03-08,09:30,1,2,0.5,1.5,10\n2005-03-08,09:35,1,2,0.5,1.5,10\n2005-03-08,09:40,1,2\n",
                 "line 3: 4 columns"},
        BadInput{"bars out of order", "2005-03-08,09:35,1,2,0.5,1.5,10\n\n2005-03-08,09:30,1,2,0.5,1.5,10\n",
                 "line 3: 2005-03-08 09:30 is not after the bar before it"},
        BadInput{"a bar before the stored ones", "2005-03-07,00:00,1,2,0.5,1.5,10\n",
                 "line 1: 2005-03-07 00:00 is not after the last stored bar", false},
        BadInput{"a time with seconds", "2005-03-08,09:30:15,1,2,0.5,1.5,10\n",
                 "line 1: Time '09:30:15' cannot be stored: a time with seconds"},
        BadInput{"a negative volume", "2005-03-08,09:30,1,2,0.5,1.5,-10\n", "line 1: Volume '-10' is negative"},
        BadInput{"a price beyond single precision", "2005-03-08,09:30,1,2e38,0.5,1.5,10\n",
                 "line 1: High '2e38' cannot be stored: beyond the largest number a data record holds"},
        BadInput{"a price below single precision's smallest normal", "2005-03-08,09:30,1,2,1e-39,1.5,10\n",
                 "line 1: Low '1e-39' cannot be stored: below the smallest number a data record holds"},
        BadInput{"a year before the format's", "2005-03-08,09:30,1,2,0.5,1.5,10\n1899-12-31,09:30,1,2,0.5,1.5,10\n",
                 "line 2: Date '1899-12-31' cannot be stored: a date outside 1900-01-01 to 3577-12-31"},
        BadInput{"a year past the format's", "3600-01-03,09:30,1,2,0.5,1.5,10\n",
                 "line 1: Date '3600-01-03' cannot be stored: a date outside 1900-01-01 to 3577-12-31"},
        BadInput{"a header of other columns", "Date,Open,High,Low,Close,Volume\n2005-03-08,09:30,1,2,0.5,1.5,10\n",
                 "line 1: the columns are not Date,Time,Open,High,Low,Close,Volume"}));

// The three bytes are the UTF-8 byte order mark; import skips them before the header, and export
// does not write them back.
TEST(Mstool, AByteOrderMarkBeforeTheHeaderIsAccepted) {
    vorn_test::TempFolder dir;
    const ToolRun import = Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "M5"}, "\xEF\xBB\xBF" + std::string(kIntradayCsv));
    ASSERT_EQ(import.exit_code, 0) << import.err;
    EXPECT_EQ(import.out, "ABCD: 3 bars imported\n");
    EXPECT_EQ(Mstool({"export", dir.Path(), "ABCD"}).out, kIntradayCsv);
}

// list, export and check on a folder that does not exist all exit 1 with the same message and
// print nothing on stdout.
TEST(Mstool, MissingFoldersAndSymbolsAreClearErrors) {
    vorn_test::TempFolder dir;
    const std::string missing = dir / "nowhere";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", missing}, {"export", missing, "ABCD"}, {"check", missing}}) {
        const ToolRun run = Mstool(args);
        EXPECT_EQ(run.exit_code, 1) << args[0];
        EXPECT_NE(run.err.find(missing + " is not a MetaStock folder"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    ASSERT_EQ(Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "M5"}, kIntradayCsv).exit_code, 0);
    // An unknown symbol in an existing folder is reported as a whole error line on stderr, with no
    // usage text.
    const ToolRun run = Mstool({"export", dir.Path(), "WXYZ"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "mstool: " + dir.Path() + " has no security WXYZ\n");
    // A security keeps the period it was created with: importing daily bars into the M5 security
    // is refused, naming both periods as list would show them.
    const ToolRun wrong_period = Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "D1"}, kDailyBar);
    EXPECT_EQ(wrong_period.exit_code, 1);
    EXPECT_NE(wrong_period.err.find("ABCD is stored with period I 5, not D 0"), std::string::npos) << wrong_period.err;
}

// Exit code 2 marks arguments that cannot be used, unlike 1 for a failed run, and --help prints
// the usage on stdout with 0.
TEST(Mstool, ArgumentsItCannotUseGiveUsage) {
    const ToolRun help = Mstool({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("mstool import FOLDER SYMBOL NAME PERIOD"), std::string::npos);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"list"}, {"frobnicate", "x"}, {"export", "a"}, {"import", "a", "b", "c"}}) {
        const ToolRun run = Mstool(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    }
    vorn_test::TempFolder dir;
    // Refused periods cover an unknown letter, a zero count, a letter without a count, a count
    // without a letter, trailing text and a negative count.
    for (const char* period : {"X5", "M0", "M", "5", "M5x", "D-1"}) {
        const ToolRun run = Mstool({"import", dir.Path(), "ABCD", "n", period}, kIntradayBar);
        EXPECT_EQ(run.exit_code, 2) << period;
        EXPECT_NE(run.err.find("is not a bar period"), std::string::npos) << period;
    }
    // A 15-character symbol is refused as an argument; the empty folder afterwards shows the
    // arguments are checked before any file is made.
    const ToolRun long_symbol = Mstool({"import", dir.Path(), "ABCDEFGHIJKLMNO", "n", "M5"}, kIntradayBar);
    EXPECT_EQ(long_symbol.exit_code, 2);
    EXPECT_TRUE(dir.Names().empty());
}

struct FolderFault {
    const char* what;
    std::function<void(const vorn_test::TempFolder&)> damage;
    const char* message;
};

class MstoolCheck : public ::testing::TestWithParam<FolderFault> {};

// Two securities are set up first, so ABCD with three bars is in F1.DAT and WXYZ with one is in
// F2.DAT. The faults go to stdout, one per line, and a summary goes to stderr with exit code 1.
TEST_P(MstoolCheck, ListsTheFault) {
    vorn_test::TempFolder dir;
    ASSERT_EQ(Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "M5"}, kIntradayCsv).exit_code, 0);
    ASSERT_EQ(Mstool({"import", dir.Path(), "WXYZ", "D1_WXYZ", "D1"}, kDailyBar).exit_code, 0);
    GetParam().damage(dir);
    const ToolRun run = Mstool({"check", dir.Path()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find(GetParam().message), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("fault(s) in"), std::string::npos) << run.err;
}

// Reads the whole file, overwrites bytes.size() bytes starting at offset at, and writes it back at
// the same length.
void Patch(const vorn_test::TempFolder& dir, const char* file, size_t at, const MsBytes& bytes) {
    MsBytes b = Bytes(dir / file);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    PutBytes(dir / file, b);
}

// Four bytes holding v in little-endian order, the form the store's files use for 32-bit fields.
MsBytes Le32(uint32_t v) {
    MsBytes b(4);
    mstest::PutLe32(b, 0, v);
    return b;
}

// Offsets as used here: MASTER has a 53-byte header, then 53-byte records with the symbol at 36
// and the MBF last date at 29. EMASTER has 192-byte header and records, with the float last date
// at 72 and the field count at 6. A data file has a 28-byte header, then 28-byte bars with the MBF
// time at 4.
INSTANTIATE_TEST_SUITE_P(
    Faults, MstoolCheck,
    ::testing::Values(
        FolderFault{"symbols differ",
                    [](const vorn_test::TempFolder& d) { Patch(d, "MASTER", 53 + 36, mstest::Text("ABCE")); },
                    "record 1 (ABCD): MASTER has symbol ABCE, EMASTER ABCD"},
        FolderFault{"record counts differ",
                    [](const vorn_test::TempFolder& d) {
                        // Cutting MASTER to its header and one record and setting its count to 1
                        // keeps MASTER consistent with itself, so only its disagreement with
                        // EMASTER's 2 is left.
                        MsBytes b = Bytes(d / "MASTER");
                        b.resize(53 * 2);
                        b[0] = 1;
                        PutBytes(d / "MASTER", b);
                    },
                    "MASTER counts 1 securities, EMASTER 2"},
        FolderFault{"a data file shorter than its header says",
                    [](const vorn_test::TempFolder& d) {
                        MsBytes b = Bytes(d / "F1.DAT");
                        // Removing 28 bytes removes exactly one bar, so the header still counts 3
                        // while the file holds 2.
                        b.resize(b.size() - 28);
                        PutBytes(d / "F1.DAT", b);
                    },
                    "F1.DAT: the header counts 3 bars, the file holds 2"},
        FolderFault{"bytes after the last bar",
                    [](const vorn_test::TempFolder& d) {
                        MsBytes b = Bytes(d / "F2.DAT");
                        // Ten bytes are fewer than a 28-byte bar, so they are reported as trailing
                        // bytes, not as an extra bar.
                        b.resize(b.size() + 10);
                        PutBytes(d / "F2.DAT", b);
                    },
                    "F2.DAT: 10 bytes after the last counted bar"},
        FolderFault{"bars out of order",
                    [](const vorn_test::TempFolder& d) {
                        // The second bar's time becomes 09:00.
                        Patch(d, "F1.DAT", 56 + 4, Le32(MbfFromDouble(90000)));
                    },
                    "F1.DAT: bar 2 (2005-03-04 09:00) is not after the bar before it"},
        FolderFault{"a last date the data does not end on",
                    [](const vorn_test::TempFolder& d) {
                        // Both masters get the same new last date, 1050620 for 2005-06-20, so they
                        // agree with each other and only the data file contradicts them.
                        Patch(d, "EMASTER", 192 + 72, Le32(std::bit_cast<uint32_t>(1050620.0f)));
                        Patch(d, "MASTER", 53 + 29, Le32(MbfFromDouble(1050620)));
                    },
                    "last bar 2005-06-20 00:00, the data ends 2005-03-07 00:00"},
        FolderFault{"a missing data file", [](const vorn_test::TempFolder& d) { PosixFileSystem().Remove(d / "F2.DAT"); },
                    "F2.DAT cannot be read"},
        FolderFault{"a field count against its mask",
                    [](const vorn_test::TempFolder& d) { Patch(d, "EMASTER", 2 * 192 + 6, MsBytes{5}); },
                    "EMASTER field count 5 does not match its mask 63"},
        FolderFault{"a highest file number no MASTER holds",
                    [](const vorn_test::TempFolder& d) {
                        // 0x03E8 in little-endian order is 1000, written into both headers so that
                        // only the limit of 255 is broken.
                        Patch(d, "MASTER", 2, MsBytes{0xE8, 0x03});
                        Patch(d, "EMASTER", 2, MsBytes{0xE8, 0x03});
                    },
                    "the highest file number, 1000, is past 255"},
        FolderFault{"a bar time with seconds",
                    [](const vorn_test::TempFolder& d) { Patch(d, "F1.DAT", 28 + 4, Le32(MbfFromDouble(93015))); },
                    "F1.DAT: bar 1 has a time with seconds"},
        FolderFault{"a truncated EMASTER",
                    [](const vorn_test::TempFolder& d) {
                        MsBytes b = Bytes(d / "EMASTER");
                        // Leaves EMASTER's header and only part of its first record.
                        b.resize(192 + 100);
                        PutBytes(d / "EMASTER", b);
                    },
                    "EMASTER: too short"}));

// An open handle from another program stays held while mstool imports, lists and checks the
// folder.
TEST(Mstool, WorksBesideAnotherProgramHoldingTheFolder) {
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("BASE")});
    MsFolderPtr holder = OpenFolder(dir.Path(), "QDX Vorn");
    ASSERT_TRUE(holder);
    const ToolRun import = Mstool({"import", dir.Path(), "ABCD", "M5_ABCD", "M5"}, kIntradayCsv);
    ASSERT_EQ(import.exit_code, 0) << import.err;
    // The user file remains because the holder is still registered after mstool has gone.
    EXPECT_TRUE(Exists(dir / "~MSFL.USR"));  // mstool left; the holder is still there
    const ToolRun list = Mstool({"list", dir.Path()});
    // BASE has no bars, so its count is 0 and its first and last bar are shown as dashes.
    EXPECT_EQ(list.out, "BASE\tM5_BASE\tI\t5\t0\t-\t-\nABCD\tM5_ABCD\tI\t5\t3\t2005-03-04 09:30\t2005-03-07 00:00\n");
    const ToolRun check = Mstool({"check", dir.Path()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // A folder held open is no fault: check still exits 0 and only notes the other program on
    // stderr.
    EXPECT_NE(check.err.find("is open in 1 program(s)"), std::string::npos) << check.err;
    holder.reset();
    // Once the holder closes, MASTER holds both records, so mstool's new security reached the
    // shared files.
    EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 2u);
    EXPECT_EQ(Mstool({"check", dir.Path()}).exit_code, 0);
}

// A folder the store cannot make or join ends the import with the store's reason.
TEST(Mstool, AFolderThatCannotBeCreatedOrOpenedSaysWhy) {
    // prepare returns the folder to import into and may keep a folder open through the holder
    // argument for the length of the run.
    struct Case {
        const char* what;
        std::function<std::string(const vorn_test::TempFolder&, MsFolderPtr&)> prepare;  // gives the folder
        const char* message;  // after "mstool: <folder> "
    };
    const Case cases[] = {
        {"a folder below a plain file",
         [](const vorn_test::TempFolder& d, MsFolderPtr&) {
             vorn_test::WriteFile(d / "plain", "");
             // A folder below a plain file cannot be made; the reason is the system's error text
             // for creating a directory there.
             return d / "plain/data";
         },
         "cannot be created: Not a directory"},
        {"a lock file another program left unreadable",
         [](const vorn_test::TempFolder& d, MsFolderPtr& holder) {
             CreateFolder(d.Path(), {Security("BASE")});
             // The holder keeps the folder open, so the import must read the lock file that was
             // damaged in the lines below.
             holder = OpenFolder(d.Path(), "QDX Vorn");
             MsBytes lck = Bytes(d / "~MSFL.LCK");
             lck[3] = 0;  // no longer the lock file's magic number
             PutBytes(d / "~MSFL.LCK", lck);
             return d.Path();
         },
         "cannot be opened: Error reading lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorn_test::TempFolder dir;
        // Declared per case, so a folder opened by prepare stays open during the import and closes
        // when the iteration ends.
        MsFolderPtr holder;
        const std::string folder = c.prepare(dir, holder);
        const ToolRun run = Mstool({"import", folder, "ABCD", "M5_ABCD", "M5"}, kIntradayCsv);
        EXPECT_EQ(run.exit_code, 1);
        // The whole of stderr is compared: one line naming the folder and the store's reason, and
        // nothing on stdout.
        EXPECT_EQ(run.err, "mstool: " + folder + " " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// Every refusal names its reason, also for a shared table no program should have left.
TEST(Mstool, ASecurityTheFolderRefusesSaysWhy) {
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("BASE")});
    MsFolderPtr holder = OpenFolder(dir.Path(), "QDX Vorn");
    ASSERT_TRUE(holder);
    // Setting the next file number to 1001 leaves 1000 as the highest in use, above the limit of
    // 255.
    Patch(dir, "~MSFL.SEC", 26, Le32(1001));  // the next file number: 1000 in use
    const ToolRun run = Mstool({"import", dir.Path(), "NEW", "M5_NEW", "M5"}, kIntradayCsv);
    EXPECT_EQ(run.exit_code, 1);
    // The refusal gives the security, the folder and the store's reason on one line, and exit code
    // 1.
    EXPECT_EQ(run.err, "mstool: NEW cannot be added to " + dir.Path() +
                           ": Highest file number past 255: the folder's table is damaged\n");
    // check reads the same damage from the files and reports it in its own words.
    const ToolRun check = Mstool({"check", dir.Path()});
    EXPECT_NE(check.out.find("the highest file number, 1000, is past 255"), std::string::npos) << check.out;
}

}  // namespace
