// The news table on real files: what an independent dBase reader reads back, two tables
// on one file, packing, writes cut short at every write, and damaged files set aside.

#include <gtest/gtest.h>

#include <fstream>

#include "news/dbf/news_table.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/dbfread.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace newsdbf;
using metastock::MsCode;

// Failed expectations print the status.
std::string Text(const DbfStatus& s) { return s.ToString(); }

// The minute is 10 + id % 50, so it always has two digits: id 1 gives 09:11, as checked later. The
// keys and body_block fields are left for the table to fill.
NewsRecord Item(int64_t id, const std::string& key, const std::string& head, int64_t body_len = 0) {
    NewsRecord r;
    r.id = id;
    r.date = "14.12.2026 09:" + std::to_string(10 + id % 50) + ":00";
    r.mainkey = key;
    r.head = head;
    r.body_len = body_len;
    return r;
}

struct Row {
    NewsRecord record;
    std::string body;
};

// Each record's body is fetched by its block number. Read failures are non-fatal expectations, so
// a failed read leaves an empty body and the comparison shows it.
std::vector<Row> ReadAll(NewsTable& table) {
    std::vector<NewsRecord> records;
    EXPECT_TRUE(table.ReadRecords(&records).ok());
    std::vector<Row> rows;
    for (const NewsRecord& r : records) {
        std::string body;
        EXPECT_TRUE(table.ReadBody(r.body_block, &body).ok());
        rows.push_back({r, body});
    }
    return rows;
}

// Readable, comparable form of what the table holds: "id|deleted|head|body" per row.
std::vector<std::string> Summary(NewsTable& table) {
    std::vector<std::string> out;
    for (const Row& row : ReadAll(table))
        out.push_back(std::to_string(row.record.id) + (row.record.deleted ? "|del|" : "|live|") + row.record.head +
                      "|" + row.body);
    return out;
}

// Each test gets its own temporary folder. The memo file news.dbt appears beside news.dbf, as the
// packing tests check.
class NewsTableTest : public ::testing::Test {
protected:
    std::string Path() const { return folder_ / "news.dbf"; }
    vorn_test::TempFolder folder_;
};

// The same file is checked twice, by an independent dBase reader and by this system's own reader,
// so both must agree on every field.
TEST_F(NewsTableTest, IndependentReaderReadsBackWhatWasWritten) {
    NewsTable table;
    ASSERT_TRUE(table.Open(Path()).ok());
    const std::string cyrillic = "\xD0\x9D\xD0\xB5\xD1\x84\xD1\x82\xD1\x8C";  // "Нефть"
    std::string long_head;
    for (int i = 0; i < 130; ++i)
        long_head += "\xD0\x96";  // 260 bytes: only 125 letters fit the 250 of HEAD
    std::string html = "<html><body>";
    // The body grows until it is at least 200000 bytes, so it spans many memo blocks.
    while (html.size() < 200000)
        html += "<p>Quarterly figures, line " + std::to_string(html.size()) + "</p>\n";
    html += "</body></html>";

    ASSERT_TRUE(table.Append(Item(1, "OIL", cyrillic + " up", 3), "one").ok());
    ASSERT_TRUE(table.Append(Item(2, "GAS", long_head, 200000), html).ok());
    ASSERT_TRUE(table.Append(Item(3, "SPORT", "no body yet"), "").ok());
    ASSERT_TRUE(table.Append(Item(4, "FX", "to be deleted"), "gone").ok());
    // SetBody and SetDeleted take the row number and then the item's ID. Replacing a body does not
    // change BODYLEN: row 0 still reads "3" after its body is changed.
    ASSERT_TRUE(table.SetBody(2, 3, "<EMPTY>").ok());
    ASSERT_TRUE(table.SetBody(0, 1, "first\r\nsecond line").ok());
    ASSERT_TRUE(table.SetDeleted(3, 4, true).ok());

    // The deleted row is still returned, marked deleted, so four rows come back.
    const auto rows = vorn_test::ReadWithDbfread(Path());
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4u);
    const auto& r = *rows;
    EXPECT_EQ(r[0].id, "1");
    EXPECT_EQ(r[0].date, "14.12.2026 09:11:00");
    EXPECT_EQ(r[0].mainkey, "OIL");
    EXPECT_EQ(r[0].head, cyrillic + " up");
    EXPECT_EQ(r[0].body, "first\r\nsecond line");
    EXPECT_EQ(r[0].bodylen, "3");
    EXPECT_EQ(r[0].keys, "");
    EXPECT_EQ(r[1].head, long_head.substr(0, 250));
    EXPECT_EQ(r[1].body, html);
    EXPECT_EQ(r[1].bodylen, "200000");
    EXPECT_EQ(r[2].body, "<EMPTY>");
    EXPECT_FALSE(r[2].deleted);
    EXPECT_EQ(r[3].id, "4");
    EXPECT_TRUE(r[3].deleted);

    // And this system reads the same.
    EXPECT_EQ(Summary(table), (std::vector<std::string>{"1|live|" + cyrillic + " up|first\r\nsecond line",
                                                        "2|live|" + long_head.substr(0, 250) + "|" + html,
                                                        "3|live|no body yet|<EMPTY>", "4|del|to be deleted|gone"}));
}

// Neither table is reopened, so each write made through one table must be visible to the other's
// next read, including a body set on a row the other table appended.
TEST_F(NewsTableTest, TwoTablesOnOneFileSeeEachOthersWrites) {
    NewsTable view;
    NewsTable edit;
    ASSERT_TRUE(view.Open(Path()).ok());
    ASSERT_TRUE(edit.Open(Path()).ok());
    ASSERT_TRUE(edit.Append(Item(10, "OIL", "from edit"), "").ok());
    ASSERT_TRUE(view.SetBody(0, 10, "from view").ok());
    ASSERT_TRUE(view.Append(Item(11, "GAS", "second"), "x").ok());
    EXPECT_EQ(Summary(edit), (std::vector<std::string>{"10|live|from edit|from view", "11|live|second|x"}));
    EXPECT_EQ(Summary(view), Summary(edit));
}

// Item n gets 600*n copies of the letter 'a'+n, so item 4's body is 2400 'e' and item 6's is 3600
// 'g'. Deleting rows 0, 2 and 4 (ids 1, 3 and 5) leaves items 2, 4 and 6.
TEST_F(NewsTableTest, PackingKeepsLiveRowsAndIsSeenByOtherTables) {
    NewsTable table;
    NewsTable other;
    ASSERT_TRUE(table.Open(Path()).ok());
    ASSERT_TRUE(other.Open(Path()).ok());
    for (int id = 1; id <= 6; ++id)
        ASSERT_TRUE(table.Append(Item(id, "K", "item " + std::to_string(id)), std::string(600 * id, 'a' + id)).ok());
    ASSERT_TRUE(table.SetBody(1, 2, "replaced").ok());  // leaves old blocks behind
    for (const uint32_t row : {0u, 2u, 4u})
        ASSERT_TRUE(table.SetDeleted(row, row + 1, true).ok());
    // Opening at the end makes tellg give the memo file's size. Packing must shrink it by dropping
    // the blocks of deleted rows and of replaced bodies.
    const auto before = std::ifstream(folder_ / "news.dbt", std::ios::ate).tellg();
    ASSERT_TRUE(table.Pack().ok());

    const std::vector<std::string> kept{"2|live|item 2|replaced", "4|live|item 4|" + std::string(2400, 'e'),
                                        "6|live|item 6|" + std::string(3600, 'g')};
    EXPECT_EQ(Summary(table), kept);
    // The other table had the old file open: it follows the replacement.
    EXPECT_EQ(Summary(other), kept);
    EXPECT_LT(std::ifstream(folder_ / "news.dbt", std::ios::ate).tellg(), before);
    const auto rows = vorn_test::ReadWithDbfread(Path());
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[2].body, std::string(3600, 'g'));
    // The row numbers moved: a change addressed by the old number finds the item by ID.
    ASSERT_TRUE(other.SetBody(5, 6, "six").ok());
    EXPECT_EQ(Summary(table).back(), "6|live|item 6|six");
    // Item 1 was deleted and then removed by packing, so no ID matches and the change is refused.
    EXPECT_EQ(other.SetBody(0, 1, "deleted before packing").code(), MsCode::kRefused);
    // Packing must leave no temporary files behind.
    EXPECT_EQ(mstore::Names(folder_), (std::set<std::string>{"news.dbf", "news.dbt"}));
}

// A table of three items, the second deleted, written by this system.
void WriteBase(const std::string& path) {
    NewsTable table;
    ASSERT_TRUE(table.Open(path).ok());
    ASSERT_TRUE(table.Append(Item(1, "OIL", "first"), "body one").ok());
    ASSERT_TRUE(table.Append(Item(2, "GAS", "second"), std::string(1500, 'b')).ok());
    ASSERT_TRUE(table.Append(Item(3, "FX", "third"), "").ok());
    // The deleted item's 1500-byte body spans several memo blocks, so packing and damage cases
    // have blocks to drop.
    ASSERT_TRUE(table.SetDeleted(1, 2, true).ok());
}

// A new table reads from the files alone. If opening fails, the marker row makes any comparison
// fail instead of stopping the test.
std::vector<std::string> SummaryOf(const std::string& path) {
    NewsTable table;
    const DbfStatus opened = table.Open(path);
    EXPECT_TRUE(opened.ok()) << Text(opened);
    return opened.ok() ? Summary(table) : std::vector<std::string>{"<unreadable>"};
}

struct Change {
    const char* name;
    std::function<DbfStatus(NewsTable&)> run;
};

class CutWriteTest : public ::testing::TestWithParam<Change> {};

// Every write of the change in turn is cut in half and nothing after it happens, as when
// the machine stops there: the file then opens as it was before or as it is after.
TEST_P(CutWriteTest, LeavesThePreviousOrTheNewStateReadable) {
    // One uninterrupted run records the states before and after the change. ASSERT_NE makes sure
    // the two are distinguishable, so a half-done write cannot pass as either state.
    std::vector<std::string> before, after;
    {
        vorn_test::TempFolder folder;
        WriteBase(folder / "news.dbf");
        before = SummaryOf(folder / "news.dbf");
        NewsTable table;
        ASSERT_TRUE(table.Open(folder / "news.dbf").ok());
        ASSERT_TRUE(GetParam().run(table).ok());
        after = SummaryOf(folder / "news.dbf");
    }
    ASSERT_NE(before, after);
    // Each round starts from a fresh base and halves the write budget at write number cut. The
    // loop ends when the change finishes in fewer writes than cut, meaning every write has been
    // cut once. EXPECT_GT then requires the change to make at least two writes.
    for (int cut = 1;; ++cut) {
        vorn_test::TempFolder folder;
        WriteBase(folder / "news.dbf");
        mstore::FaultyFileSystem fs;
        int writes = 0;
        fs.before_write = [&](const std::string&, int64_t, size_t size) {
            if (++writes == cut)
                fs.write_budget = static_cast<int64_t>(size / 2);
        };
        NewsTable table(fs);
        ASSERT_TRUE(table.Open(folder / "news.dbf").ok());
        const DbfStatus status = GetParam().run(table);
        // The table is closed before reading, so the next Open sees only what reached the files.
        table.Close();
        if (writes < cut) {
            EXPECT_TRUE(status.ok()) << Text(status);
            EXPECT_GT(cut, 2) << "the change wrote too little to be cut";
            break;
        }
        EXPECT_FALSE(status.ok()) << "cut " << cut;
        const auto now = SummaryOf(folder / "news.dbf");
        EXPECT_TRUE(now == before || now == after) << "cut at write " << cut;
    }
}

// append_batch adds three items in one call: one with an empty body and one with 1100 bytes, which
// needs three blocks. A cut at any write must still leave either none or all of them.
INSTANTIATE_TEST_SUITE_P(
    Changes, CutWriteTest,
    ::testing::Values(Change{"append", [](NewsTable& t) { return t.Append(Item(9, "NEW", "new"), "new body"); }},
                      Change{"append_batch",
                             [](NewsTable& t) {
                                 const std::vector<NewsItem> items = {{Item(9, "NEW", "new"), "new body"},
                                                                      {Item(10, "NEW", "empty"), ""},
                                                                      {Item(11, "OIL", "long"), std::string(1100, 'l')}};
                                 return t.AppendBatch(items);
                             }},
                      Change{"set_body", [](NewsTable& t) { return t.SetBody(2, 3, std::string(700, 'c')); }},
                      Change{"pack", [](NewsTable& t) { return t.Pack(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Throwing from the file system hook abandons Pack at that exact point, as if the program had
// stopped there.
struct StopHere {};

TEST_F(NewsTableTest, PackingStoppedBetweenItsRenamesIsFinishedOnOpening) {
    WriteBase(Path());
    mstore::FaultyFileSystem fs;
    // The hook throws just before news.dbf.pack is renamed or removed, so the packed copy stays on
    // disk next to the old files.
    fs.before_remove_or_rename = [&](const std::string& path) {
        if (path == Path() + ".pack")
            throw StopHere{};
    };
    {
        NewsTable table(fs);
        ASSERT_TRUE(table.Open(Path()).ok());
        EXPECT_THROW((void)table.Pack(), StopHere);
    }
    // The .pack file is left behind. Opening must then complete the packing, leaving only live
    // items 1 and 3 and no extra file.
    ASSERT_TRUE(mstore::Exists(Path() + ".pack"));
    EXPECT_EQ(SummaryOf(Path()), (std::vector<std::string>{"1|live|first|body one", "3|live|third|"}));
    EXPECT_EQ(mstore::Names(folder_), (std::set<std::string>{"news.dbf", "news.dbt"}));
}

struct Damage {
    const char* name;
    std::function<void(const std::string& dbf, const std::string& dbt)> apply;
};

// Overwrites bytes in place: replace removes as many bytes as it inserts, so the file length stays
// the same.
void Poke(const std::string& path, size_t offset, const std::string& bytes) {
    std::string content = *vorn_test::ReadFile(path);
    content.replace(offset, bytes.size(), bytes);
    vorn_test::WriteFile(path, content);
}

void Cut(const std::string& path, size_t length) {
    vorn_test::WriteFile(path, vorn_test::ReadFile(path)->substr(0, length));
}

// The first record starts right after the header.
constexpr size_t kRow0 = layout::news::kHeaderSize;

class DamagedTableTest : public ::testing::TestWithParam<Damage> {};

// For each damage, OpenOrStartAfresh must still succeed and describe the damage. It must rename
// both files with the suffix .damaged-1 and leave an empty table that accepts appends.
TEST_P(DamagedTableTest, IsSetAsideWithALogLineAndAFreshTableStarts) {
    vorn_test::TempFolder folder;
    const std::string dbf = folder / "news.dbf";
    const std::string dbt = folder / "news.dbt";
    WriteBase(dbf);
    GetParam().apply(dbf, dbt);
    const auto damaged_dbf = vorn_test::ReadFile(dbf);
    const auto damaged_dbt = vorn_test::ReadFile(dbt);

    NewsTable table;
    std::string damage;
    const DbfStatus opened = OpenOrStartAfresh(table, metastock::PosixFileSystem(), dbf, &damage);
    ASSERT_TRUE(opened.ok()) << Text(opened);
    EXPECT_NE(damage.find("The news file " + dbf + " is damaged ("), std::string::npos) << damage;
    EXPECT_NE(damage.find("renamed to " + dbf + ".damaged-1 and a new one started."), std::string::npos) << damage;
    // The damaged files are kept byte for byte.
    EXPECT_EQ(vorn_test::ReadFile(dbf + ".damaged-1"), damaged_dbf);
    EXPECT_EQ(vorn_test::ReadFile(dbt + ".damaged-1"), damaged_dbt);
    EXPECT_TRUE(Summary(table).empty());
    ASSERT_TRUE(table.Append(Item(5, "OIL", "after"), "fresh").ok());
    const auto rows = vorn_test::ReadWithDbfread(dbf);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].body, "fresh");
}

// Offset 4 is the record count, overwritten with a value larger than the file can hold.
// memo_without_end replaces every 0x1A byte so no memo ends. memo_file_cut keeps only 700 bytes of
// the memo file.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTableTest,
    ::testing::Values(
        Damage{"header_cut", [](const std::string& dbf, const std::string&) { Cut(dbf, 20); }},
        Damage{"empty_file", [](const std::string& dbf, const std::string&) { Cut(dbf, 0); }},
        Damage{"version", [](const std::string& dbf, const std::string&) { Poke(dbf, 0, "\x30"); }},
        Damage{"count_beyond_size",
               [](const std::string& dbf, const std::string&) { Poke(dbf, 4, std::string("\x40\x42\x0f\x00", 4)); }},
        Damage{"field_layout", [](const std::string& dbf, const std::string&) { Poke(dbf, 32 + 3 * 32 + 16, "\xC8"); }},
        Damage{"other_table", [](const std::string& dbf, const std::string&) { Poke(dbf, 32, std::string("TITLE\0", 6)); }},
        Damage{"deletion_flag", [](const std::string& dbf, const std::string&) { Poke(dbf, kRow0, "X"); }},
        Damage{"memo_pointer_past_end",
               [](const std::string& dbf, const std::string&) { Poke(dbf, kRow0 + layout::news::kBody, "     99999"); }},
        Damage{"memo_pointer_not_a_number",
               [](const std::string& dbf, const std::string&) { Poke(dbf, kRow0 + layout::news::kBody, "    12abc "); }},
        Damage{"memo_without_end",
               [](const std::string&, const std::string& dbt) {
                   std::string memo = *vorn_test::ReadFile(dbt);
                   for (char& c : memo)
                       if (c == '\x1A') c = 'x';
                   vorn_test::WriteFile(dbt, memo);
               }},
        Damage{"memo_file_cut", [](const std::string&, const std::string& dbt) { Cut(dbt, 700); }},
        Damage{"memo_header_zero",
               [](const std::string&, const std::string& dbt) { Poke(dbt, 0, std::string(4, '\0')); }},
        Damage{"memo_file_missing", [](const std::string&, const std::string& dbt) { ::unlink(dbt.c_str()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The damage string is set to "unset" first, so the test shows that a sound open clears it. All
// three rows, including the deleted one, are read.
TEST_F(NewsTableTest, SoundTableOpensWithoutALogLine) {
    WriteBase(Path());
    NewsTable table;
    std::string damage = "unset";
    ASSERT_TRUE(OpenOrStartAfresh(table, metastock::PosixFileSystem(), Path(), &damage).ok());
    EXPECT_EQ(damage, "");
    EXPECT_EQ(Summary(table).size(), 3u);
}

}  // namespace
