// Extraction: what lands where, replacing existing files, passwords, and the stored metadata.
#include "Harness.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace kztest;

namespace {

// The iterator's order is unspecified, so the paths are sorted to compare with a fixed list. The
// sort goes by bytes: "Grüße/" comes before "b/" because 'G' is 0x47 and 'b' is 0x62, and
// "ñame.txt" comes last because its first UTF-8 byte is 0xC3. A missing root makes the iterator
// throw, so an empty result also proves that the folder exists.
std::vector<std::string> filesBelow(const fs::path &root) {
    std::vector<std::string> found;
    for (const auto &item : fs::recursive_directory_iterator(root))
        found.push_back(fs::relative(item.path(), root).string() + (item.is_directory() ? "/" : ""));
    std::sort(found.begin(), found.end());
    return found;
}

// Sets the process's file mode mask for one test and gives the old one back.
class UmaskScope {
public:
    // umask() can't be read without being set, so one call both installs the new mask and returns
    // the old one for the destructor.
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }
    // A copy would put the old mask back a second time, possibly in the middle of another scope.
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t old_;
};

// The permission bits in octal, or "missing".
std::string modeOf(const fs::path &path) {
    struct stat st {};
    // "missing" and its terminator fill the eight bytes exactly. A failed lstat leaves that text,
    // so a file that was not written shows up as a readable mismatch.
    char text[8] = "missing";
    // lstat judges a symbolic link itself, not its target. The mask 07777 keeps the set-id and
    // sticky bits, so a leftover bit appears as, say, 4755 instead of 0755.
    if (lstat(path.c_str(), &st) == 0)
        std::snprintf(text, sizeof text, "%04o", unsigned(st.st_mode & 07777));
    return text;
}

// Gives expected modes the same four-digit form as modeOf: 0600 becomes "0600". Nothing is masked
// off here, so the caller passes permission bits without a file type.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode));
    return text;
}

} // namespace

TEST(Extract, AllEntriesWithTheirFolders) {
    TempDir dir;
    const Outcome out = callEngine({.archive = makeFixture(dir, "listing"), .extractDir = dir / "out"});
    ASSERT_EQ(out.code, 0) << out.printed;
    EXPECT_EQ(out.printed, "") << "a good extraction prints nothing";
    // The listing test counts five entries in this fixture, yet seven paths come out: folders
    // without an entry of their own are made on the way to their files.
    EXPECT_EQ(filesBelow(dir / "out"), std::vector<std::string>({"Grüße/", "Grüße/ñame.txt", "b/", "b/z.txt",
                                                                 "docs/", "docs/readme.txt", "stored.bin"}));
    // 100 lines of 12 bytes give the 1200 bytes that the listing test expects as the size of this
    // entry.
    std::string readme;
    for (int i = 0; i < 100; ++i)
        readme += "hello world\n";
    EXPECT_EQ(readFile(dir / "out/docs/readme.txt"), readme);
    // EXPECT_TRUE around == keeps a failure from printing two strings of 5000 characters.
    EXPECT_TRUE(readFile(dir / "out/b/z.txt") == std::string(5000, 'z'));
}

TEST(Extract, OneEntryByItsStoredName) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "listing");
    const Outcome out = callEngine({.archive = zip, .extractDir = dir / "out", .names = {"docs/readme.txt"}});
    ASSERT_EQ(out.code, 0) << out.printed;
    EXPECT_EQ(filesBelow(dir / "out"), std::vector<std::string>({"docs/", "docs/readme.txt"}));

    // A name that matches nothing gives 11 and exactly one printed line. The folder is the one
    // filled just before, so this call also meets an existing target.
    const Outcome missing =
        callEngine({.archive = zip, .extractDir = dir / "out", .names = {"docs/nothere"}});
    EXPECT_EQ(missing.code, 11);
    EXPECT_EQ(missing.lines.size(), 1u);

    // One entry asked for, but its slot left unset: an error, not a success that extracted nothing.
    const Outcome unnamed = callEngine({.archive = zip, .extractDir = dir / "out2", .includeCount = 1});
    EXPECT_EQ(unnamed.code, 10);
    EXPECT_EQ(unnamed.lines.size(), 1u);
    // The request must be refused before the target folder is created.
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

TEST(Extract, WithoutFoldersEveryFileLandsUnderItsBareName) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "listing");
    const Outcome out = callEngine({.archive = zip, .extractDir = dir / "flat", .honourDirs = false});
    ASSERT_EQ(out.code, 0) << out.printed;
    // Four files remain of the seven paths above, as the folders are dropped and each file keeps
    // its last path component. No two files in the fixture share that component, so none replaces
    // another.
    EXPECT_EQ(filesBelow(dir / "flat"),
              std::vector<std::string>({"readme.txt", "stored.bin", "z.txt", "ñame.txt"}));
    // Asking for a folder entry while folders are ignored is a success with nothing to write.
    // filesBelow would throw if flat2 were absent, so the target folder itself must still be made.
    const Outcome folder =
        callEngine({.archive = zip, .extractDir = dir / "flat2", .honourDirs = false, .names = {"docs/"}});
    EXPECT_EQ(folder.code, 0);
    EXPECT_TRUE(filesBelow(dir / "flat2").empty());
}

TEST(Extract, NoFolderMeansTheCurrentFolder) {
    TempDir dir;
    const fs::path zip = makeFixture(dir, "listing");
    fs::create_directory(dir / "cwd");
    // The current folder belongs to the whole process. It is put back right after the call and
    // before the checks, so the tests that follow start where this one did.
    const fs::path before = fs::current_path();
    fs::current_path(dir / "cwd");
    const Outcome out = callEngine({.archive = zip, .names = {"stored.bin"}});
    fs::current_path(before);
    EXPECT_EQ(out.code, 0) << out.printed;
    EXPECT_TRUE(fs::exists(dir / "cwd/stored.bin"));
}

// One row of the table: the two flags, the answers handed to the hook in order, and what must be
// left on disk. asked is the number of questions expected, which can be smaller than the number of
// answers.
struct ReplaceCase {
    const char *name;
    bool overwrite, prompt;
    std::vector<int> answers;
    std::string oneAfter, twoAfter; // contents of one.txt and two.txt afterwards
    size_t asked;
    friend void PrintTo(const ReplaceCase &c, std::ostream *os) { *os << c.name; }
};

class Replace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, FollowsTheFlagsAndTheHook) {
    const ReplaceCase &c = GetParam();
    TempDir dir;
    // Both targets must exist beforehand, otherwise there would be nothing to replace and no
    // question to ask.
    fs::create_directory(dir / "out");
    writeFile(dir / "out/one.txt", "old one");
    writeFile(dir / "out/two.txt", "old two");
    const Outcome out = callEngine({.archive = makeFixture(dir, "plain"),
                                    .extractDir = dir / "out",
                                    .overwrite = c.overwrite,
                                    .prompt = c.prompt,
                                    .replaceAnswers = c.answers});
    // Keeping an old file counts as success, so the code is 0 in every row, even where nothing is
    // replaced.
    EXPECT_EQ(out.code, 0) << out.printed;
    // Only the start of the new one.txt is compared. "payload" and "old one" are both seven
    // characters long, so the same cut serves either outcome.
    EXPECT_EQ(readFile(dir / "out/one.txt").substr(0, 7), c.oneAfter);
    EXPECT_EQ(readFile(dir / "out/two.txt"), c.twoAfter);
    EXPECT_EQ(out.replaceAsked.size(), c.asked);
    // Rows that expect no question have no first element to look at. The others tie the first
    // answer to one.txt, which makes the order of the answers meaningful.
    if (c.asked) {
        EXPECT_EQ(out.replaceAsked[0], "one.txt");
    }
}

// In yesThenNo the first answer replaces one.txt and the second keeps two.txt, so two questions
// are counted. In noneFromHereOn the first answer settles both files: the YES behind it must stay
// unused, which shows as one question and an unchanged two.txt.
INSTANTIATE_TEST_SUITE_P(
    Answers, Replace,
    ::testing::Values(
        ReplaceCase{"always", true, false, {}, "payload", "second entry", 0},
        ReplaceCase{"neverWithoutPrompt", false, false, {}, "old one", "old two", 0},
        ReplaceCase{"yesThenNo", false, true, {IDM_REPLACE_YES, IDM_REPLACE_NO}, "payload", "old two", 2},
        ReplaceCase{
            "noThenYes", false, true, {IDM_REPLACE_NO, IDM_REPLACE_YES}, "old one", "second entry", 2},
        ReplaceCase{
            "noneFromHereOn", false, true, {IDM_REPLACE_NONE, IDM_REPLACE_YES}, "old one", "old two", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Extract, KeepsTheStoredTimeAndPermissions) {
    // Neither 0750 nor 0604 has a bit in common with 022, so this mask takes nothing from the
    // stored modes and they can be compared exactly. A stricter mask inherited from the shell
    // could make the test fail.
    const UmaskScope mask(022);
    TempDir dir;
    fs::create_directories(dir / "src/sub");
    writeFile(dir / "src/sub/script.sh", "#!/bin/sh\n");
    writeFile(dir / "src/plain.txt", "text");
    // Modes and times have to be set before zip runs, since the archive records what it finds
    // then. chmod ignores the umask, so the source files get exactly these bits.
    chmod((dir / "src/sub/script.sh").c_str(), 0750);
    chmod((dir / "src/plain.txt").c_str(), 0604);
    // The seconds are even because the classic ZIP time field counts in steps of two; an odd value
    // could come back changed by one.
    ASSERT_EQ(
        runTool({"touch", "-d", "2011-03-04 05:06:08", "sub/script.sh", "plain.txt"}, dir / "src").exitCode,
        0);
    ASSERT_EQ(runTool({"zip", "-q", "-r", (dir / "t.zip").string(), "."}, dir / "src").exitCode, 0);
    const Outcome out = callEngine({.archive = dir / "t.zip", .extractDir = dir / "out"});
    ASSERT_EQ(out.code, 0) << out.printed;
    for (const char *name : {"sub/script.sh", "plain.txt"}) {
        struct stat src, dst;
        ASSERT_EQ(stat((dir / "src" / name).c_str(), &src), 0);
        ASSERT_EQ(stat((dir / "out" / name).c_str(), &dst), 0);
        EXPECT_EQ(dst.st_mode & 07777, src.st_mode & 07777) << name;
        EXPECT_EQ(dst.st_mtime, src.st_mtime) << name;
    }
}

// The umask, and whether files are written under a temporary name instead of unnamed.
class Modes : public ::testing::TestWithParam<std::tuple<mode_t, bool>> {};

// A stored mode is a wish of whoever made the archive: the user's umask still limits it, and set-id and
// sticky bits never come along. Folders, stored or made on the way, get what a new folder gets.
TEST_P(Modes, NeverMoreThanTheUmaskAllows) {
    const auto [mask, named] = GetParam();
    const UmaskScope scope(mask);
    TempDir dir;
    const fs::path zip = makeFixture(dir, "modes");
    // The variable is set for this one call and removed before the first ASSERT, which returns
    // early on failure and would otherwise leave it set for later tests.
    if (named)
        setenv("KZ_UNZIP_NAMED_TEMPORARIES", "1", 1);
    const Outcome out = callEngine({.archive = zip, .extractDir = dir / "out"});
    unsetenv("KZ_UNZIP_NAMED_TEMPORARIES");
    ASSERT_EQ(out.code, 0) << out.printed;
    // Name in the archive and the mode expected before the umask applies. The set-id and sticky
    // bits are already gone here: f4755 counts as 0755. fnone is expected to get 0666, the usual
    // starting point for a new file.
    const std::vector<std::pair<const char *, mode_t>> stored = {
        {"f0777", 0777}, {"f0666", 0666}, {"f4755", 0755}, {"f2775", 0775},
        {"f1777", 0777}, {"f0640", 0640}, {"fnone", 0666}, {"implied/inner/f0600", 0600}};
    // With umask 077, f0777 must come out as 0700 and f0640 as 0600; with umask 0 both keep their
    // full modes. modeOf also shows the upper bits, so a surviving set-id bit fails here.
    for (const auto &[name, mode] : stored)
        EXPECT_EQ(modeOf(dir / "out" / name), octal(mode & ~mask)) << name << ", umask " << octal(mask);
    // The three stored folders and the two made on the way share one expectation, 0755 under umask
    // 022, whatever mode the archive gives.
    for (const char *folder : {"d0777", "d2777", "d1777", "implied", "implied/inner"})
        EXPECT_EQ(modeOf(dir / "out" / folder), octal(0777 & ~mask)) << folder << ", umask " << octal(mask);
}

// Four masks times two ways of writing make eight tests. Umask 0 is the telling one: no permission
// bit is filtered by the system, so a mode that is too wide or too narrow comes from the
// extraction itself.
INSTANTIATE_TEST_SUITE_P(Umasks, Modes,
                         ::testing::Combine(::testing::Values(mode_t(022), mode_t(077), mode_t(002),
                                                              mode_t(0)),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, hence
                             // plain octal digits, as in "umask0022Named".
                             return "umask" + octal(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Named" : "Unnamed");
                         });

struct PasswordCase {
    const char *name;
    std::vector<std::string> tool; // archive maker; {} placeholders: archive path
    std::vector<std::string> passwords;
    int code;
    int asked; // -1: a wrong traditional password passes its one-byte check now and then, so not counted
    friend void PrintTo(const PasswordCase &c, std::ostream *os) { *os << c.name; }
};

class Password : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(Password, AsksTheHookAndChecksTheAnswer) {
    const PasswordCase &c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "src");
    writeFile(dir / "src/secret.txt", std::string(3000, 's'));
    writeFile(dir / "src/other.txt", "other secret");
    ASSERT_EQ(runTool(c.tool, dir / "e.zip", dir / "src"), 0);
    // An older secret.txt is in place and other.txt is not, so a failure can be checked both ways:
    // the existing file survives and no new one appears.
    fs::create_directory(dir / "out");
    writeFile(dir / "out/secret.txt", "the old secret");
    // Taken before the call, because equal contents alone would not reveal a file that was
    // rewritten with the same text.
    const auto before = fs::last_write_time(dir / "out/secret.txt");
    const Outcome out =
        callEngine({.archive = dir / "e.zip", .extractDir = dir / "out", .passwords = c.passwords});
    EXPECT_EQ(out.code, c.code) << out.printed;
    if (c.asked >= 0) {
        EXPECT_EQ(out.passwordAsked, c.asked);
    }
    if (c.code == 0) {
        EXPECT_TRUE(readFile(dir / "out/secret.txt") == std::string(3000, 's'));
        // Both entries are encrypted, yet the rows with the right password expect it to be asked
        // for once: an accepted answer is used again for the next entry.
        EXPECT_EQ(readFile(dir / "out/other.txt"), "other secret");
    } else {
        // A password that fails, or is not given, must be found out before anything reaches the
        // final name, so contents and time stay as they were.
        EXPECT_TRUE(out.printedContains("secret.txt: wrong password")) << out.printed;
        EXPECT_EQ(readFile(dir / "out/secret.txt"), "the old secret");
        EXPECT_EQ(fs::last_write_time(dir / "out/secret.txt"), before);
        EXPECT_FALSE(fs::exists(dir / "out/other.txt"));
    }
    // Encrypted entries are flagged in the listing.
    const Outcome listed = callEngine({.archive = dir / "e.zip", .list = true});
    ASSERT_EQ(listed.listed.size(), 2u);
    EXPECT_EQ(listed.listed[0].encrypted, 'E');
    EXPECT_EQ(listed.listed[1].encrypted, 'E');
}

const std::vector<std::string> kZipCrypto{"zip", "-q", "-P", "right", "{}", "secret.txt", "other.txt"};
const std::vector<std::string> kAes{"7zz",     "a",  "-bso0",      "-tzip",    "-mem=AES256",
                                    "-pright", "{}", "secret.txt", "other.txt"};
// Stored entries have no compressed stream that could break under a wrong key, so here the
// password has to be caught by the encryption's own checks.
const std::vector<std::string> kAesStored{"7zz",         "a",       "-bso0", "-tzip",      "-mx0",
                                          "-mem=AES256", "-pright", "{}",    "secret.txt", "other.txt"};

// The AES counts add up over two entries. Without an answer each entry asks once, 2 in all. One
// wrong answer gives 3: two questions for the first entry, the second of them unanswered, and one
// for the next. Three wrong answers give 4, which fits a limit of three questions per entry: 3 +
// 1.
INSTANTIATE_TEST_SUITE_P(
    Methods, Password,
    ::testing::Values(PasswordCase{"pkwareRight", kZipCrypto, {"right"}, 0, 1},
                      PasswordCase{"pkwareNone", kZipCrypto, {}, 82, 2},
                      PasswordCase{"pkwareEmpty", kZipCrypto, {""}, 82, -1},
                      PasswordCase{"pkwareAlwaysWrong", kZipCrypto, {"a", "b", "c", "d", "e", "f"}, 82, -1},
                      PasswordCase{"aesRight", kAes, {"right"}, 0, 1},
                      PasswordCase{"aesSecondTry", kAes, {"wrong", "right"}, 0, 2},
                      PasswordCase{"aesStoredRight", kAesStored, {"right"}, 0, 1},
                      PasswordCase{"aesStoredWrong", kAesStored, {"wrong"}, 82, 3},
                      PasswordCase{"aesWrong", kAes, {"wrong", "wrong", "wrong"}, 82, 4},
                      PasswordCase{"aesEmpty", kAes, {""}, 82, 3}, PasswordCase{"aesNone", kAes, {}, 82, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct UnicodePathCase {
    const char *kind;
    const char *name;
    friend void PrintTo(const UnicodePathCase &c, std::ostream *os) { *os << c.kind; }
};

class UnicodePath : public ::testing::TestWithParam<UnicodePathCase> {};

// The Unicode Path field names the entry while its checksum matches the stored 8-bit name; a field
// left from another name is not taken.
TEST_P(UnicodePath, ListsAndExtractsUnderTheConfirmedName) {
    const UnicodePathCase &c = GetParam();
    TempDir dir;
    const fs::path zip = makeFixture(dir, c.kind);
    const Outcome listed = callEngine({.archive = zip, .list = true});
    ASSERT_EQ(listed.listed.size(), 1u);
    // The stale row expects the 8-bit name read as code page 437. There the bytes FC and DF are ⁿ
    // and ▀, while in Latin-1 they are ü and ß, hence "Grⁿ▀e.txt".
    EXPECT_EQ(listed.listed[0].name, c.name);
    const Outcome all = callEngine({.archive = zip, .extractDir = dir / "out"});
    EXPECT_EQ(all.code, 0) << all.printed;
    EXPECT_EQ(readFile(dir / "out" / c.name), "unicode path");
    // Selecting by name must compare with the same name that the listing shows; otherwise a caller
    // could not ask for an entry it has just listed.
    const Outcome one = callEngine({.archive = zip, .extractDir = dir / "one", .names = {c.name}});
    EXPECT_EQ(one.code, 0) << one.printed;
    EXPECT_EQ(readFile(dir / "one" / c.name), "unicode path");
}

// Test names go by position because the hyphen in "unicodepath-stale" is not allowed in them. The
// order of the two rows therefore matters, and a third row would be called "stale" as well, a
// duplicate that GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(Fields, UnicodePath,
                         ::testing::Values(UnicodePathCase{"unicodepath", "Grüße.txt"},
                                           UnicodePathCase{"unicodepath-stale", "Grⁿ▀e.txt"}),
                         [](const auto &info) { return info.index == 0 ? "matching" : "stale"; });

TEST(Extract, TestModeChecksEveryEntryAndWritesNothing) {
    TempDir dir;
    const fs::path out = dir / "out";
    // The target exists and is passed to the engine, so finding it empty afterwards means that
    // nothing was written, not that there was nowhere to write.
    fs::create_directories(out);
    for (const auto &[kind, code] : std::vector<std::pair<std::string, int>>{{"listing", 0}, {"badcrc", 2}}) {
        // The structure takes pointers to writable characters, so these strings own the bytes and
        // must outlive the call.
        std::string archive = makeFixture(dir, kind).string();
        std::string folder = out.string();
        DCL dcl{};
        dcl.ntflag = 1;
        dcl.ndflag = 1;
        dcl.noflag = 1;
        dcl.lpszZipFN = archive.data();
        dcl.lpszExtractDir = folder.data();
        // Zeroed, so no hook is set and the return code is the only result: 0 for the good
        // archive, 2 for the one with a bad checksum.
        USERFUNCTIONS uf{};
        EXPECT_EQ(windll_unzip(0, nullptr, 0, nullptr, &dcl, &uf), code) << kind;
    }
    EXPECT_TRUE(fs::is_empty(out));
}
