// An add killed at a random moment leaves the archive exactly as it was, or complete with the new file.
#include "ZipTestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zt;

namespace {

class CrashSafety : public ZipTest {
protected:
    // The child adds the big file once and ends; the parent may kill it first.
    pid_t startAdd() {
        const pid_t pid = fork();
        if (pid == 0) {
            const EngineResult r = runEngine({path("work.zip"), {path("big.bin")}});
            _exit(r.code);
        }
        return pid;
    }

    std::vector<std::string> oldNames;
    std::string oldBytes;
    std::string bigContent;
};

} // namespace

TEST_F(CrashSafety, KilledAddLeavesOldOrOldPlusNew) {
    // An old archive with a large entry before a small one, so kills also land while its head is copied.
    writeFile(path("old-big.txt"), sampleText(4 << 20, 11));
    writeFile(path("old-small.txt"), "small");
    for (const char *f : {"old-big.txt", "old-small.txt"})
        ASSERT_EQ(runEngine({path("base.zip"), {path(f)}}).code, 0);
    oldBytes = readFile(path("base.zip"));
    oldNames = readArchive(path("base.zip")).names();
    bigContent = sampleText(8 << 20, 12);
    writeFile(path("big.bin"), bigContent);

    // One undisturbed add tells how long the child runs, so the kills spread over all of it.
    std::filesystem::copy_file(path("base.zip"), path("work.zip"));
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(startAdd(), &status, 0);
    const auto span = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto spanUs = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    // Half the kills anywhere in the add, half near its end, where the new archive is committed.
    std::uniform_int_distribution<long> anywhere(0, spanUs + spanUs / 5);
    std::uniform_int_distribution<long> nearEnd(spanUs * 7 / 10, spanUs + spanUs / 20);

    std::vector<std::string> newNames = oldNames;
    newNames.push_back("big.bin");
    int killedOld = 0, killedNew = 0, finished = 0;
    for (int round = 0; round < 60; ++round) {
        std::filesystem::copy_file(path("base.zip"), path("work.zip"),
                                   std::filesystem::copy_options::overwrite_existing);
        const pid_t pid = startAdd();
        std::this_thread::sleep_for(std::chrono::microseconds(round % 2 ? nearEnd(rng) : anywhere(rng)));
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const bool killed = WIFSIGNALED(status);

        const std::string bytes = readFile(path("work.zip"));
        if (bytes == oldBytes) {
            killedOld += killed;
            EXPECT_TRUE(killed) << "round " << round << ": a finished add left the old archive";
        } else {
            const Listing listing = readArchive(path("work.zip"));
            ASSERT_TRUE(listing.ok) << "round " << round << ": the archive is broken";
            ASSERT_EQ(listing.names(), newNames) << "round " << round;
            EXPECT_EQ(listing.entries.back().data, bigContent);
            if (haveTool("unzip")) {
                const ToolRun unzip = runTool({"unzip", "-tqq", path("work.zip")});
                EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
            }
            (killed ? killedNew : finished)++;
        }
        // A killed add may leave its temporary file; that is all it may leave.
        for (const std::string &name : filesIn(dir(), ".work.zip.kz-"))
            std::filesystem::remove(path(name));
        EXPECT_EQ(filesIn(dir(), "."), std::vector<std::string>{});
    }
    RecordProperty("killed_old", killedOld);
    RecordProperty("killed_new", killedNew);
    RecordProperty("finished", finished);
    // Most kills must land inside the add, or the test has proved nothing.
    EXPECT_GT(killedOld, 15);
}
