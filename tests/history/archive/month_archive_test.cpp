/*
 * Tests ReadMonthArchive against archives made by BuildArchive and BuildMonthArchive. The month
 * file, named "data." or "data" at the top level, must be extracted. Damaged, cut, path-escaping,
 * ambiguous and oversized archives must be refused. Every refusal must carry a reason and leave
 * the output text empty, even when it held text before. The optional third argument caps the
 * unpacked size.
 */
#include "history/archive/month_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace history {
namespace {

// Two five-minute bars. The exact byte length of this text is the unpacked-size cap tried in
// CapsTheUnpackedSize.
const std::string kMonth = "03/01/05,09:00,1,1,1,1,10\n03/01/05,09:05,2,2,2,2,20\n";

// Views the string's bytes without copying, so the span is valid only while the string lives.
std::span<const uint8_t> Bytes(const std::string& archive) {
    return {reinterpret_cast<const uint8_t*>(archive.data()), archive.size()};
}

TEST(ReadMonthArchive, ReadsTheMonthFile) {
    // Both spellings of the month file are found, and the unrelated member beside them is ignored.
    for (const char* name : {"data.", "data"}) {
        const std::string archive = BuildArchive({{"readme.txt", "served by a test"}, {name, kMonth}});
        ASSERT_FALSE(archive.empty());
        std::string text;
        const TArchiveStatus status = ReadMonthArchive(Bytes(archive), text);
        EXPECT_TRUE(status.Ok()) << name << ": " << status.Reason;
        EXPECT_EQ(text, kMonth) << name;
    }
}

TEST(ReadMonthArchive, RefusesUnsafeOrBrokenArchives) {
    const std::string good = BuildMonthArchive(kMonth);
    ASSERT_FALSE(good.empty());
    std::string bad_checksum = good;
    // The local header's name and extra lengths say where the packed data begins.
    const auto u16 = [&](size_t at) { return size_t(uint8_t(good[at])) | size_t(uint8_t(good[at + 1])) << 8; };
    // 30 is the fixed size of a zip local file header, and offsets 26 and 28 hold its name and
    // extra lengths. Flipping a byte of the packed data must fail the checksum.
    bad_checksum[30 + u16(26) + u16(28) + 3] ^= 0x55;
    // 8 MiB of one character packs small but is expected to unpack past the default size limit, so
    // the "a bomb" case is refused.
    const std::string zeros(8 << 20, '0');

    // A name that climbs out, is absolute or has a drive letter spoils the whole archive, as do
    // two candidate month files. A differently cased name or one inside a folder is simply not the
    // month file, which gives NoMonthFile.
    const struct {
        const char* name;
        std::string archive;
        TArchiveResult result;
    } cases[] = {
        {"no archive", "03/01/05,09:00,1,1,1,1,10\n", TArchiveResult::Corrupted},
        {"empty", "", TArchiveResult::Corrupted},
        {"truncated", good.substr(0, good.size() / 2), TArchiveResult::Corrupted},
        {"cut before the directory's end", good.substr(0, good.size() - 1), TArchiveResult::Corrupted},
        {"bad checksum", bad_checksum, TArchiveResult::Corrupted},
        {"climbs out", BuildArchive({{"data.", kMonth}, {"../evil", "x"}}), TArchiveResult::Corrupted},
        {"climbs out inside", BuildArchive({{"a/../../evil", "x"}, {"data.", kMonth}}), TArchiveResult::Corrupted},
        {"absolute", BuildArchive({{"data.", kMonth}, {"/tmp/evil", "x"}}), TArchiveResult::Corrupted},
        {"drive letter", BuildArchive({{"c:data.", kMonth}}), TArchiveResult::Corrupted},
        {"two candidates", BuildArchive({{"data.", kMonth}, {"data", kMonth}}), TArchiveResult::Corrupted},
        {"a bomb", BuildArchive({{"data.", zeros}}), TArchiveResult::Corrupted},
        {"no month file", BuildArchive({{"DATA.TXT", kMonth}, {"sub/data.", kMonth}}), TArchiveResult::NoMonthFile},
    };
    for (const auto& c : cases) {
        // The pre-filled text proves that a refusal clears it.
        std::string text = "left over";
        const TArchiveStatus status = ReadMonthArchive(Bytes(c.archive), text);
        EXPECT_EQ(status.Result, c.result) << c.name << ": " << status.Reason;
        EXPECT_FALSE(status.Reason.empty()) << c.name;
        EXPECT_TRUE(text.empty()) << c.name;
    }
}

TEST(ReadMonthArchive, CapsTheUnpackedSize) {
    const std::string archive = BuildMonthArchive(kMonth);
    std::string text;
    // The first option value is the unpacked-size cap: exactly kMonth.size() bytes pass, and one
    // byte less is refused.
    EXPECT_TRUE(ReadMonthArchive(Bytes(archive), text, {kMonth.size(), 100}).Ok());
    EXPECT_EQ(ReadMonthArchive(Bytes(archive), text, {kMonth.size() - 1, 100}).Result, TArchiveResult::Corrupted);
}

TEST(ReadMonthArchive, EveryCutIsRefused) {
    const std::string archive = BuildMonthArchive(kMonth);
    // Every proper prefix, from empty to one byte short, must fail, so no cut can pass for a whole
    // archive.
    for (size_t size = 0; size < archive.size(); ++size) {
        std::string text;
        EXPECT_FALSE(ReadMonthArchive(Bytes(archive.substr(0, size)), text).Ok()) << size;
    }
}

}  // namespace
}  // namespace history
