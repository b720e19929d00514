// An archive shared with other programs: writers wait for each other (for a while), readers of ours
// never see an add half done, a read-only archive is left alone, a file that changes while it is added
// is not added, and what dead writers left beside the archive is cleaned up.
#include "ZipTestSupport.h"

#include "ArchiveLock.h"
#include "DurableFile.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zt;
using kzrecover::UniqueFd;

namespace {

// How long the engines wait for a lock in these tests.
constexpr const char *kShortWait = "300";

// Holds an archive's own lock as another program of ours would (a writer's needs the archive open for
// writing).
UniqueFd lockArchive(const std::string &path, int op) {
    UniqueFd fd(open(path.c_str(), (op == LOCK_EX ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << path;
    EXPECT_TRUE(kzrecover::tryLockArchive(fd.get(), op == LOCK_EX ? kzrecover::LockKind::Exclusive
                                                                  : kzrecover::LockKind::Shared))
        << path;
    return fd;
}

// The flock a creator holds on the folder, and a writer on its temporary file.
UniqueFd lockFile(const std::string &path, int op) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << path;
    EXPECT_EQ(flock(fd.get(), op | LOCK_NB), 0) << path;
    return fd;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class Shared : public ZipTest {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        writeFile(path("old.txt"), sampleText(5000, 1));
        writeFile(path("new.txt"), sampleText(7000, 2));
        ASSERT_EQ(runEngine({archive(), {path("old.txt")}}).code, 0);
        before = readFile(archive());
    }
    std::string archive() const { return path("a.zip"); }
    std::string before;
};

} // namespace

// ---- locks ----

struct HeldLock {
    const char *label;
    int op;          // LOCK_EX as a writer holds it, LOCK_SH as a reader
    bool onArchive;  // else on its folder, as the creator of a new archive holds it
    bool newArchive; // the add creates the archive
};

void PrintTo(const HeldLock &c, std::ostream *os) {
    *os << c.label;
}

class SharedLock : public Shared, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(SharedLock, AddWaitsThenGivesUpWithCode15) {
    const HeldLock &c = GetParam();
    const std::string target = c.newArchive ? path("created.zip") : archive();
    ScopedEnv wait("KZ_LOCK_WAIT_MS", kShortWait);
    UniqueFd held = c.onArchive ? lockArchive(archive(), c.op) : lockFile(dir(), c.op);

    const EngineResult r = runEngine({target, {path("new.txt")}});
    EXPECT_EQ(r.code, 15);
    ASSERT_EQ(r.printed.size(), 1u);
    EXPECT_TRUE(contains(r.printed[0], "in use by another program")) << r.printed[0];
    EXPECT_GT(r.emptyPrints, 0) << "the caller's window was not kept alive while waiting";
    EXPECT_EQ(readFile(archive()), before);
    EXPECT_FALSE(std::filesystem::exists(path("created.zip")));
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Shared, SharedLock,
                         ::testing::Values(HeldLock{"WriterOfTheArchive", LOCK_EX, true, false},
                                           HeldLock{"ReaderOfTheArchive", LOCK_SH, true, false},
                                           HeldLock{"CreatorInTheFolder", LOCK_EX, false, true}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Shared, AddGoesOnOnceTheLockIsLetGo) {
    UniqueFd held = lockArchive(archive(), LOCK_EX);
    EngineCall call{archive(), {path("new.txt")}};
    call.onEmptyPrint = [&held] { held.reset(); };
    const EngineResult r = runEngine(call);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(readArchive(archive()).names(), (std::vector<std::string>{"old.txt", "new.txt"}));
}

TEST_F(Shared, ReaderWaitsForAWriterThenGivesUp) {
    ScopedEnv wait("KZ_LOCK_WAIT_MS", kShortWait);
    UniqueFd held = lockArchive(archive(), LOCK_EX);
    const UnzipListing listing = listWithEngine(archive());
    EXPECT_EQ(listing.code, 9);
    EXPECT_TRUE(contains(listing.printed, "being changed by another program")) << listing.printed;
    EXPECT_EQ(listing.names, std::vector<std::string>{});
    held.reset();
    EXPECT_EQ(listWithEngine(archive()).names, std::vector<std::string>{"old.txt"});
}

// The reader keeps the archive it read open for the next request: it must still see every change, made
// in place or by a rewrite, and still wait for a writer.
TEST_F(Shared, ReaderSeesEveryChangeAndWaitsForWriters) {
    EXPECT_EQ(listWithEngine(archive()).names, std::vector<std::string>{"old.txt"});
    ASSERT_EQ(runEngine({archive(), {path("new.txt")}}).code, 0); // in place
    EXPECT_EQ(listWithEngine(archive()).names, (std::vector<std::string>{"old.txt", "new.txt"}));
    writeFile(path("old.txt"), "replaced");
    ASSERT_EQ(runEngine({archive(), {path("old.txt")}}).code, 0); // a rewrite: another file
    EXPECT_EQ(listWithEngine(archive()).names, (std::vector<std::string>{"old.txt", "new.txt"}));
    ASSERT_EQ(extractWithEngine(archive(), path("out")), 0);
    EXPECT_EQ(readFile(path("out/old.txt")), "replaced");

    ScopedEnv wait("KZ_LOCK_WAIT_MS", kShortWait);
    UniqueFd held = lockArchive(archive(), LOCK_EX);
    EXPECT_EQ(listWithEngine(archive()).code, 9);
}

// Programs adding to one archive at the same time, each file by its own call, lose none of their adds.
TEST_F(Shared, ConcurrentWritersLoseNoAdd) {
    constexpr int kWriters = 3, kFiles = 25;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kFiles; ++i)
            writeFile(
                path("w" + std::to_string(w) + "/f" + std::to_string(w) + "_" + std::to_string(i) + ".txt"),
                sampleText(size_t(500 + 97 * i), unsigned(w * 100 + i)));
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(w) + "_" + std::to_string(i) + ".txt";
                failed += runEngine({archive(), {path("w" + std::to_string(w) + "/" + name)}}).code != 0;
            }
            _exit(failed);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "adds that failed: " << WEXITSTATUS(status);
    }
    const Listing listing = readArchive(archive());
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.entries.size(), size_t(1 + kWriters * kFiles));
    for (const Entry &e : listing.entries) {
        if (e.name == "old.txt")
            continue;
        const std::string folder = "w" + e.name.substr(1, e.name.find('_') - 1);
        EXPECT_EQ(e.data, readFile(path(folder + "/" + e.name))) << e.name;
    }
    EXPECT_EQ(toolsRefusal(archive()), "");
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

// A writer that changes the archive back to back, each change a rewrite, never keeps a reader out for
// longer than the reader's bound: the reader gets its turn between two changes.
TEST_F(Shared, ReaderGetsItsTurnBetweenBackToBackRewrites) {
    constexpr int kChanges = 400;
    constexpr auto kWriterTime = std::chrono::seconds(6);
    const pid_t writer = fork();
    if (writer == 0) {
        const auto until = std::chrono::steady_clock::now() + kWriterTime;
        for (int i = 0; i < kChanges && std::chrono::steady_clock::now() < until; ++i) {
            writeFile(path("old.txt"), sampleText(5000, unsigned(i)));
            if (runEngine({archive(), {path("old.txt")}}).code != 0) // the same name: a rewrite
                _exit(1);
        }
        _exit(0);
    }
    ScopedEnv wait("KZ_LOCK_WAIT_MS", "2000");
    int turns = 0;
    for (int i = 0; i < 20; ++i) {
        const UnzipListing listing = listWithEngine(archive());
        EXPECT_EQ(listing.code, 0) << listing.printed;
        turns += listing.code == 0;
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(turns, 20);
}

// The exclusive lock takes the archive open for writing: a user who may only read the archive cannot
// keep other readers out with it.
TEST_F(Shared, ReadOnlyOpenCannotTakeTheWritersLock) {
    UniqueFd reader(open(archive().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    EXPECT_FALSE(kzrecover::tryLockArchive(reader.get(), kzrecover::LockKind::Exclusive));
    ASSERT_TRUE(kzrecover::tryLockArchive(reader.get(), kzrecover::LockKind::Shared));
    EXPECT_EQ(listWithEngine(archive()).names, std::vector<std::string>{"old.txt"});
}

// ---- read-only archives ----

TEST_F(Shared, ReadOnlyArchiveIsRefusedWith15) {
    ASSERT_EQ(chmod(archive().c_str(), 0444), 0);
    const EngineResult r = runEngine({archive(), {path("new.txt")}});
    EXPECT_EQ(r.code, 15);
    ASSERT_EQ(r.printed.size(), 1u);
    EXPECT_TRUE(contains(r.printed[0], "read-only")) << r.printed[0];
    EXPECT_EQ(readFile(archive()), before);
    struct stat st {};
    ASSERT_EQ(stat(archive().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
    // Reading it needs no write permission.
    EXPECT_EQ(listWithEngine(archive()).names, std::vector<std::string>{"old.txt"});
}

// ---- a file that changes while it is added ----

struct Change {
    const char *label;
    void (*apply)(const std::string &file);
};

void PrintTo(const Change &c, std::ostream *os) {
    *os << c.label;
}

class SharedChange : public Shared, public ::testing::WithParamInterface<Change> {};

// The change is made while the engine waits for the archive's lock, after it has opened the file.
TEST_P(SharedChange, FailsThatFileAndLeavesTheArchive) {
    const std::string file = path("new.txt");
    setMtime(file, 1500000000);
    UniqueFd held = lockArchive(archive(), LOCK_EX);
    EngineCall call{archive(), {file}};
    call.onEmptyPrint = [&] {
        if (!held.valid())
            return;
        GetParam().apply(file);
        held.reset();
    };
    const EngineResult r = runEngine(call);
    EXPECT_EQ(r.code, 18);
    ASSERT_EQ(r.printed.size(), 1u);
    EXPECT_TRUE(contains(r.printed[0], "changed while it was read")) << r.printed[0];
    EXPECT_TRUE(contains(r.printed[0], file)) << r.printed[0];
    EXPECT_EQ(readFile(archive()), before);
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Shared, SharedChange,
    ::testing::Values(Change{"Grew", [](const std::string &f) { writeFile(f, readFile(f) + "more"); }},
                      Change{"Shrank", [](const std::string &f) { std::filesystem::resize_file(f, 100); }},
                      Change{"RewrittenInPlace",
                             [](const std::string &f) {
                                 std::string text = readFile(f);
                                 std::reverse(text.begin(), text.end());
                                 writeFile(f, text);
                             }}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- what dead writers left ----

TEST_F(Shared, DeadWritersTemporariesGoLiveOnesStay) {
    const std::vector<std::string> dead = {".a.zip.kz-AbC123", ".a.zip.kz-000000"};
    const std::vector<std::string> kept = {
        ".a.zip.kz-LiVe12", // its writer is still at work
        ".a.zip.kz-short",  // not a name the engine makes
        ".b.zip.kz-XyZ789", // another archive's
        "a.zip.kz-QwE456",  // not hidden
        ".a.zip.kz-Dir123", // a folder
    };
    for (const std::string &name : dead)
        writeFile(path(name), "left by a killed add");
    for (const std::string &name : kept)
        if (name != ".a.zip.kz-Dir123")
            writeFile(path(name), "not to be removed");
    std::filesystem::create_directory(path(".a.zip.kz-Dir123"));
    UniqueFd live = lockFile(path(".a.zip.kz-LiVe12"), LOCK_EX);

    ASSERT_EQ(runEngine({archive(), {path("new.txt")}}).code, 0);
    for (const std::string &name : dead)
        EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
    for (const std::string &name : kept)
        EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
}
