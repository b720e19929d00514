// Hostile archives: nothing is ever written outside the extraction folder or through a link, and the
// harmless rest of the archive is still extracted.
#include "Harness.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kztest;

namespace {

// Looks at the name itself and follows nothing, so a link whose target is gone still counts as
// one, and a name where nothing lies gives false instead of an exception.
bool isLink(const fs::path &p) {
    return fs::is_symlink(fs::symlink_status(p));
}

} // namespace

TEST(Safety, NamesThatClimbOutAreRefusedOrConfined) {
    TempDir dir;
    // The folder lies two levels below the test's own, so a name that climbs out still lands where
    // the loop can look for it: both ../evil1.txt and sub/../../evil2.txt would end up in a/b.
    const fs::path out = dir / "a/b/out";
    const Outcome res = callEngine({.archive = makeFixture(dir, "hostile"), .extractDir = out});
    // One refused entry is enough for a code other than 0, although the sound entries are written
    // all the same.
    EXPECT_NE(res.code, 0);
    for (const char *evil : {"evil1.txt", "evil2.txt", "evil5.txt"}) {
        EXPECT_FALSE(fs::exists(dir / "a/b" / evil)) << evil;
        EXPECT_FALSE(fs::exists(dir / "a" / evil)) << evil;
        EXPECT_FALSE(fs::exists(out / evil)) << evil << " must be refused, not flattened";
    }
    EXPECT_FALSE(fs::exists("/abs/evil3.txt"));
    // Confined: read as relative below the folder.
    EXPECT_EQ(readFile(out / "abs/evil3.txt"), "content of /abs/evil3.txt");
    // The drive and the backslashes are read as path syntax: "C:" is dropped and each backslash
    // separates folders, which leaves win/evil4.txt.
    EXPECT_EQ(readFile(out / "win/evil4.txt"), "content of C:\\win\\evil4.txt");
    // Empty and "." parts are dropped, so a/./b//c.txt and a/b/c.txt name the same file.
    EXPECT_EQ(readFile(out / "a/b/c.txt"), "content of a/./b//c.txt");
    EXPECT_EQ(readFile(out / "good.txt"), "content of good.txt");
    // Confined entries are reported as well as refused ones, and under the name stored in the
    // archive, not the one they were written to.
    for (const char *name :
         {"../evil1.txt", "sub/../../evil2.txt", "/abs/evil3.txt", "C:\\win\\evil4.txt", "..\\evil5.txt"})
        EXPECT_TRUE(res.printedContains(name)) << "no message for " << name;
}

TEST(Safety, LinksNeverLeadOutAndAreNeverWrittenThrough) {
    TempDir dir;
    const fs::path out = dir / "x/out";
    fs::create_directories(dir / "x");
    // The file lies beside the extraction folder, not in it, so its content shows whether anything
    // was written one level up.
    writeFile(dir / "x/victim", "victim");
    const Outcome res = callEngine({.archive = makeFixture(dir, "links"), .extractDir = out});
    EXPECT_NE(res.code, 0);
    // A fatal check, because read_symlink on the next line throws when the path is not a link.
    ASSERT_TRUE(isLink(out / "inside"));
    EXPECT_EQ(fs::read_symlink(out / "inside"), "good.txt");
    EXPECT_TRUE(isLink(out / "loop"));
    // symlink_status is needed here: a plain exists() follows the link, so one that was created
    // but leads nowhere would pass as absent.
    for (const char *refused : {"outside_abs", "outside_rel"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / refused))) << refused;
    EXPECT_FALSE(isLink(out / "through"));
    EXPECT_EQ(readFile(dir / "x/victim"), "victim");
    EXPECT_FALSE(fs::exists(dir / "x/escape.txt"));
    // "through" was refused as a link, so its entry below became an ordinary folder.
    EXPECT_EQ(readFile(out / "through/x.txt"), "written through a link");
    EXPECT_EQ(readFile(out / "good.txt"), "good");
    EXPECT_TRUE(res.printedContains("outside_abs"));
    EXPECT_TRUE(res.printedContains("outside_rel"));
}

TEST(Safety, ExistingLinksInTheFolderAreNotFollowed) {
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    // The content differs from that of the archive's one.txt, so a write through the link would be
    // seen.
    writeFile(dir / "elsewhere/one.txt", "outside file");
    // A folder link on the path and a file link at the target itself.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out/sub");
    fs::create_symlink(dir / "elsewhere/one.txt", dir / "out/one.txt");
    ASSERT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                        "    z.writestr('sub/two.txt', 'two')\n"
                        "    z.writestr('one.txt', 'one')\n",
                        {(dir / "l.zip").string()}),
              0);
    const Outcome res = callEngine({.archive = dir / "l.zip", .extractDir = dir / "out"});
    // The code comes from sub/two.txt, whose folder is a link. For one.txt the link is the target
    // itself, and that is no failure.
    EXPECT_NE(res.code, 0);
    EXPECT_FALSE(fs::exists(dir / "elsewhere/two.txt"));
    EXPECT_EQ(readFile(dir / "elsewhere/one.txt"), "outside file");
    // The link at the target was replaced by the file, not written through.
    EXPECT_FALSE(isLink(dir / "out/one.txt"));
    EXPECT_EQ(readFile(dir / "out/one.txt"), "one");
    EXPECT_TRUE(res.printedContains("sub/two.txt"));
}

// Folders that all exist already are entered in one look from the extraction folder; a link at any
// depth of such a path must still stop the entry there, whether it leads out of the folder or to
// another folder inside it, and the earlier entries made the path real.
struct DeepLinkCase {
    const char *name;
    const char *linked; // the folder below out/ that is a link
    const char *target; // where it points, relative to the test folder's out/ ("" the folder elsewhere/)
    const char *entry;  // the entry written through it, were the link followed
};

// Each case runs in a folder of its own and differs only in where the link sits and where it
// leads.
class DeepFolderLinks : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(DeepFolderLinks, AreNotFollowed) {
    const DeepLinkCase &c = GetParam();
    TempDir dir;
    // An empty target picks elsewhere/, outside the extraction folder; any other is taken below
    // out/. The folders are made before the link, since fs::relative further down resolves real
    // paths.
    const fs::path pointed = *c.target ? dir / "out" / c.target : dir / "elsewhere";
    fs::create_directories(pointed);
    // Only the parent is made here, as the last part has to stay free for the link: for a/b/l this
    // creates out/a/b.
    fs::create_directories((dir / "out" / c.linked).parent_path());
    fs::create_directories(dir / "out/a/b/c");
    // A link that stays inside is relative, one that leads out is absolute. For the link a/l with
    // target a/b the stored text is just "b", counted from out/a.
    if (*c.target)
        fs::create_directory_symlink(fs::relative(pointed, (dir / "out" / c.linked).parent_path()),
                                     dir / "out" / c.linked);
    else
        fs::create_directory_symlink(pointed, dir / "out" / c.linked);
    // The entry that goes through the link stands between two sound ones in a/b/c, so the test
    // also shows that refusing it does not disturb the entries before and after it.
    ASSERT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                        "    z.writestr('a/b/c/first.txt', 'first')\n"
                        "    z.writestr(sys.argv[2], 'through the link')\n"
                        "    z.writestr('a/b/c/last.txt', 'last')\n",
                        {(dir / "l.zip").string(), c.entry}),
              0);
    const Outcome res = callEngine({.archive = dir / "l.zip", .extractDir = dir / "out"});
    EXPECT_NE(res.code, 0);
    // Works out, from the text alone, where the entry would land if the link were followed:
    // a/l/c/f.txt without a/l is c/f.txt, and below the target a/b that gives out/a/b/c/f.txt.
    const fs::path through = pointed / fs::path(c.entry).lexically_relative(c.linked);
    EXPECT_FALSE(fs::exists(through)) << "nothing may be written through " << c.linked;
    EXPECT_TRUE(res.printedContains("is a link or a file")) << res.printed;
    EXPECT_EQ(readFile(dir / "out/a/b/c/first.txt"), "first");
    EXPECT_EQ(readFile(dir / "out/a/b/c/last.txt"), "last");
}

// "first", "middle" and "last" tell which folder of the entry's path is the link. In
// insideToExisting the link leads to a/b, which already holds c, so following it would meet only
// folders that exist and nothing would fail by itself.
INSTANTIATE_TEST_SUITE_P(Safety, DeepFolderLinks,
                         ::testing::Values(DeepLinkCase{"first", "x", "", "x/y/z.txt"},
                                           DeepLinkCase{"middle", "a/l", "", "a/l/z/f.txt"},
                                           DeepLinkCase{"last", "a/b/l", "", "a/b/l/f.txt"},
                                           DeepLinkCase{"belowExisting", "a/b/c/l", "", "a/b/c/l/f.txt"},
                                           DeepLinkCase{"insideFirst", "x", "inside", "x/y/z.txt"},
                                           DeepLinkCase{"insideLast", "a/b/l", "inside", "a/b/l/f.txt"},
                                           DeepLinkCase{"insideToExisting", "a/l", "a/b", "a/l/c/f.txt"}),
                         [](const ::testing::TestParamInfo<DeepLinkCase> &info) { return info.param.name; });

TEST(Safety, AFailedExtractionKeepsTheExistingFile) {
    TempDir dir;
    fs::create_directories(dir / "out");
    writeFile(dir / "out/one.txt", "the good old file");
    const Outcome res = callEngine({.archive = makeFixture(dir, "badcrc"), .extractDir = dir / "out"});
    // Damaged data has the code 2, unlike the 1 given for a refused name or a failed write.
    EXPECT_EQ(res.code, 2);
    EXPECT_TRUE(res.printedContains("one.txt"));
    EXPECT_EQ(readFile(dir / "out/one.txt"), "the good old file");
    EXPECT_EQ(readFile(dir / "out/two.txt"), "second entry");
    // The whole folder is listed, so a temporary file is noticed whatever its name is.
    std::vector<std::string> left;
    for (const auto &item : fs::directory_iterator(dir / "out"))
        left.push_back(item.path().filename().string());
    // directory_iterator gives names in no fixed order, and the comparison needs one.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>({"one.txt", "two.txt"})) << "no temporary file may stay behind";
}

// The counterpart without an earlier file: there is nothing to keep, so the name must not exist
// afterwards, while the sound entry still arrives.
TEST(Safety, ABadNewFileIsRemovedAgain) {
    TempDir dir;
    const Outcome res = callEngine({.archive = makeFixture(dir, "badcrc"), .extractDir = dir / "out"});
    EXPECT_EQ(res.code, 2);
    EXPECT_FALSE(fs::exists(dir / "out/one.txt"));
    EXPECT_TRUE(fs::exists(dir / "out/two.txt"));
}

TEST(Safety, AWriteFailureKeepsTheExistingFileAndLeavesNoTemporary) {
    TempDir dir;
    fs::create_directories(dir / "out");
    writeFile(dir / "out/big.bin", "the good old file");
    // Each entry unpacks to 256 * 1024 bytes, 256 KiB and so four times the limit set below. The
    // archive is made first, because a child process would inherit that limit.
    ASSERT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.writestr('big.bin', bytes(range(256)) * 1024)\n"
                        "    z.writestr('new.bin', bytes(range(256)) * 1024)\n",
                        {(dir / "w.zip").string()}),
              0);
    // A file size limit makes every write past 64 KiB fail, as a full disk would.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays as it was, since an ordinary process
    // could not raise it again afterwards.
    small.rlim_cur = 64 << 10;
    // By default this signal ends the process at the first write past the limit; ignored, it lets
    // write fail with EFBIG, which the engine can report.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const Outcome res = callEngine({.archive = dir / "w.zip", .extractDir = dir / "out"});
    // Undone before the first check, so that neither the test's own output nor later tests run
    // under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    // Not a full disk, so not 50: the file only cannot grow that large here.
    EXPECT_EQ(res.code, 1);
    EXPECT_TRUE(res.printedContains("big.bin: cannot write: File too large")) << res.printed;
    EXPECT_EQ(readFile(dir / "out/big.bin"), "the good old file");
    // new.bin had no earlier file and is too large as well, so big.bin with its old content is the
    // one name left.
    std::vector<std::string> left;
    for (const auto &item : fs::directory_iterator(dir / "out"))
        left.push_back(item.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>({"big.bin"}))
        << "the partial new file and the temporary are gone";
}

TEST(Safety, ANameWithAZeroByteKeepsItsReason) {
    TempDir dir;
    const Outcome res = callEngine({.archive = makeFixture(dir, "nulname"), .extractDir = dir / "out"});
    EXPECT_EQ(res.code, 1);
    // printed is a std::string and can hold a zero byte, so the search covers the whole text and
    // not just the part before one.
    EXPECT_EQ(res.printed.find('\0'), std::string::npos) << "a zero byte would end the message early";
    // The message spells the byte as two characters, a backslash and the digit 0.
    EXPECT_TRUE(res.printedContains("ab\\0cd.txt: refused, the name is empty or holds a zero byte"))
        << res.printed;
    EXPECT_EQ(readFile(dir / "out/ok.txt"), "ok");
    // "ab" is what the name would become if it were cut at its zero byte.
    EXPECT_FALSE(fs::exists(dir / "out/ab"));
}

namespace {

// Leaves even the extraction folder uncreated, so the engine has to make it.
void nothing(const fs::path &) {}
void folderNamed(const fs::path &out) {
    fs::create_directories(out / "taken");
}
// The entry blocker/inner.txt needs a folder where this puts a file.
void fileNamedBlocker(const fs::path &out) {
    fs::create_directories(out);
    writeFile(out / "blocker", "a file");
}
void fileInsteadOfFolder(const fs::path &out) {
    writeFile(out, "a file where the folder should be");
}

} // namespace

// One obstacle and the answer expected for it. The message is a fragment searched for in all that
// was printed, so it can leave out the temporary folder's changing path.
struct TargetCase {
    const char *name;
    std::string entry;                  // written beside a sound ok.txt
    void (*setup)(const fs::path &out); // prepares the extraction folder
    std::string below;                  // the extraction folder asked for, below out
    bool prompt;                        // asks before replacing instead of replacing unasked
    int code;
    const char *message;
    // GoogleTest finds this by the argument's type and shows the case by its name instead of
    // dumping its bytes.
    friend void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }
};

class Target : public ::testing::TestWithParam<TargetCase> {};

// What stands in the way of a file says so, with a code of its own: 50 is kept for a full disk.
TEST_P(Target, FailuresSayWhatHappened) {
    const TargetCase &c = GetParam();
    TempDir dir;
    ASSERT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                        "    z.writestr(sys.argv[2], 'entry')\n"
                        "    z.writestr('ok.txt', 'ok')\n",
                        {(dir / "t.zip").string(), c.entry}),
              0);
    const fs::path out = dir / "out";
    c.setup(out);
    // below lets a case ask for a folder under out while setup works on out itself: with "sub" and
    // out made a file, the path breaks before its last part.
    const Outcome res = callEngine({.archive = dir / "t.zip",
                                    .extractDir = c.below.empty() ? out : out / c.below,
                                    .overwrite = !c.prompt,
                                    .prompt = c.prompt});
    EXPECT_EQ(res.code, c.code) << res.printed;
    EXPECT_TRUE(res.printedContains(c.message)) << res.printed;
    // Code 1 concerns the one entry, so ok.txt must be there. With code 10 the extraction folder
    // itself cannot be used and nothing can be written.
    if (c.code == 1) {
        EXPECT_EQ(readFile(out / "ok.txt"), "ok");
    }
    // Holds for the asking case too: a folder in the way is refused outright, as no answer could
    // let a file replace it.
    EXPECT_TRUE(res.replaceAsked.empty());
}

// The byte counts are those of the single part that is too long: 300 letters and ".txt" make 304,
// while for the folder the "/f.txt" after it does not count.
INSTANTIATE_TEST_SUITE_P(
    Obstacles, Target,
    ::testing::Values(TargetCase{"nameTooLong", std::string(300, 'n') + ".txt", nothing, "", false, 1,
                                 "is too long for the file system (304 bytes)"},
                      TargetCase{"folderNameTooLong", std::string(300, 'd') + "/f.txt", nothing, "", false, 1,
                                 "is too long for the file system (300 bytes)"},
                      TargetCase{"folderInTheWay", "taken", folderNamed, "", false, 1,
                                 "taken: refused, a folder of that name is in the way"},
                      TargetCase{"folderInTheWayWhenAsking", "taken", folderNamed, "", true, 1,
                                 "taken: refused, a folder of that name is in the way"},
                      TargetCase{"fileInTheWayOfAFolder", "blocker/inner.txt", fileNamedBlocker, "", false, 1,
                                 "the folder \"blocker\" on its path is a link or a file"},
                      TargetCase{"extractionFolderIsAFile", "entry.txt", fileInsteadOfFolder, "", false, 10,
                                 "/out is a file"},
                      TargetCase{"fileOnTheExtractionFolderPath", "entry.txt", fileInsteadOfFolder, "sub",
                                 false, 10, "/out/sub: Not a directory"}),
    [](const auto &info) { return std::string(info.param.name); });
