// Adds and a delete killed at random moments, by SIGKILL or by a simulated power cut, lose nothing that
// was reported done and never damage what was there: after one listing call of ours, the archive passes
// the outside tools' tests and holds every entry it held before and every add that returned 0, and the
// deleted entry is gone once its delete returned 0 and whole until then.
//
// A run of adds (ZpBeginRun .. ZpEndRun) promises less while it runs and the same once it has ended: a
// killed run leaves the old archive or the old one with a prefix of the run's files, each whole (the
// files since the last flush point are missing), and an ended run leaves all of them. Its flush points
// come every few milliseconds here, so that kills land between them as well as before the first.
//
// The adds run in zip32_adder, one engine call per file, one or two programs at once. Writer 0 also
// replaces two entries (one by its bare name; outside a run, one in a folder from a copy staged under its
// stored path) and, outside a run, deletes one. For a power cut the adder runs with a write layer
// (PowerCutLayer.cpp) that keeps every write to the archive's folder in the program's memory until it is
// flushed, lets a random part of it reach the disk early, and holds back renames and removals (at random)
// until the folder is flushed; the kill then loses what a power cut would, and the test also removes the
// files whose names were never flushed.
#include "ZipTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zt;

namespace {

enum class Cut { Kill, Power };

struct CrashCase {
    const char *label;
    Cut cut;
    int writers;
    bool run = false; // one writer adding its files in a run
};

void PrintTo(const CrashCase &c, std::ostream *os) {
    *os << c.label;
}

// Kills that landed inside the adds, wanted per case, and the bounds on how long to try for them.
constexpr int kKills = 25;
constexpr int kMostRounds = 60;
constexpr auto kTimeBound = std::chrono::seconds(60);
constexpr int kFilesPerWriter = 12;
constexpr int kFilesPerRun = 200;
// The flush points of a run under test, far more often than a real run's.
constexpr const char *kRunFlushMs = "15";

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The folder's names at its last flush, from the layer's logs of all writers (the latest record wins).
std::set<std::string> flushedNames(const std::vector<std::string> &logs, std::set<std::string> initial) {
    long long latest = -1;
    for (const std::string &log : logs) {
        const std::vector<std::string> all = lines(readFile(log));
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].rfind("S ", 0) != 0)
                continue;
            std::set<std::string> names;
            size_t j = i + 1;
            for (; j < all.size() && all[j] != "E"; ++j)
                names.insert(all[j]);
            const long long when = std::stoll(all[i].substr(2));
            if (j < all.size() && when > latest) {
                latest = when;
                initial = names;
            }
            i = j;
        }
    }
    return initial;
}

class CrashSafety : public ZipTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        if (!haveTool("zip"))
            GTEST_SKIP() << "zip is not installed";
        // The archive everything starts from, made by another tool; shared.txt is replaced by writer 0.
        writeFile(path("base/keep.txt"), sampleText(20000, 1));
        writeFile(path("base/keep-big.bin"), sampleText(1 << 20, 2));
        writeFile(path("base/shared.txt"), "the old shared text");
        // Deleted by writer 0; large, so that kills also land while the rest is copied.
        writeFile(path("base/gone.bin"), sampleText(2 << 20, 3));
        writeFile(path("base/docs/edited.txt"), "the old edited text");
        ASSERT_EQ(runTool({"zip", "-q", path("base.zip"), "keep.txt", "gone.bin", "keep-big.bin",
                           "shared.txt", "docs/edited.txt"},
                          path("base"))
                      .exitCode,
                  0);
        for (int w = 0; w < GetParam().writers; ++w) {
            std::vector<std::string> files;
            for (int i = 0; GetParam().run && i < kFilesPerRun; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "w0-r%03d.txt", i);
                // Mostly small, as in a dialog's run, with a large one so that kills land inside a file.
                const size_t size = i == kFilesPerRun / 2 ? (2 << 20) : size_t(100 + 37 * i);
                writeFile(path(std::string("in0/") + name), sampleText(size, unsigned(i)));
                files.push_back(path(std::string("in0/") + name));
            }
            for (int i = 0; !GetParam().run && i < kFilesPerWriter; ++i) {
                const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i) + ".txt";
                // One large file in the middle, so that kills also land while an add deflates.
                const size_t size = i == kFilesPerWriter / 2 ? (3 << 20) : size_t(200 + 1500 * i);
                writeFile(path("in" + std::to_string(w) + "/" + name),
                          sampleText(size, unsigned(w * 50 + i)));
                files.push_back(path("in" + std::to_string(w) + "/" + name));
            }
            if (w == 0) {
                writeFile(path("in0/shared.txt"), "the new shared text");
                files.insert(files.begin() + (GetParam().run ? kFilesPerRun : kFilesPerWriter) / 3,
                             path("in0/shared.txt"));
                if (!GetParam().run) {
                    files.insert(files.begin() + 2 * kFilesPerWriter / 3, "-d:gone.bin");
                    writeFile(path("stage/docs/edited.txt"), "the new edited text");
                    files.push_back("--root=" + path("stage"));
                    files.push_back(path("stage/docs/edited.txt"));
                }
            }
            inputs.push_back(files);
        }
        std::filesystem::create_directory(path("work"));
        work = std::filesystem::canonical(path("work")).string();
    }

    std::string archive() const { return work + "/work.zip"; }
    std::string doneLog(int w) const { return path("done" + std::to_string(w)); }
    std::string cutLog(int w) const { return path("cut" + std::to_string(w)); }

    void resetRound() {
        std::filesystem::remove_all(work);
        std::filesystem::create_directory(work);
        std::filesystem::copy_file(path("base.zip"), archive());
        for (int w = 0; w < GetParam().writers; ++w) {
            std::filesystem::remove(doneLog(w));
            std::filesystem::remove(cutLog(w));
        }
    }

    pid_t startWriter(int w, unsigned seed) {
        std::vector<std::string> args = {KZ_ADDER, archive(), doneLog(w)};
        if (GetParam().run)
            args.insert(args.begin() + 1, "--run");
        args.insert(args.end(), inputs[size_t(w)].begin(), inputs[size_t(w)].end());
        const std::string cut = work + ":" + cutLog(w) + ":" + std::to_string(seed);
        const pid_t pid = fork();
        if (pid == 0) {
            if (GetParam().cut == Cut::Power)
                setenv("KZ_POWER_CUT", cut.c_str(), 1);
            if (GetParam().run)
                setenv("KZ_RUN_FLUSH_MS", kRunFlushMs, 1);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // Starts the writers, kills them all after `delay` (none when negative); true when any was killed.
    bool runWriters(std::chrono::microseconds delay, std::mt19937 &rng) {
        std::vector<pid_t> pids;
        for (int w = 0; w < GetParam().writers; ++w)
            pids.push_back(startWriter(w, unsigned(rng())));
        if (delay.count() >= 0) {
            std::this_thread::sleep_for(delay);
            for (pid_t pid : pids)
                kill(pid, SIGKILL);
        }
        bool killed = false;
        for (pid_t pid : pids) {
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            killed = killed || WIFSIGNALED(status);
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        }
        return killed;
    }

    // What a power cut loses besides the unflushed writes, at worst: the names created since the folder
    // was last flushed.
    void loseUnflushedNames() {
        std::vector<std::string> logs;
        for (int w = 0; w < GetParam().writers; ++w)
            logs.push_back(cutLog(w));
        const std::set<std::string> flushed = flushedNames(logs, {"work.zip"});
        for (const std::string &name : filesIn(work)) {
            if (flushed.count(name) == 0)
                std::filesystem::remove(work + "/" + name);
        }
    }

    std::set<std::string> reportedDone() const {
        std::set<std::string> done;
        for (int w = 0; w < GetParam().writers; ++w)
            for (const std::string &name : lines(readFile(doneLog(w))))
                done.insert(name);
        return done;
    }

    // The checks after each round; `round` names it in messages.
    void checkArchive(int round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const UnzipListing listed = listWithEngine(archive());
        ASSERT_EQ(listed.code, 0) << listed.printed;
        EXPECT_FALSE(std::filesystem::exists(journalOf(archive())));
        EXPECT_EQ(toolsRefusal(archive()), "");
        const Listing listing = readArchive(archive());
        ASSERT_TRUE(listing.ok) << "libzip cannot read every entry";
        EXPECT_EQ(listing.names(), listed.names);

        std::map<std::string, std::string> content;
        for (const Entry &e : listing.entries)
            EXPECT_TRUE(content.emplace(e.name, e.data).second) << "two entries named " << e.name;
        EXPECT_EQ(content["keep.txt"], sampleText(20000, 1));
        EXPECT_EQ(content["keep-big.bin"], sampleText(1 << 20, 2));
        const std::set<std::string> done = reportedDone();
        if (done.count("shared.txt") != 0)
            EXPECT_EQ(content["shared.txt"], "the new shared text");
        else
            EXPECT_TRUE(content["shared.txt"] == "the old shared text" ||
                        content["shared.txt"] == "the new shared text");
        // A delete killed after its rename but before it was logged has deleted the entry all the same.
        if (done.count("-gone.bin") != 0) {
            EXPECT_EQ(content.count("gone.bin"), 0u) << "gone.bin was reported deleted but is there";
        } else if (content.count("gone.bin") != 0) {
            EXPECT_EQ(content["gone.bin"], sampleText(2 << 20, 3));
        }
        if (done.count("docs/edited.txt") != 0)
            EXPECT_EQ(content["docs/edited.txt"], "the new edited text");
        else
            EXPECT_TRUE(content["docs/edited.txt"] == "the old edited text" ||
                        content["docs/edited.txt"] == "the new edited text");
        for (const std::string &name : done) {
            if (name[0] != '-') {
                EXPECT_EQ(content.count(name), 1u) << name << " was reported added but is missing";
            }
        }
        for (const auto &[name, data] : content) {
            if (name[0] == 'w') {
                EXPECT_EQ(data, readFile(path("in" + name.substr(1, 1) + "/" + name))) << name;
            }
        }
        if (GetParam().run)
            expectPrefixOfRun(content);
        // The next add cleans up whatever the killed ones left.
        writeFile(path("final.txt"), "after the crash");
        EXPECT_EQ(runEngine({archive(), {path("final.txt")}}).code, 0);
        EXPECT_EQ(hiddenFiles(work), std::vector<std::string>{});
    }

    // The run's files in the archive are the first so many of its list; shared.txt counts as in once it
    // holds the new text.
    void expectPrefixOfRun(const std::map<std::string, std::string> &content) {
        size_t present = 0;
        for (const std::string &file : inputs[0]) {
            const std::string name = std::filesystem::path(file).filename().string();
            const auto it = content.find(name);
            const bool in =
                it != content.end() && (name != "shared.txt" || it->second == "the new shared text");
            if (!in)
                break;
            ++present;
        }
        for (size_t i = present; i < inputs[0].size(); ++i) {
            const std::string name = std::filesystem::path(inputs[0][i]).filename().string();
            if (name != "shared.txt") {
                EXPECT_EQ(content.count(name), 0u)
                    << name << " is in, but the run's file " << present << " before it is not";
            }
        }
        RecordProperty("prefix", int(present));
    }

    // The changes the writers are asked for: every argument but the --root= that sets up the next ones.
    size_t fileCount() const {
        size_t count = 0;
        for (const auto &files : inputs)
            count += size_t(std::count_if(files.begin(), files.end(),
                                          [](const std::string &f) { return f.rfind("--root=", 0) != 0; }));
        return count;
    }

    std::vector<std::vector<std::string>> inputs;
    std::string work;
};

} // namespace

TEST_P(CrashSafety, ReportedAddsSurviveAndOldEntriesStay) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    // Undisturbed runs tell how long the writers take, so the kills spread over all of it; the first
    // also shows that nothing fails without a crash.
    long span = std::numeric_limits<long>::max();
    for (int run = 0; run < 2; ++run) {
        resetRound();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_FALSE(runWriters(std::chrono::microseconds(-1), rng));
        span = std::min<long>(span, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
        ASSERT_EQ(reportedDone().size(), fileCount());
    }
    checkArchive(-1);

    // Rounds go on until enough of them killed a writer mid-add, within a bound on rounds and time: on a
    // busy machine a writer may finish before its kill, which says nothing about safety either way.
    const auto deadline = std::chrono::steady_clock::now() + kTimeBound;
    int killed = 0, journals = 0;
    std::uniform_int_distribution<long> moment(0, span + span / 10);
    for (int round = 0; round < kMostRounds && killed < kKills && !HasFatalFailure() &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
        resetRound();
        killed += runWriters(std::chrono::microseconds(moment(rng)), rng);
        if (GetParam().cut == Cut::Power)
            loseUnflushedNames();
        journals += std::filesystem::exists(journalOf(archive()));
        checkArchive(round);
    }
    RecordProperty("killed", killed);
    RecordProperty("journals", journals);
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, CrashSafety,
                         ::testing::Values(CrashCase{"KillOneWriter", Cut::Kill, 1},
                                           CrashCase{"KillTwoWriters", Cut::Kill, 2},
                                           CrashCase{"PowerCutOneWriter", Cut::Power, 1},
                                           CrashCase{"PowerCutTwoWriters", Cut::Power, 2},
                                           CrashCase{"KillRun", Cut::Kill, 1, true},
                                           CrashCase{"PowerCutRun", Cut::Power, 1, true}),
                         [](const auto &info) { return std::string(info.param.label); });
