// Listing: the facts of every entry, names in their encodings, totals, and failures of the request.
#include "Harness.h"

#include <cstring>

using namespace kztest;

TEST(Version, FillsTheRecord) {
    UZPVER ver;
    // Filled with spaces instead of zeros, so a terminator within a text field must have been
    // written by the call. structlen is set afterwards, since the fill overwrites it too.
    std::memset(&ver, ' ', sizeof ver);
    ver.structlen = sizeof ver;
    UzpVersion2(&ver);
    EXPECT_EQ(ver.structlen, 64u);
    EXPECT_STRNE(ver.zlib_version, "");
    EXPECT_LT(std::strlen(ver.zlib_version), sizeof ver.zlib_version);
    EXPECT_LT(std::strlen(ver.date), sizeof ver.date);
}

TEST(Listing, GivesTheFactsOfEveryEntryInDirectoryOrder) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "listing");
    const Outcome out = callEngine({.archive = zip, .list = true});
    ASSERT_EQ(out.code, 0) << out.printed;
    EXPECT_EQ(out.printed, "") << "a good listing prints nothing";
    ASSERT_EQ(out.listed.size(), 5u);

    const Listed &readme = out.listed[1];
    EXPECT_EQ(readme.name, "docs/readme.txt");
    EXPECT_EQ(readme.ucsize, 1200u);
    EXPECT_LT(readme.csize, readme.ucsize);
    // The percentage saved, rounded down by integer division: a compressed size of 30 would give
    // 1170 * 100 / 1200 = 97, not 97.5.
    EXPECT_EQ(readme.ratio, unsigned((1200 - readme.csize) * 100 / 1200));
    EXPECT_EQ(readme.method, "Defl:N");
    EXPECT_EQ(readme.crc, 0x5db0f92eu);
    EXPECT_EQ(readme.encrypted, ' ');
    EXPECT_EQ(readme.uppercase, ' ');
    EXPECT_EQ(std::vector<unsigned>({readme.day, readme.month, readme.year, readme.hour, readme.minute}),
              std::vector<unsigned>({22, 4, 1998, 9, 5}));

    const Listed &stored = out.listed[2];
    EXPECT_EQ(stored.method, "Stored");
    EXPECT_EQ(stored.csize, 30u);
    EXPECT_EQ(std::vector<unsigned>({stored.day, stored.month, stored.year, stored.hour, stored.minute}),
              std::vector<unsigned>({31, 12, 2005, 23, 59}));
    EXPECT_EQ(out.listed[3].method, "BZip2");
    // 1980 is the first year that a ZIP date field can express.
    EXPECT_EQ(out.listed[3].year, 1980u);
    EXPECT_EQ(out.listed[0].name, "docs/");
    EXPECT_EQ(out.listed[4].name, "Grüße/ñame.txt");

    EXPECT_EQ(out.totals.NumMembers, 5u);
    // The sizes seen in the extraction test account for this: 1200 for readme.txt, 30 for
    // stored.bin and 5000 for z.txt, which leaves 4 bytes for ñame.txt and none for the folder.
    EXPECT_EQ(out.totals.TotalSize, 6234u);
    EXPECT_EQ(out.totals.cchComment, std::strlen("an archive comment"));
    EXPECT_GT(out.totals.TotalSizeComp, 0u);
    EXPECT_LT(out.totals.TotalSizeComp, out.totals.TotalSize);
}

TEST(Listing, OneNamedEntryOrNoMatch) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "listing");
    Outcome one = callEngine({.archive = zip, .list = true, .names = {"stored.bin"}});
    EXPECT_EQ(one.code, 0);
    ASSERT_EQ(one.listed.size(), 1u);
    EXPECT_EQ(one.listed[0].name, "stored.bin");

    // Matching minds the case unless told otherwise. The one printed line has to repeat the name
    // asked for, so a user can see what was not found.
    Outcome none = callEngine({.archive = zip, .list = true, .names = {"STORED.BIN"}});
    EXPECT_EQ(none.code, 11);
    EXPECT_TRUE(none.listed.empty());
    ASSERT_EQ(none.lines.size(), 1u);
    EXPECT_NE(none.lines[0].find("STORED.BIN"), std::string::npos);

    // Without regard to case the same name matches, a name one letter short does not.
    Outcome anyCase = callEngine({.archive = zip, .list = true, .noCase = true, .names = {"STORED.BIN"}});
    EXPECT_EQ(anyCase.code, 0);
    ASSERT_EQ(anyCase.listed.size(), 1u);
    EXPECT_EQ(anyCase.listed[0].name, "stored.bin");
    // Ignoring case must not turn the comparison into a prefix match.
    Outcome shorter = callEngine({.archive = zip, .list = true, .noCase = true, .names = {"STORED.BI"}});
    EXPECT_EQ(shorter.code, 11);
}

TEST(Listing, NamesWithoutUtf8FlagAreCodePage437) {
    TempDir dir;
    const Outcome out = callEngine({.archive = makeFixture(dir, "cp437"), .list = true});
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(out.listed.size(), 1u);
    // The listing hands names out as UTF-8 whatever their stored encoding, so this literal is
    // compared byte for byte.
    EXPECT_EQ(out.listed[0].name, "Grünß.txt");
}

// Without hooks there is nowhere to send entries or messages, so success and failure must both
// still come back as a code.
TEST(Listing, WorksWithoutAnyHook) {
    TempDir dir;
    EXPECT_EQ(callEngine({.archive = makeFixture(dir, "listing"), .list = true, .withHooks = false}).code, 0);
    EXPECT_EQ(callEngine({.archive = dir / "missing.zip", .list = true, .withHooks = false}).code, 9);
}

TEST(Listing, SeesAnArchiveThatChangedBetweenCalls) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "listing");
    ASSERT_EQ(callEngine({.archive = zip, .list = true}).listed.size(), 5u);
    // Same path and, within the clock's step, possibly the same time: the size and inode still differ.
    fs::copy_file(makeFixture(dir, "plain"), dir / "new.zip");
    // Renaming puts a different file at the path in one step, where writing into the old file
    // would have kept its inode. Anything remembered about the first archive must not answer the
    // second call.
    fs::rename(dir / "new.zip", zip);
    const Outcome out = callEngine({.archive = zip, .list = true});
    ASSERT_EQ(out.listed.size(), 2u);
    EXPECT_EQ(out.listed[0].name, "one.txt");
}

// The classic end record counts entries in 16 bits. 70000 doesn't fit: cut to 16 bits it would be
// 70000 - 65536 = 4464, so the full number shows that the Zip64 count is used.
TEST(Listing, Zip64WithMoreThan65535Entries) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "many", {"70000"});
    const Outcome out = callEngine({.archive = zip, .list = true});
    ASSERT_EQ(out.code, 0) << out.printed;
    ASSERT_EQ(out.listed.size(), 70000u);
    // Entries are numbered from 0, so the last is 69999, and its folder is that number divided by
    // 1000.
    EXPECT_EQ(out.listed.back().name, "d069/f069999");
    EXPECT_EQ(out.totals.NumMembers, 70000u);

    // Picks the very last entry, far beyond the 16-bit count, to show that selecting by name
    // searches the whole directory.
    const Outcome one = callEngine({.archive = zip, .extractDir = dir / "out", .names = {"d069/f069999"}});
    ASSERT_EQ(one.code, 0) << one.printed;
    EXPECT_EQ(readFile(dir / "out/d069/f069999"), "69999");
}
