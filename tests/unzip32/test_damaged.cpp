// Damaged archives: a code and a message, never a crash, a hang or a file with wrong content.
#include "Harness.h"

#include <algorithm>
#include <sys/stat.h>

using namespace kztest;

struct DamageCase {
    const char *kind;
    int listCode;    // result of a listing
    int extractCode; // result of extracting everything
    friend void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.kind; }
};

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, ReportsACodeAndAMessage) {
    const DamageCase &c = GetParam();
    TempDir dir;
    const fs::path zip = makeFixture(dir, c.kind);
    const Outcome listed = callEngine({.archive = zip, .list = true});
    EXPECT_EQ(listed.code, c.listCode) << listed.printed;
    if (c.listCode != 0) {
        ASSERT_EQ(listed.lines.size(), 1u) << listed.printed;
        EXPECT_FALSE(listed.lines[0].empty());
    }
    const Outcome extracted = callEngine({.archive = zip, .extractDir = dir / "out"});
    EXPECT_EQ(extracted.code, c.extractCode) << extracted.printed;
    EXPECT_EQ(extracted.lines.empty(), c.extractCode == 0) << extracted.printed;
    // Whatever was written is whole: the intact entries, or nothing.
    if (fs::exists(dir / "out/two.txt")) {
        EXPECT_EQ(readFile(dir / "out/two.txt"), "second entry");
    }
    if (fs::exists(dir / "out/one.txt")) {
        std::string payload;
        for (int i = 0; i < 64; ++i)
            payload += "payload ";
        EXPECT_TRUE(readFile(dir / "out/one.txt") == payload);
    }
}

// An entry that fails leaves the file it would have replaced exactly as it was.
TEST_P(Damaged, KeepsTheFilesItWouldHaveReplaced) {
    const DamageCase &c = GetParam();
    TempDir dir;
    const fs::path zip = makeFixture(dir, c.kind);
    fs::create_directories(dir / "out");
    writeFile(dir / "out/one.txt", "old one");
    writeFile(dir / "out/two.txt", "old two");
    const Outcome extracted = callEngine({.archive = zip, .extractDir = dir / "out"});
    EXPECT_EQ(extracted.code, c.extractCode) << extracted.printed;
    std::string payload;
    for (int i = 0; i < 64; ++i)
        payload += "payload ";
    const std::string one = readFile(dir / "out/one.txt"), two = readFile(dir / "out/two.txt");
    EXPECT_TRUE(one == "old one" || one == payload) << one.size() << " bytes: " << one.substr(0, 40);
    EXPECT_TRUE(two == "old two" || two == "second entry") << two;
    if (c.extractCode != 0 && c.listCode == 0) {
        EXPECT_EQ(one, "old one") << "the damaged entry is one.txt";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Damaged,
    ::testing::Values(DamageCase{"truncated", 9, 9}, DamageCase{"garbage", 9, 9}, DamageCase{"empty", 9, 9},
                      DamageCase{"cdoutside", 3, 3}, DamageCase{"badcount", 3, 3},
                      DamageCase{"namelen", 3, 3}, DamageCase{"badcrc", 0, 2}, DamageCase{"badoffset", 0, 3},
                      DamageCase{"hugesize", 0, 2}, DamageCase{"shortsize", 0, 2},
                      DamageCase{"badlocal", 0, 3}, DamageCase{"method", 0, 81}, DamageCase{"overlap", 0, 3},
                      // A directory in another order than the data is checked for overlaps all the same.
                      DamageCase{"swapped", 0, 0}, DamageCase{"swappedoverlap", 0, 3},
                      // A stored name of no bytes is listed, and refused when extracted.
                      DamageCase{"emptyname", 0, 1},
                      // Each reader of the archive must see the same entries.
                      DamageCase{"dupzip64", 0, 3}, DamageCase{"diskcounts", 3, 3},
                      DamageCase{"diskcounts64", 3, 3}, DamageCase{"zip64end", 0, 0},
                      DamageCase{"twoends", 0, 0},
                      // The local header must be one, and agree with the directory.
                      DamageCase{"localmethod", 0, 3}, DamageCase{"localcrypt", 0, 3},
                      // Encrypted entries too short for their encryption header hold no data.
                      DamageCase{"cryptshort", 0, 2}, DamageCase{"aesshort", 0, 2},
                      // An AES field on an entry that is not AES-encrypted leaves its CRC checked.
                      DamageCase{"aesfield", 0, 2},
                      // A Zip64 locator that points past the end of the file, or a record that would run
                      // past it.
                      DamageCase{"locatorpast", 3, 3}, DamageCase{"locatorend", 3, 3},
                      // A record's extra field whose inner field runs past the end of its block.
                      DamageCase{"badextra", 3, 3}),
    [](const auto &info) { return std::string(info.param.kind); });

struct MisplacedCase {
    const char *kind;
    const char *warning; // in the one line that listing and extraction both print
    friend void PrintTo(const MisplacedCase &c, std::ostream *os) { *os << c.kind; }
};

class Misplaced : public ::testing::TestWithParam<MisplacedCase> {};

// A directory that is not where its end record says is read from where it really is, and the listing
// and the extraction (of all entries or of one) read the same entries from the same places.
TEST_P(Misplaced, ListingAndExtractionReadTheSameEntries) {
    const MisplacedCase &c = GetParam();
    TempDir dir;
    const fs::path zip = makeFixture(dir, c.kind);
    const Outcome listed = callEngine({.archive = zip, .list = true});
    const Outcome all = callEngine({.archive = zip, .extractDir = dir / "all"});
    const Outcome one = callEngine({.archive = zip, .extractDir = dir / "one", .names = {"two.txt"}});
    for (const Outcome *o : {&listed, &all, &one}) {
        EXPECT_EQ(o->code, 0) << o->printed;
        ASSERT_EQ(o->lines.size(), 1u) << o->printed;
        EXPECT_NE(o->lines[0].find(c.warning), std::string::npos) << o->lines[0];
    }
    ASSERT_EQ(listed.listed.size(), 2u);
    EXPECT_EQ(listed.listed[0].name, "one.txt");
    EXPECT_EQ(listed.listed[1].name, "two.txt");
    std::string payload;
    for (int i = 0; i < 64; ++i)
        payload += "payload ";
    EXPECT_TRUE(readFile(dir / "all/one.txt") == payload);
    EXPECT_EQ(readFile(dir / "all/two.txt"), "second entry");
    EXPECT_EQ(readFile(dir / "one/two.txt"), "second entry");
    EXPECT_FALSE(fs::exists(dir / "one/one.txt"));
}

INSTANTIATE_TEST_SUITE_P(Shapes, Misplaced,
                         ::testing::Values(MisplacedCase{"prefixed", "1056 extra bytes at the start"},
                                           MisplacedCase{"nooffset", "gives no directory offset"},
                                           MisplacedCase{"nooffset-prefixed", "gives no directory offset"},
                                           MisplacedCase{"nooffset64", "gives no directory offset"}),
                         [](const auto &info) {
                             std::string name = info.param.kind;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(Damaged, MissingArchive) {
    TempDir dir;
    const Outcome res = callEngine({.archive = dir / "nothere.zip", .list = true});
    EXPECT_EQ(res.code, 9);
    ASSERT_EQ(res.lines.size(), 1u);
    EXPECT_NE(res.lines[0].find("nothere.zip"), std::string::npos);
}

// A named pipe where the archive should be is refused at once instead of waiting for a writer.
TEST(Damaged, NamedPipeIsNoArchive) {
    TempDir dir;
    const fs::path pipe = dir / "pipe.zip";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const Outcome res = callEngine({.archive = pipe, .list = true});
    EXPECT_EQ(res.code, 9);
    EXPECT_EQ(res.lines.size(), 1u);
}

struct BombCase {
    const char *kind;
    size_t entries;
    int extractCode;
    friend void PrintTo(const BombCase &c, std::ostream *os) { *os << c.kind; }
};

class Bomb : public ::testing::TestWithParam<BombCase> {};

// Entries whose data is one shared stream, also when a second view of the archive (another Zip64 field,
// another end record) shows them apart: the data is read only where the overlap check looked.
TEST_P(Bomb, OverlappingEntriesAreNotExpanded) {
    const BombCase &c = GetParam();
    TempDir dir;
    const fs::path zip = makeFixture(dir, c.kind);
    const Outcome listed = callEngine({.archive = zip, .list = true});
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.listed.size(), c.entries);
    const Outcome res = callEngine({.archive = zip, .extractDir = dir / "out"});
    EXPECT_EQ(res.code, c.extractCode) << res.printed.substr(0, 400);
    uintmax_t written = 0;
    for (const auto &item : fs::recursive_directory_iterator(dir / "out"))
        written += item.is_regular_file() ? item.file_size() : 0;
    EXPECT_EQ(written, 0u) << "overlapping entries expand a small archive without bound";
}

INSTANTIATE_TEST_SUITE_P(Shapes, Bomb,
                         ::testing::Values(BombCase{"bomb", 200, 3}, BombCase{"bomb-zip64", 50, 3},
                                           BombCase{"bomb-twoends", 50, 2}),
                         [](const auto &info) {
                             std::string name = info.param.kind;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
