// Adding files: stored names, file facts, compression, replacing, and the failures with their codes.
#include "ZipTestSupport.h"

#include <zip.h>

#include <cmath>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zt;

namespace {

// "{t}" stands for the test's folder.
std::string expand(const std::string &text, const std::string &dir) {
    // The search starts over from the front after each replacement, so dir must not contain "{t}"
    // itself, or the loop would never end. A text without the mark comes back unchanged.
    std::string out = text;
    for (size_t at; (at = out.find("{t}")) != std::string::npos;)
        out.replace(at, 3, dir);
    return out;
}

std::string withoutLeadingSlash(const std::string &path) {
    // Strips every leading slash, so "//tmp/x" gives "tmp/x". The path needs at least one other
    // character: with slashes only, the search returns npos and substr throws.
    return path.substr(path.find_first_not_of('/'));
}

uint16_t le16(const std::string &s, size_t at) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the upper half.
    // The bytes 0x55 0x54 give 0x5455. The caller must make sure that at + 1 is still inside the
    // string.
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

// The first directory record's extended timestamp field declares 4 bytes more than its block holds.
// False when the record has no such field.
bool overrunTimestampField(std::string &archive) {
    // The four bytes that open a central directory record. The search runs from the start of the
    // archive, so the first match counts.
    const size_t record = archive.find(std::string("PK\1\2", 4));
    if (record == std::string::npos)
        return false;
    // The fixed part of a directory record is 46 bytes, with the name length at offset 28 and the
    // extra field length at 30. The extra fields follow the name: for "old.txt", 7 bytes long,
    // they begin at record + 53.
    const size_t extra = record + 46 + le16(archive, record + 28), end = extra + le16(archive, record + 30);
    // Each block is a 2-byte id, a 2-byte data length and the data, so the step is 4 plus that
    // length. The condition leaves room for a whole block header before its id and length are
    // read.
    for (size_t at = extra; at + 4 <= end; at += 4 + le16(archive, at + 2)) {
        if (le16(archive, at) == 0x5455) {
            // Only the low length byte changes, so a declared 5 becomes 9 while the archive keeps
            // its size and all offsets stay right. The damage is thus limited to this one block's
            // claim about itself.
            archive[at + 2] = char(uint8_t(archive[at + 2]) + 4);
            return true;
        }
    }
    return false;
}

} // namespace

// ---- stored names ----

struct NameCase {
    // Also becomes the last part of the test's name, so it must be unique in its list and hold
    // only letters, digits or underscores, as GoogleTest demands.
    const char *label;
    const char *file;    // as handed to the engine
    // Null and "" are different calls to the engine, and the cases NoRoot and EmptyRoot expect the
    // same stored name from both.
    const char *rootDir; // null: none given
    bool junkDirs;
    const char *stored; // "{t}" is the folder without its leading "/"
};

// GoogleTest finds this overload through the argument's type and prints the label in its messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.label;
}

class StoredName : public ZipTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StoredName, FollowsRootAndJunkFlag) {
    const NameCase &c = GetParam();
    // Both files exist in every case, so a wrong stored name cannot be blamed on a missing input.
    writeFile(path("root/a/f.txt"), "inside");
    writeFile(path("other/g.txt"), "outside");
    // The string lives outside the block below because the engine call gets a bare pointer into
    // it. Since a null rootDir also ends up as "" here, the call has to look at c.rootDir again to
    // pass null on.
    const std::string root = c.rootDir != nullptr ? expand(c.rootDir, dir()) : "";
    EngineResult r;
    {
        // Relative names are taken from the current directory.
        ScopedCwd cwd(dir());
        r = runEngine({path("out.zip"),
                       {expand(c.file, dir())},
                       c.junkDirs,
                       c.rootDir != nullptr ? root.c_str() : nullptr});
    }

    ASSERT_EQ(r.code, 0);
    const Listing listing = readArchive(path("out.zip"));
    ASSERT_TRUE(listing.ok);
    // Comparing the whole list also proves that exactly one entry was written.
    EXPECT_EQ(listing.names(), std::vector<std::string>{expand(c.stored, withoutLeadingSlash(dir()))});
}

// Paths are compared after "." and ".." are resolved: "{t}/root/../other/g.txt" lies outside
// "{t}/root" and keeps its full path. A root must match whole path parts, so "{t}/ro" is no parent
// of "{t}/root/a/f.txt" although it is a prefix of its text. A ".." above "/" stays at "/". Where
// no root applies, the full path is stored without its leading slash, since a stored name must be
// relative.
INSTANTIATE_TEST_SUITE_P(
    Names, StoredName,
    ::testing::Values(
        NameCase{"BareName", "{t}/root/a/f.txt", "{t}/root", true, "f.txt"},
        NameCase{"BareNameWithoutRoot", "{t}/root/a/f.txt", nullptr, true, "f.txt"},
        NameCase{"BelowRoot", "{t}/root/a/f.txt", "{t}/root", false, "a/f.txt"},
        NameCase{"RootWithTrailingSlash", "{t}/root/a/f.txt", "{t}/root/", false, "a/f.txt"},
        NameCase{"RootWithDotDot", "{t}/root/a/f.txt", "{t}/root/a/..", false, "a/f.txt"},
        NameCase{"FileWithDotDotInside", "{t}/root/a/../a/./f.txt", "{t}/root", false, "a/f.txt"},
        NameCase{"RelativeFile", "root/a/f.txt", "{t}/root", false, "a/f.txt"},
        NameCase{"SystemRoot", "{t}/root/a/f.txt", "/", false, "{t}/root/a/f.txt"},
        NameCase{"OutsideRoot", "{t}/other/g.txt", "{t}/root", false, "{t}/other/g.txt"},
        NameCase{"DotDotLeavingRoot", "{t}/root/../other/g.txt", "{t}/root", false, "{t}/other/g.txt"},
        NameCase{"DotDotAboveSystemRoot", "/../../{t}/other/g.txt", "/", false, "{t}/other/g.txt"},
        NameCase{"RootIsOnlyANamePrefix", "{t}/root/a/f.txt", "{t}/ro", false, "{t}/root/a/f.txt"},
        NameCase{"NoRoot", "{t}/root/a/f.txt", nullptr, false, "{t}/root/a/f.txt"},
        NameCase{"EmptyRoot", "{t}/root/a/f.txt", "", false, "{t}/root/a/f.txt"}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- file facts and progress ----

using Add = ZipTest;

TEST_F(Add, KeepsContentTimePermissionsAndReportsProgress) {
    const std::string text = sampleText(50000);
    writeFile(path("doc.txt"), text);
    // A mode that differs from the usual 0644, so the check below cannot pass on a default value.
    chmod(path("doc.txt").c_str(), 0640);
    const time_t when = 1600000000; // an even second, which DOS time can hold exactly
    setMtime(path("doc.txt"), when);

    const EngineResult r = runEngine({path("a.zip"), {path("doc.txt")}});
    ASSERT_EQ(r.code, 0);
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), 1u);
    const Entry &e = listing.entries[0];
    EXPECT_EQ(e.data, text);
    EXPECT_EQ(e.mtime, when);
    EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX);
    // The upper 16 bits of the external attributes hold the Unix mode: 0100000 marks a regular
    // file, and 0640 are the permissions set above.
    EXPECT_EQ(e.attributes >> 16, 0100640u);
    EXPECT_TRUE(e.hasUnixTime);
    // The time is checked twice because an archive can hold it twice: as DOS time, which counts in
    // steps of two seconds, and as Unix time in an extra field.
    EXPECT_EQ(e.unixTime, uint32_t(when));

    ASSERT_EQ(r.printed.size(), 1u);
    // The percentage is the share saved, rounded to the nearest whole number. 50000 bytes packed
    // into 12500 would give 100 - 25 = 75.
    const long percent = std::lround(100.0 - 100.0 * double(e.compressedSize) / double(e.size));
    // The two leading spaces make "  adding:" as wide as "updating:", the word used when an entry
    // is replaced.
    EXPECT_EQ(r.printed[0], "  adding: doc.txt (deflated " + std::to_string(percent) + "%)\n");
}

// A large file takes long to write; the engine hands the caller chances to run its window while it
// reads the file, however well the file compresses (the pace is kept by the clock, not by the bytes
// written).
struct YieldCase {
    const char *label;
    // False fills the file with pseudo-random bytes, which deflate cannot shrink, so much more
    // output is written for the same input.
    bool compressible;
};

void PrintTo(const YieldCase &c, std::ostream *os) {
    *os << c.label;
}

class Yields : public ZipTest, public ::testing::WithParamInterface<YieldCase> {};

TEST_P(Yields, ComeWhileALargeFileIsWritten) {
    const YieldCase &c = GetParam();
    // 24 MiB, so that the add lasts long enough for the clock to come due in both cases.
    std::string content = sampleText(24 << 20);
    if (!c.compressible) {
        // The start value of this generator must not be zero, because shifts and XOR would then
        // yield zero for ever. Being fixed, it gives the same file in every run.
        uint32_t x = 2463534242u;
        for (char &ch : content) {
            // The three steps must run in this order, which the comma operator guarantees. Bits
            // shifted beyond 32 are dropped by the unsigned type.
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            ch = char(x);
        }
    }
    writeFile(path("big.bin"), content);
    const EngineResult r = runEngine({path("a.zip"), {path("big.bin")}, true, nullptr, 0});
    ASSERT_EQ(r.code, 0);
    // One such call is enough to pass; a count or a rate would depend on the speed of the machine.
    EXPECT_GT(r.emptyPrints, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Yields, ::testing::Values(YieldCase{"Text", true}, YieldCase{"Noise", false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Add, ReplacesEntryOfTheSameName) {
    writeFile(path("keep.txt"), "kept");
    writeFile(path("f.txt"), "first version");
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt")}}).code, 0);
    // A second entry gives the later replacement something that it must carry over unharmed.
    ASSERT_EQ(runEngine({path("a.zip"), {path("keep.txt")}}).code, 0);
    writeFile(path("f.txt"), "the second, longer version");

    const EngineResult r = runEngine({path("a.zip"), {path("f.txt")}});
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.printed.size(), 1u);
    // With a start position of 0, rfind can match only at the very front, so this tests how the
    // line begins. The percentage after the bracket is left open.
    EXPECT_EQ(r.printed[0].rfind("updating: f.txt (", 0), 0u) << r.printed[0];
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    // Two names, not three: the new version has taken over from the old one and did not become a
    // second entry called f.txt.
    ASSERT_EQ(listing.names(), (std::vector<std::string>{"f.txt", "keep.txt"}));
    EXPECT_EQ(listing.entries[0].data, "the second, longer version");
    EXPECT_EQ(listing.entries[1].data, "kept");
}

TEST_F(Add, SeveralFilesInOneCall) {
    writeFile(path("one.txt"), "1");
    writeFile(path("two.txt"), "22");
    const EngineResult r = runEngine({path("a.zip"), {path("one.txt"), path("two.txt")}});
    ASSERT_EQ(r.code, 0);
    // One line is printed for each file added, even though both go in with a single call.
    EXPECT_EQ(r.printed.size(), 2u);
    EXPECT_EQ(readArchive(path("a.zip")).names(), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST_F(Add, MarksOnlyNonAsciiNamesAsUtf8) {
    writeFile(path("plain.txt"), "a");
    writeFile(path("Grüße.txt"), "b");
    ASSERT_EQ(runEngine({path("a.zip"), {path("plain.txt")}}).code, 0);
    ASSERT_EQ(runEngine({path("a.zip"), {path("Grüße.txt")}}).code, 0);
    // The flags are read from the directory records and looked up by name, so the order of the
    // entries does not matter here.
    const auto flags = centralFlags(path("a.zip"));
    ASSERT_EQ(flags.size(), 2u);
    // Bit 11 (0x800) of a ZIP entry's flags says that its name is UTF-8. Plain ASCII reads the
    // same either way, so the bit stays clear there.
    EXPECT_EQ(flags.at("plain.txt") & 0x800, 0);
    EXPECT_EQ(flags.at("Grüße.txt") & 0x800, 0x800);
}

TEST_F(Add, WorksWithoutHooks) {
    writeFile(path("f.txt"), "x");
    // The last argument turns the hooks off, so the return code is all that the caller learns.
    EXPECT_EQ(runEngine({path("a.zip"), {path("f.txt")}, true, nullptr, 0, false}).code, 0);
    // The failure must give its code even when there is no hook to print its line through, and the
    // archive made just before must survive it, as the next check shows.
    EXPECT_EQ(runEngine({path("a.zip"), {path("missing.txt")}, true, nullptr, 0, false}).code, 18);
    EXPECT_EQ(readArchive(path("a.zip")).names(), std::vector<std::string>{"f.txt"});
}

TEST_F(Add, TakesAnEmptyFileAsANewArchive) {
    // Zero bytes hold no ZIP structure, yet this must not end with 13 as a file of plain text does
    // in the Failure cases.
    writeFile(path("a.zip"), "");
    writeFile(path("f.txt"), "x");
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt")}}).code, 0);
    EXPECT_EQ(readArchive(path("a.zip")).names(), std::vector<std::string>{"f.txt"});
}

TEST_F(Add, KeepsTheArchiveFileItsModeAndLinks) {
    writeFile(path("f.txt"), "x");
    ASSERT_EQ(runEngine({path("real.zip"), {path("f.txt")}}).code, 0);
    // An unusual mode, so that an archive recreated with default permissions would be noticed.
    chmod(path("real.zip").c_str(), 0604);
    // The target is relative and is resolved from the folder of the link, so it means the real.zip
    // beside it.
    std::filesystem::create_symlink("real.zip", path("link.zip"));
    writeFile(path("g.txt"), "y");

    ASSERT_EQ(runEngine({path("link.zip"), {path("g.txt")}}).code, 0);
    // Renaming a finished temporary file over the path as given would replace the link by a
    // regular file and leave real.zip without the new entry.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.zip")));
    struct stat st {};
    ASSERT_EQ(stat(path("real.zip").c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(readArchive(path("real.zip")).names(), (std::vector<std::string>{"f.txt", "g.txt"}));
    // Catches working files with a leading dot that a successful add failed to remove.
    EXPECT_EQ(filesIn(dir(), "."), std::vector<std::string>{});
}

// ---- compression ----

struct LevelCase {
    const char *label;
    // A character, not a number: '0' stores, while the byte 0 and unexpected values such as 'x'
    // fall back to deflate.
    char level;
    // The name matters as well as the content, because its extension can decide the method.
    const char *file;
    int32_t method;
};

void PrintTo(const LevelCase &c, std::ostream *os) {
    *os << c.label;
}

class Level : public ZipTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Level, ChoosesTheMethod) {
    const LevelCase &c = GetParam();
    writeFile(path(c.file), sampleText(20000));
    ASSERT_EQ(runEngine({path("a.zip"), {path(c.file)}, true, nullptr, c.level}).code, 0);
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].method, c.method);
    // The text is made anew instead of being kept, which relies on sampleText giving the same
    // result for the same arguments.
    EXPECT_EQ(listing.entries[0].data, sampleText(20000));
}

// Every case packs the same compressible text. The entry for photo.JPG can therefore be stored
// only because of its name, and the capitals show that the extension is matched without regard to
// case.
INSTANTIATE_TEST_SUITE_P(Compression, Level,
                         ::testing::Values(LevelCase{"Store", '0', "t.txt", ZIP_CM_STORE},
                                           LevelCase{"Fastest", '1', "t.txt", ZIP_CM_DEFLATE},
                                           LevelCase{"Best", '9', "t.txt", ZIP_CM_DEFLATE},
                                           LevelCase{"DefaultByte", 0, "t.txt", ZIP_CM_DEFLATE},
                                           LevelCase{"OtherByte", 'x', "t.txt", ZIP_CM_DEFLATE},
                                           LevelCase{"AlreadyCompressedType", 0, "photo.JPG", ZIP_CM_STORE}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Add, HonoursTheLevel) {
    writeFile(path("t.txt"), sampleText(200000, 7));
    uint64_t sizes[3] = {};
    // The middle byte 0 asks for the default level. The archives are a.zip, b.zip and c.zip in
    // this order, so each level starts with a fresh one.
    const char levels[3] = {'1', 0, '9'};
    for (int i = 0; i < 3; ++i) {
        const std::string archive = path(std::string(1, char('a' + i)) + ".zip");
        ASSERT_EQ(runEngine({archive, {path("t.txt")}, true, nullptr, levels[i]}).code, 0);
        sizes[i] = readArchive(archive).entries.at(0).compressedSize;
    }
    // The fastest level must lose clearly to the default, or the level is not reaching the
    // compressor. The best level may tie with the default, hence the weaker comparison on the next
    // line.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GE(sizes[1], sizes[2]);
}

// ---- failures ----

enum class Prior {
    None,
    ArchiveIsText,
    ArchiveIsFolder,
    ArchiveTruncated,
    ArchiveBadExtraField,
    NamedPipes,
    ArchiveWithLink
};

struct FailureCase {
    const char *label;
    Prior prior;
    const char *archive;
    // A name relative to the test's folder, so "." means that folder itself.
    const char *file; // empty: no file at all (argc 0)
    int code;
    // Left empty, it matches any line, because searching for an empty string always succeeds at
    // position 0.
    const char *says = ""; // part of the line printed
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.label;
}

class Failure : public ZipTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Has to run before the test notes the archive's state, since it creates that very archive. It
    // returns void because the ASSERT macros need that in a helper; one that fails leaves this
    // function only.
    void prepare(Prior prior, const std::string &archive) {
        writeFile(path("f.txt"), "file to add");
        writeFile(path("old.txt"), sampleText(5000));
        switch (prior) {
        case Prior::None:
            break;
        case Prior::ArchiveIsText:
            writeFile(archive, "this is no archive, only text\n");
            break;
        case Prior::ArchiveIsFolder:
            std::filesystem::create_directory(archive);
            break;
        case Prior::NamedPipes:
            // Opening either would wait for a writer that never comes.
            ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
            ASSERT_EQ(mkfifo(path("pipe.zip").c_str(), 0600), 0);
            break;
        case Prior::ArchiveWithLink:
            // The archive and a link to it, whichever of the two names the archive.
            ASSERT_EQ(runEngine({path("a.zip"), {path("old.txt")}}).code, 0);
            std::filesystem::create_symlink(path("a.zip"), path("alias"));
            break;
        case Prior::ArchiveTruncated: {
            ASSERT_EQ(runEngine({archive, {path("old.txt")}}).code, 0);
            const std::string bytes = readFile(archive);
            // The end record of an archive without a comment is 22 bytes long. Cutting 30 removes
            // it completely, together with the last 8 bytes of the directory before it.
            writeFile(archive, bytes.substr(0, bytes.size() - 30));
            break;
        }
        case Prior::ArchiveBadExtraField: {
            // A sound archive comes first and is then changed in one byte, so that everything but
            // the damaged field is still readable.
            ASSERT_EQ(runEngine({archive, {path("old.txt")}}).code, 0);
            std::string bytes = readFile(archive);
            // Also fails when the record has no timestamp field, since the case would then test an
            // undamaged archive.
            ASSERT_TRUE(overrunTimestampField(bytes));
            writeFile(archive, bytes);
            break;
        }
        }
    }
};

TEST_P(Failure, GivesCodeAndOneLineAndChangesNothing) {
    const FailureCase &c = GetParam();
    const std::string archive = path(c.archive);
    prepare(c.prior, archive);
    // The happy archive next to it must not change either.
    const std::string before = std::filesystem::is_regular_file(archive) ? readFile(archive) : "";
    // Kept apart from the content, because a missing archive, a folder and a pipe all leave the
    // text above empty.
    const bool existed = std::filesystem::exists(archive);

    // Tests the first character of the name: an empty one gives an empty list and not a path to
    // the folder.
    const std::vector<std::string> files =
        *c.file ? std::vector<std::string>{path(c.file)} : std::vector<std::string>{};
    const EngineResult r = runEngine({archive, files});

    EXPECT_EQ(r.code, c.code);
    ASSERT_EQ(r.printed.size(), 1u);
    // The first line break must be the last character, so there is exactly one line. An empty text
    // would slip through, as npos equals its wrapped size minus one; the length check that follows
    // catches that.
    EXPECT_EQ(r.printed[0].find('\n'), r.printed[0].size() - 1) << r.printed[0];
    EXPECT_GT(r.printed[0].size(), 12u);
    EXPECT_NE(r.printed[0].find(c.says), std::string::npos) << r.printed[0];
    // Works in both directions: a failed add must neither create an archive nor remove one.
    EXPECT_EQ(std::filesystem::exists(archive), existed);
    // Only regular files are read back. Reading the named pipe would block, and a folder has no
    // content to compare.
    if (std::filesystem::is_regular_file(archive)) {
        EXPECT_EQ(readFile(archive), before);
    }
    EXPECT_EQ(filesIn(dir(), "."), std::vector<std::string>{});
}

// The codes follow the cause: 12 when nothing is left to add, 13 when the archive cannot be used,
// 15 when it cannot be written, 18 when the file cannot be read. FileMissingWithDamagedArchive has
// two faults and expects 18, so a missing file is reported ahead of a damaged archive. The link
// cases show that an archive is recognised as itself by more than its name.
INSTANTIATE_TEST_SUITE_P(
    Errors, Failure,
    ::testing::Values(
        FailureCase{"NothingToAdd", Prior::None, "a.zip", "", 12},
        FailureCase{"FileMissing", Prior::None, "a.zip", "missing.txt", 18},
        FailureCase{"FileMissingWithDamagedArchive", Prior::ArchiveTruncated, "a.zip", "missing.txt", 18},
        FailureCase{"FileIsFolder", Prior::None, "a.zip", ".", 18},
        FailureCase{"ArchiveNotAZip", Prior::ArchiveIsText, "a.zip", "f.txt", 13},
        FailureCase{"ArchiveIsFolder", Prior::ArchiveIsFolder, "a.zip", "f.txt", 13},
        FailureCase{"ArchiveDamaged", Prior::ArchiveTruncated, "a.zip", "f.txt", 13},
        // A new name would go in place, a replaced one through a rewrite: neither may start.
        FailureCase{"ArchiveRecordDamagedAddingNew", Prior::ArchiveBadExtraField, "a.zip", "f.txt", 13},
        FailureCase{"ArchiveRecordDamagedReplacing", Prior::ArchiveBadExtraField, "a.zip", "old.txt", 13},
        FailureCase{"FileIsNamedPipe", Prior::NamedPipes, "a.zip", "pipe", 18},
        FailureCase{"ArchiveIsNamedPipe", Prior::NamedPipes, "pipe.zip", "f.txt", 13},
        FailureCase{"ArchiveFolderMissing", Prior::None, "no/such/folder/a.zip", "f.txt", 15},
        FailureCase{"FileIsTheArchive", Prior::ArchiveWithLink, "a.zip", "a.zip", 12,
                    "cannot be added to itself"},
        FailureCase{"FileIsALinkToTheArchive", Prior::ArchiveWithLink, "a.zip", "alias", 12,
                    "cannot be added to itself"},
        FailureCase{"ArchiveIsALinkToTheFile", Prior::ArchiveWithLink, "alias", "a.zip", 12,
                    "cannot be added to itself"}),
    [](const auto &info) { return std::string(info.param.label); });

// Given among other files, the archive is passed over and the others are added.
TEST_F(Add, LeavesOutTheArchiveAmongOtherFiles) {
    writeFile(path("one.txt"), "1");
    writeFile(path("two.txt"), "22");
    // The archive has to exist before the call that names it as an input.
    ASSERT_EQ(runEngine({path("a.zip"), {path("one.txt")}}).code, 0);
    const EngineResult r = runEngine({path("a.zip"), {path("a.zip"), path("two.txt")}});
    ASSERT_EQ(r.code, 0);
    // The skipped archive gets no line and does not turn the result into a failure. Given alone it
    // would end with 12, because nothing would be left to add.
    ASSERT_EQ(r.printed.size(), 1u);
    EXPECT_EQ(r.printed[0].rfind("  adding: two.txt ", 0), 0u) << r.printed[0];
    EXPECT_EQ(readArchive(path("a.zip")).names(), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST_F(Add, UnreadableFileGives18) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    writeFile(path("secret.txt"), "x");
    chmod(path("secret.txt").c_str(), 0);
    EXPECT_EQ(runEngine({path("a.zip"), {path("secret.txt")}}).code, 18);
    // The file is refused without an empty archive being left behind for it.
    EXPECT_FALSE(std::filesystem::exists(path("a.zip")));
}

// The disk fills up (here: the file size limit is reached) while an add writes: the add fails with 15,
// the archive stays as it was and neither a journal nor a temporary file is left.
struct FullDiskCase {
    const char *label;
    // The largest size, in bytes, to which the child may let any file grow.
    rlim_t limit;
    bool replaces; // replacing an entry rewrites the archive instead of adding in place
};

void PrintTo(const FullDiskCase &c, std::ostream *os) {
    *os << c.label;
}

class FullDisk : public ZipTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, LeavesArchiveAsItWas) {
    const FullDiskCase &c = GetParam();
    writeFile(path("small.txt"), "small");
    writeFile(path("big.bin"), "first version");
    ASSERT_EQ(runEngine({path("a.zip"), {path("small.txt")}}).code, 0);
    // With big.bin already in the archive, the later add becomes a replacement. The state to
    // compare with is read only after this.
    if (c.replaces) {
        ASSERT_EQ(runEngine({path("a.zip"), {path("big.bin")}}).code, 0);
    }
    const std::string before = readFile(path("a.zip"));
    // The new content is 4 MiB, so the limit of 1 << 20 is reached about a quarter of the way
    // through.
    writeFile(path("big.bin"), sampleText(4 << 20));

    // The limit is set in a child because it holds for a whole process: a lowered hard limit
    // cannot be raised again without privilege, and it would hit the tests that follow.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default this signal kills a process that writes past the limit. Once it is ignored,
        // the write fails with an error instead, just as on a full disk, and the engine can react.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{c.limit, c.limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Level '0' stores the text unpacked; compressed, it might fit below the limit and the add
        // would succeed.
        const EngineResult r = runEngine({path("a.zip"), {path("big.bin")}, true, nullptr, '0'});
        // Leaves without running the parent's exit handlers or flushing its copied buffers a
        // second time. An add that wrongly succeeds gives 100; code 15 with the wrong number of
        // lines gives 115.
        _exit(r.code == 15 && r.printed.size() == 1 ? 0 : 100 + r.code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "exit 100 + the code the engine gave";
    // The parent does these checks on the disk, where it sees what the child left behind after its
    // end.
    EXPECT_EQ(readFile(path("a.zip")), before);
    EXPECT_EQ(filesIn(dir(), "."), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Errors, FullDisk,
                         ::testing::Values(FullDiskCase{"WhileAddingInPlace", 1 << 20, false},
                                           FullDiskCase{"WhileMakingTheJournal", 100, false},
                                           FullDiskCase{"WhileRewriting", 1 << 20, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// The same on a file system that is really full: a small tmpfs, mounted in a mount namespace of the
// child's own (skipped where that is not allowed).
struct RealFullDiskCase {
    const char *label;
    size_t leftFree; // bytes left free before the add
};

void PrintTo(const RealFullDiskCase &c, std::ostream *os) {
    *os << c.label;
}

class RealFullDisk : public ZipTest, public ::testing::WithParamInterface<RealFullDiskCase> {};

namespace {

// Runs in the child: 0 when the add failed with 15 and left nothing changed, else what went wrong.
int addToFullDisk(const std::string &folder, const std::string &big, size_t leftFree) {
    // The new namespace starts with mounts that may still be shared with the old one. Making the
    // whole tree private first keeps the tmpfs from appearing outside, so the order of these calls
    // matters. The mount disappears together with the child. The return value 77 tells the parent
    // to skip.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
        return 77;
    writeFile(folder + "/small.txt", sampleText(3000));
    if (runEngine({folder + "/a.zip", {folder + "/small.txt"}}).code != 0)
        return 1;
    const std::string before = readFile(folder + "/a.zip");
    // Filling: whole pages until the next would not fit, then the rest but leftFree.
    const struct statvfs fs = [&] {
        // The word struct is needed because a function of the same name hides the type.
        struct statvfs v {};
        statvfs(folder.c_str(), &v);
        return v;
    }();
    // Blocks open to ordinary users times the size of a block. With 250 blocks of 4096 bytes this
    // is 1024000; to leave 200000, the filler takes 824000. That fills 202 whole pages, so really
    // 48 pages or 196608 bytes stay free.
    const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
    // The difference is unsigned and would wrap to a huge size if less than leftFree were
    // available, so no filler is written then.
    if (free > leftFree)
        writeFile(folder + "/filler", std::string(size_t(free - leftFree), 'f'));
    // The source lies outside the small file system, and it is stored without compression so that
    // its 4 MiB cannot fit into 1 MiB.
    const EngineResult r = runEngine({folder + "/a.zip", {big}, true, nullptr, '0'});
    if (r.code != 15 || r.printed.size() != 1)
        return 100 + r.code;
    // Must be compared here, because the mounted folder and its archive can be seen only inside
    // the child.
    if (readFile(folder + "/a.zip") != before)
        return 2;
    return filesIn(folder, ".").empty() ? 0 : 3;
}

} // namespace

TEST_P(RealFullDisk, LeavesArchiveAsItWas) {
    writeFile(path("big.bin"), sampleText(4 << 20));
    // The tmpfs is mounted over this empty folder. For the parent it stays empty throughout.
    std::filesystem::create_directory(path("small"));
    const pid_t pid = fork();
    if (pid == 0)
        _exit(addToFullDisk(path("small"), path("big.bin"), GetParam().leftFree));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The child cannot skip the test itself, as the test framework's state belongs to the parent,
    // so it hands over the wish as an exit code.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: setup, 2: archive changed, 3: files left, 100 + the code given";
}

// 200000 bytes leave room to begin but not for the file; 0 leaves not even a page for the journal.
INSTANTIATE_TEST_SUITE_P(Errors, RealFullDisk,
                         ::testing::Values(RealFullDiskCase{"FileDoesNotFit", 200000},
                                           RealFullDiskCase{"JournalDoesNotFit", 0}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Add, KeepsTheCallerAliveDuringALargeFile) {
    // Deflating at the best level takes long enough per byte for several beats.
    writeFile(path("large.txt"), sampleText(2 << 20, 5));
    const EngineResult r = runEngine({path("a.zip"), {path("large.txt")}, true, nullptr, '9'});
    ASSERT_EQ(r.code, 0);
    EXPECT_GT(r.emptyPrints, 0);
    // The heartbeats are counted apart from the printed lines, so just the line about the file is
    // expected here.
    EXPECT_EQ(r.printed.size(), 1u);
}

// ---- names with backslashes ----

struct BackslashCase {
    const char *label;
    const char *file; // below the test's folder
    bool junkDirs;    // else stored below {t}/root
    const char *stored;
};

void PrintTo(const BackslashCase &c, std::ostream *os) {
    *os << c.label;
}

class Backslash : public ZipTest, public ::testing::WithParamInterface<BackslashCase> {};

// A reader that takes "\" for a separator as well must not step out of its folder with a stored name.
bool climbsForBackslashReaders(const std::string &name) {
    // An absolute name steps out without any "..", with either kind of slash. An empty name names
    // no file and is refused too.
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return true;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        // The part between two separators must be exactly "..". For "..\x" the first part ends at
        // 2 and matches; ".._x" is a single longer part and does not. After a trailing separator
        // start equals the length, which compare still accepts as an empty part.
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

TEST_P(Backslash, NoStoredNameClimbs) {
    const BackslashCase &c = GetParam();
    // On Linux a backslash is an ordinary character in a file name, so these files really exist
    // under such names.
    writeFile(path(c.file), "content");
    const std::string root = path("root");
    ASSERT_EQ(runEngine({path("a.zip"), {path(c.file)}, c.junkDirs, root.c_str()}).code, 0);
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.names(), std::vector<std::string>{c.stored});
    // The stored name was just found equal to c.stored, so this check covers both the engine's
    // result and the table's own expectation.
    EXPECT_FALSE(climbsForBackslashReaders(c.stored));
}

// A path part is changed only if its backslashes would let the name climb or make it absolute, and
// then each of them becomes "_": "dir\..\x.txt" turns into "dir_.._x.txt". "a\b.txt" stays as it
// is, because it leads only downwards. So does "sub/\f.txt", where the backslash does not begin
// the whole name and merely makes an empty part.
INSTANTIATE_TEST_SUITE_P(
    Names, Backslash,
    ::testing::Values(BackslashCase{"UpAndUp", "..\\..\\evil.txt", true, ".._.._evil.txt"},
                      BackslashCase{"FromTheRoot", "\\etc\\passwd", true, "_etc_passwd"},
                      BackslashCase{"UpInTheMiddle", "dir\\..\\x.txt", true, "dir_.._x.txt"},
                      BackslashCase{"HarmlessKept", "a\\b.txt", true, "a\\b.txt"},
                      BackslashCase{"BelowRoot", "root/sub/..\\up.txt", false, "sub/.._up.txt"},
                      BackslashCase{"FolderThatClimbs", "root/..\\x/f.txt", false, ".._x/f.txt"},
                      BackslashCase{"FolderKept", "root/we\\ird/f.txt", false, "we\\ird/f.txt"},
                      BackslashCase{"LaterPartStartingWithOne", "root/sub/\\f.txt", false, "sub/\\f.txt"}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- stopping ----

// The caller answers a heartbeat with "stop" while a large file is read: the add ends at once with 9,
// and the archive is exactly as it was before the call, whichever way the add writes it.
enum class StopPrior { NoArchive, ArchiveToAppendTo, EntryToReplace };

struct StopCase {
    const char *label;
    StopPrior prior;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.label;
}

class Stop : public ZipTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // 300 MB of a hole, made in no time and removed with the test's folder.
    void makeLargeFile(const std::string &file) {
        writeFile(file, "");
        // Lengthening a file this way allocates no data blocks; the added range reads as zeros.
        // The file must exist already, which is why an empty one is written first.
        ASSERT_EQ(truncate(file.c_str(), off_t(kLarge)), 0);
    }
    // 314572800 bytes, enough for the reading to be still under way when a heartbeat arrives.
    static constexpr uint64_t kLarge = 300ull << 20;
};

TEST_P(Stop, EndsTheAddAndLeavesTheArchiveAsItWas) {
    const StopCase &c = GetParam();
    const std::string archive = path("a.zip");
    writeFile(path("small.txt"), sampleText(3000));
    // Bears the name of the large file to come, so that adding it now creates the entry which the
    // stopped call would replace.
    writeFile(path("big300.bin"), "an older, small version");
    if (c.prior != StopPrior::NoArchive) {
        ASSERT_EQ(runEngine({archive, {path("small.txt")}}).code, 0);
    }
    if (c.prior == StopPrior::EntryToReplace) {
        ASSERT_EQ(runEngine({archive, {path("big300.bin")}}).code, 0);
    }
    const bool existed = std::filesystem::exists(archive);
    const std::string before = existed ? readFile(archive) : "";
    // Done after the earlier adds and the reading of the archive, because it puts the large
    // content under the same path.
    makeLargeFile(path("big300.bin"));

    std::vector<ZPPROGRESS> seen;
    std::string name;
    EngineCall call{archive, {path("big300.bin")}};
    call.onHeartbeat = [&](const ZPPROGRESS &p) {
        // Each report is copied, so that their course can be checked once the call is over.
        seen.push_back(p);
        // Reports that come before any byte of a file is read are answered with 0, meaning go on.
        // The stop thus falls in the middle of the reading, when the engine may already have begun
        // to write.
        if (p.name == nullptr || p.bytesRead == 0)
            return 0;
        // The text is copied during the callback, so the later check does not depend on how long
        // the pointer stays valid.
        name = p.name;
        return 1;
    };
    const EngineResult r = runEngine(call);

    EXPECT_EQ(r.code, 9);
    ASSERT_EQ(r.printed.size(), 1u);
    EXPECT_NE(r.printed[0].find("stopped"), std::string::npos) << r.printed[0];
    // Has to hold before seen.back() is used, which is undefined for an empty vector.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(name, "big300.bin");
    EXPECT_EQ(seen.back().size, kLarge);
    // Proves that the engine did not read on to the end before obeying.
    EXPECT_LT(seen.back().bytesRead, kLarge);
    // With a single file, the count of bytes read may stand still between two reports but never
    // fall.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].bytesRead, seen[i - 1].bytesRead);
    EXPECT_EQ(std::filesystem::exists(archive), existed);
    if (existed) {
        EXPECT_EQ(readFile(archive), before);
    }
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
    // A journal left here would show that the stopped add was not fully undone.
    EXPECT_FALSE(std::filesystem::exists(journalOf(archive)));

    // The next add goes through as usual.
    EXPECT_EQ(runEngine({archive, {path("small.txt")}}).code, 0);
    EXPECT_TRUE(readArchive(archive).ok);
}

// The three states lead to the three ways of writing: creating an archive, appending to one in
// place and rewriting one. Each has its own work to undo.
INSTANTIATE_TEST_SUITE_P(Errors, Stop,
                         ::testing::Values(StopCase{"NewArchive", StopPrior::NoArchive},
                                           StopCase{"AddingInPlace", StopPrior::ArchiveToAppendTo},
                                           StopCase{"Rewriting", StopPrior::EntryToReplace}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- folders ----

struct FolderCase {
    const char *label;
    bool junkDirs;
    const char *rootDir; // below the test's folder; null: none
    // The expected names in their exact order; folders end with "/".
    std::vector<std::string> stored;
};

void PrintTo(const FolderCase &c, std::ostream *os) {
    *os << c.label;
}

class Folder : public ZipTest, public ::testing::WithParamInterface<FolderCase> {
protected:
    // tree/a.txt, tree/sub/b.txt, the empty tree/sub/empty, and what cannot be added: a link back up
    // (which would lead a walk in a circle) and a named pipe; a link to a file is added as that file.
    void makeTree() {
        std::filesystem::create_directories(path("tree/sub/empty"));
        writeFile(path("tree/a.txt"), sampleText(4000, 2));
        writeFile(path("tree/sub/b.txt"), "bee");
        // Relative to its own place in tree/sub, the link points to tree.
        std::filesystem::create_directory_symlink("..", path("tree/sub/up"));
        std::filesystem::create_symlink("../a.txt", path("tree/sub/link.txt"));
        ASSERT_EQ(mkfifo(path("tree/pipe").c_str(), 0600), 0);
    }
};

TEST_P(Folder, KeepsItsStructure) {
    const FolderCase &c = GetParam();
    makeTree();
    const std::string root = c.rootDir != nullptr ? path(c.rootDir) : "";
    // The string behind the root pointer is a local of the test, so it outlives the call below.
    EngineCall call{path("a.zip"), {path("tree")}, c.junkDirs, c.rootDir != nullptr ? root.c_str() : nullptr};
    call.recurse = true;
    const EngineResult r = runEngine(call);
    ASSERT_EQ(r.code, 0);
    // One line for each entry, folders included, and none for the link to a folder or for the
    // pipe, which are passed over without failing the add.
    EXPECT_EQ(r.printed.size(), c.stored.size());

    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.names(), c.stored);
    for (const Entry &e : listing.entries) {
        const bool folder = e.name.back() == '/';
        // The shift binds tighter than the mask, so the file type is taken from the Unix mode in
        // the upper half. Folder entries must carry the folder type, and all others must not.
        EXPECT_EQ((e.attributes >> 16 & S_IFMT) == S_IFDIR, folder) << e.name;
        if (e.name.ends_with("b.txt")) {
            EXPECT_EQ(e.data, "bee");
        }
        if (e.name.ends_with("link.txt")) {
            // Shows that the linked file's content was stored, not the target path as text.
            EXPECT_EQ(e.data, sampleText(4000, 2));
        }
    }
    EXPECT_EQ(toolsRefusal(path("a.zip")), "");
}

// Junking folders drops what lies above the given folder but not the structure inside it, so the
// first two cases agree. When the folder is itself the root, its own name would become empty, so
// it gets no entry and the names begin below it.
INSTANTIATE_TEST_SUITE_P(Names, Folder,
                         ::testing::Values(FolderCase{"UnderItsOwnName",
                                                      true,
                                                      nullptr,
                                                      {"tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.txt",
                                                       "tree/sub/empty/", "tree/sub/link.txt"}},
                                           FolderCase{"RelativeToTheRoot",
                                                      false,
                                                      ".",
                                                      {"tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.txt",
                                                       "tree/sub/empty/", "tree/sub/link.txt"}},
                                           FolderCase{
                                               "TheRootItself",
                                               false,
                                               "tree",
                                               {"a.txt", "sub/", "sub/b.txt", "sub/empty/", "sub/link.txt"}}),
                         [](const auto &info) { return std::string(info.param.label); });

// A folder added again replaces its entries; the unzip engine puts the tree back as it was.
TEST_F(Add, FolderAddedAgainAndExtracted) {
    std::filesystem::create_directories(path("tree/sub/empty"));
    writeFile(path("tree/sub/b.txt"), "first");
    EngineCall call{path("a.zip"), {path("tree")}};
    call.recurse = true;
    ASSERT_EQ(runEngine(call).code, 0);
    writeFile(path("tree/sub/b.txt"), "second");
    // The same call is used again; only the content of b.txt has changed in between.
    const EngineResult again = runEngine(call);
    ASSERT_EQ(again.code, 0);
    ASSERT_FALSE(again.printed.empty());
    // The folder's own entry comes first and counts as replaced, not as added a second time.
    EXPECT_EQ(again.printed[0].rfind("updating: tree/", 0), 0u) << again.printed[0];

    ASSERT_EQ(extractWithEngine(path("a.zip"), path("out")), 0);
    EXPECT_EQ(readFile(path("out/tree/sub/b.txt")), "second");
    // An empty folder can be restored only because it has an entry of its own; no file's path
    // implies it.
    EXPECT_TRUE(std::filesystem::is_directory(path("out/tree/sub/empty")));
}

// Without the recurse flag a folder is refused as before; an unreadable file below it refuses the whole
// folder and leaves the archive as it was.
TEST_F(Add, FolderNeedsTheRecurseFlagAndReadableFiles) {
    std::filesystem::create_directories(path("tree"));
    writeFile(path("tree/a.txt"), "a");
    EXPECT_EQ(runEngine({path("a.zip"), {path("tree")}}).code, 18);
    EXPECT_FALSE(std::filesystem::exists(path("a.zip")));
    // Placed after the first half, which does not depend on permissions and so still runs for
    // root.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    writeFile(path("tree/secret.txt"), "s");
    chmod(path("tree/secret.txt").c_str(), 0);
    EngineCall call{path("a.zip"), {path("tree")}};
    call.recurse = true;
    EXPECT_EQ(runEngine(call).code, 18);
    // The readable a.txt is not added either: a folder goes in completely or not at all.
    EXPECT_FALSE(std::filesystem::exists(path("a.zip")));
}

// ---- small files ----

// Deflate makes a file of a few bytes larger; such a file, and any other that deflate would not make
// smaller, is stored.
struct SmallCase {
    const char *label;
    // A std::string and not a C string, so that noise with zero bytes keeps its full length.
    std::string content;
    int32_t method;
};

void PrintTo(const SmallCase &c, std::ostream *os) {
    *os << c.label;
}

class Small : public ZipTest, public ::testing::WithParamInterface<SmallCase> {};

std::string noise(size_t bytes) {
    std::string out(bytes, '\0');
    // Any start value but zero will do, since zero would only produce zeros. A fixed one makes the
    // outcome of the Noise case the same in every run.
    uint32_t x = 88172645u;
    for (char &ch : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        ch = char(x);
    }
    return out;
}

TEST_P(Small, IsStoredUnlessDeflateGains) {
    const SmallCase &c = GetParam();
    writeFile(path("f.txt"), c.content);
    const EngineResult r = runEngine({path("a.zip"), {path("f.txt")}});
    ASSERT_EQ(r.code, 0);
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].method, c.method);
    EXPECT_EQ(listing.entries[0].data, c.content);
    // Equal for a stored entry, smaller for a deflated one. A larger value would mean that
    // deflate's loss was kept.
    EXPECT_LE(listing.entries[0].compressedSize, c.content.size());
    ASSERT_EQ(r.printed.size(), 1u);
    // A minus sign would come from a negative percentage. The name f.txt holds none, so it cannot
    // cause a false alarm.
    EXPECT_EQ(r.printed[0].find('-'), std::string::npos) << r.printed[0];
}

// With deflate's fixed codes, "hello\n" needs 3 bits of header, 6 times 8 bits and 7 bits for the
// end, so 58 bits or 8 bytes for 6. The single "x" needs 18 bits or 3 bytes for 1. Noise has no
// repeats to use and only gains block headers, while 300 equal letters shrink to a few bytes.
INSTANTIATE_TEST_SUITE_P(Compression, Small,
                         ::testing::Values(SmallCase{"FewBytes", "hello\n", ZIP_CM_STORE},
                                           SmallCase{"OneByte", "x", ZIP_CM_STORE},
                                           SmallCase{"Noise", noise(4000), ZIP_CM_STORE},
                                           SmallCase{"Repeats", std::string(300, 'a'), ZIP_CM_DEFLATE}),
                         [](const auto &info) { return std::string(info.param.label); });
