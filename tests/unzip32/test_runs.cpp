// Requests inside a reading run (UzpBeginRun .. UzpEndRun) write where the same requests outside one
// would: the extraction folder a run keeps open between requests serves only while its path still
// leads to that folder.
#include "Harness.h"

using namespace kztest;

namespace {

// What becomes of the extraction folder between two requests of a run.
enum class Swap {
    None,      // it stays where it is
    NewFolder, // it is renamed away and a new folder takes its path
    Link,      // it is renamed away and its path becomes a link to a new folder
};

struct SwapCase {
    const char *name;
    Swap swap;
};

class RunFolder : public ::testing::TestWithParam<SwapCase> {};

// Whether this process has the folder open: a folder kept open keeps its file system from being
// unmounted.
bool openHere(const fs::path &folder) {
    const fs::path real = fs::canonical(folder);
    for (const fs::directory_entry &fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == real)
            return true;
    }
    return false;
}

} // namespace

TEST_P(RunFolder, IsTheOneItsPathLeadsToAtEachRequest) {
    const Swap swap = GetParam().swap;
    TempDir dir;
    const fs::path zip = dir / "r.zip";
    ASSERT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                        "    z.writestr('first.txt', 'first')\n"
                        "    z.writestr('second.txt', 'second')\n"
                        "    z.writestr('a/third.txt', 'third')\n",
                        {zip.string()}),
              0);
    const fs::path out = dir / "out";
    ASSERT_EQ(UzpBeginRun(zip.c_str()), 0);
    const Outcome first = callEngine({.archive = zip, .extractDir = out, .names = {"first.txt"}});
    EXPECT_EQ(first.code, 0) << first.printed;
    fs::path now = out;
    if (swap != Swap::None) {
        fs::rename(out, dir / "moved");
        now = swap == Swap::Link ? dir / "new" : out;
        fs::create_directory(now);
        if (swap == Swap::Link)
            fs::create_directory_symlink(now, out);
    }
    const Outcome second =
        callEngine({.archive = zip, .extractDir = out, .names = {"second.txt", "a/third.txt"}});
    EXPECT_EQ(UzpEndRun(), 0);
    EXPECT_FALSE(openHere(now)) << "the run's end left the extraction folder open";
    EXPECT_EQ(second.code, 0) << second.printed;
    EXPECT_EQ(readFile(now / "second.txt"), "second");
    EXPECT_EQ(readFile(now / "a/third.txt"), "third");
    if (swap != Swap::None) {
        EXPECT_EQ(readFile(dir / "moved/first.txt"), "first");
        EXPECT_FALSE(fs::exists(dir / "moved/second.txt")) << "written into the folder renamed away";
        EXPECT_FALSE(fs::exists(dir / "moved/a"));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunFolder,
                         ::testing::Values(SwapCase{"Unchanged", Swap::None},
                                           SwapCase{"ReplacedByAFolder", Swap::NewFolder},
                                           SwapCase{"ReplacedByALink", Swap::Link}),
                         [](const ::testing::TestParamInfo<SwapCase> &info) { return info.param.name; });
