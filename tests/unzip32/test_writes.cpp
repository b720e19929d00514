// How files come into being: never seen half-written, not even when the extraction is killed; what
// killed runs left is cleared once its writer is gone; a full disk is told as one.
#include "Harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kztest;

namespace {

constexpr uintmax_t kBigSize = 32 << 20;

std::vector<std::string> temporariesIn(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.rfind(".kzunzip-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// True when the file holds exactly size zero bytes.
bool isWholeZeros(const fs::path &path, uintmax_t size) {
    if (fs::file_size(path) != size)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20), zeros(1 << 20);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
        if (std::memcmp(buf.data(), zeros.data(), size_t(in.gcount())) != 0)
            return false;
    }
    return true;
}

// An archive with big.bin (size zero bytes) and small.txt.
fs::path bigArchive(const TempDir &dir, uintmax_t size) {
    const fs::path zip = dir / "big.zip";
    EXPECT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.writestr('big.bin', bytes(int(sys.argv[2])))\n"
                        "    z.writestr('small.txt', 'small')\n",
                        {zip.string(), std::to_string(size)}),
              0);
    return zip;
}

} // namespace

// Extractions killed at moments spread over their run leave each target either as it was or complete;
// the next run clears what they left under temporary names. Unnamed files and, as on file systems
// without them, locked temporary names.
class Killed : public ::testing::TestWithParam<bool> {};

TEST_P(Killed, ExtractionLeavesNoPartialFile) {
    const bool named = GetParam();
    TempDir dir;
    const fs::path zip = bigArchive(dir, kBigSize);
    // The kills are spread over twice the time a whole extraction takes here.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(callEngine({.archive = zip, .extractDir = dir / "timed"}).code, 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::vector<fs::path> rounds;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path out = dir / ("out" + std::to_string(round));
        fs::create_directories(out);
        if (round % 2)
            writeFile(out / "big.bin", "the old file");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (named)
                setenv("KZ_UNZIP_NAMED_TEMPORARIES", "1", 1);
            callEngine({.archive = zip, .extractDir = out});
            _exit(0);
        }
        usleep(useconds_t(whole.count() * (round + 1) * 2 / kRounds));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (fs::exists(out / "big.bin") && readFile(out / "big.bin") != "the old file") {
            EXPECT_TRUE(isWholeZeros(out / "big.bin", kBigSize)) << "round " << round;
        }
        if (fs::exists(out / "small.txt")) {
            EXPECT_EQ(readFile(out / "small.txt"), "small");
        }
        // An unnamed file gets its name in one step when nothing is in its way; one that replaces an
        // existing file is linked under a temporary name first and renamed over it, and a kill between
        // the two leaves that name for the next run to clear (checked below).
        if (!named && round % 2 == 0) {
            EXPECT_TRUE(temporariesIn(out).empty()) << "round " << round;
        }

        rounds.push_back(out);
    }
    for (const fs::path &out : rounds) {
        const Outcome again = callEngine({.archive = zip, .extractDir = out});
        EXPECT_EQ(again.code, 0) << again.printed;
        EXPECT_TRUE(isWholeZeros(out / "big.bin", kBigSize));
        EXPECT_TRUE(temporariesIn(out).empty()) << out << ": " << temporariesIn(out).front();
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, Killed, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "named" : "unnamed"; });

// Only files nobody holds a lock on, and links whose process is gone, are removed; other names stay.
TEST(Leftovers, AreClearedOnlyWhenTheirWriterIsGone) {
    TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string deadFile = ".kzunzip-" + std::to_string(gone) + "-000000000001.tmp";
    const std::string olderRun = ".kzunzip-0123456789abcdef.tmp";
    const std::string liveFile = ".kzunzip-" + std::to_string(getpid()) + "-000000000002.tmp";
    const std::string deadLink = ".kzunzip-" + std::to_string(gone) + "-000000000003.tmp";
    const std::string liveLink = ".kzunzip-" + std::to_string(getpid()) + "-000000000004.tmp";
    for (const std::string &name : {deadFile, olderRun, liveFile})
        writeFile(out / name, "partial");
    fs::create_symlink("target", out / deadLink);
    fs::create_symlink("target", out / liveLink);
    writeFile(out / ".kzunzip-notes.txt", "a user's file");
    writeFile(out / "kzunzip-1-1.tmp", "a user's file");
    const int writer = open((out / liveFile).c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);

    const Outcome res = callEngine({.archive = makeFixture(dir, "plain"), .extractDir = out});
    close(writer);
    EXPECT_EQ(res.code, 0) << res.printed;
    for (const std::string &removed : {deadFile, olderRun, deadLink})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / removed))) << removed;
    for (const std::string &kept :
         {liveFile, liveLink, std::string(".kzunzip-notes.txt"), std::string("kzunzip-1-1.tmp")})
        EXPECT_TRUE(fs::exists(fs::symlink_status(out / kept))) << kept;
    EXPECT_EQ(readFile(out / "two.txt"), "second entry");
}

namespace {

// Runs body in a child with a private mount namespace holding a 1 MiB tmpfs at mountPoint; its exit
// status is the result, 77 when no such file system can be made here.
int withSmallDisk(const fs::path &mountPoint, const std::function<int()> &body) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(77);
            writeFile("/proc/self/setgroups", "deny");
            writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

struct DiskFullCase {
    const char *name;
    uintmax_t size;      // of big.bin, on a disk of 1 MiB
    size_t filesAfter;   // in the folder afterwards
    const char *printed; // everything the engine said
    friend void PrintTo(const DiskFullCase &c, std::ostream *os) { *os << c.name; }
};

class DiskFull : public ::testing::TestWithParam<DiskFullCase> {};

// A disk that fills while writing stops the run; a file known not to fit beforehand is only skipped.
// Either way the code is 50 and the existing file stays.
TEST_P(DiskFull, Is50AndKeepsTheExistingFile) {
    const DiskFullCase &c = GetParam();
    TempDir dir;
    const fs::path zip = bigArchive(dir, c.size);
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    const fs::path report = dir / "report.txt";
    const int status = withSmallDisk(disk, [&] {
        writeFile(disk / "big.bin", "the old file");
        const Outcome res = callEngine({.archive = zip, .extractDir = disk});
        std::vector<std::string> names;
        for (const auto &item : fs::directory_iterator(disk))
            names.push_back(item.path().filename().string());
        writeFile(report, std::to_string(res.code) + "\n" + readFile(disk / "big.bin") + "\n" +
                              std::to_string(names.size()) + "\n" + res.printed);
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "no small file system can be mounted here";
    ASSERT_EQ(status, 0);
    std::istringstream lines(readFile(report));
    std::string code, old, count, printed;
    std::getline(lines, code);
    std::getline(lines, old);
    std::getline(lines, count);
    std::getline(lines, printed, '\0');
    EXPECT_EQ(code, "50") << printed;
    EXPECT_EQ(old, "the old file");
    EXPECT_EQ(count, std::to_string(c.filesAfter));
    EXPECT_EQ(printed, c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DiskFull,
    ::testing::Values(DiskFullCase{"whileWriting", 4 << 20, 1, "error: big.bin: disk full\n"},
                      DiskFullCase{"knownBefore", kBigSize, 2,
                                   "error: big.bin: disk full, 33554432 bytes do not fit\n"}),
    [](const auto &info) { return std::string(info.param.name); });
