// Runs of reading requests (UzpBeginRun .. UzpEndRun): the lock a run keeps from one request to the next
// must not keep a writer out, must not hide the writer's change or its unfinished journal from the
// run's later requests, and must not outlive the run.
#include "ZipTestSupport.h"

#include "ArchiveLock.h"
#include "Journal.h"
#include "unzip32.h"

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace zt;

namespace {

// What the run's requests do while a writer comes for the archive.
enum class Pace {
    Idle, // none comes: the run waits between requests, as a dialog asking its user does
    Busy, // they keep coming, one after the other
};

class ReadingRun : public ZipTest {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        writeFile(path("src/a.txt"), sampleText(5000, 1));
        writeFile(path("src/b.txt"), sampleText(700, 2));
        writeFile(path("src/c.txt"), "added by the writer");
        ASSERT_EQ(runEngine({archive(), {path("src/a.txt"), path("src/b.txt")}}).code, 0);
        writeFile(path("src/x.txt"), "in the other archive");
        ASSERT_EQ(runEngine({other(), {path("src/x.txt")}}).code, 0);
    }
    void TearDown() override {
        UzpEndRun(); // a failed test must not leave its run to the next one
        ZipTest::TearDown();
    }

    std::string archive() const { return path("a.zip"); }
    std::string other() const { return path("b.zip"); }

    // Whether a writer could take the archive's lock right now, without waiting.
    static bool writerCouldLock(const std::string &zip) {
        const kzrecover::ArchiveLock lock = kzrecover::ArchiveLock::acquire(
            zip, kzrecover::LockKind::Exclusive, true, {std::chrono::milliseconds(0), {}});
        return lock.state() == kzrecover::ArchiveLock::State::Held;
    }

    // Runs `writer` on a thread of its own while the run's requests go at `pace`, until it is done.
    void whileRunRequests(Pace pace, const std::function<void()> &writer) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            writer();
            done = true;
        });
        while (pace == Pace::Busy && !done)
            listWithEngine(archive()); // between a writer's change and its end a request may fail: not asked
        thread.join();
    }
};

class ReadingRunPace : public ReadingRun, public ::testing::WithParamInterface<Pace> {};

} // namespace

// The run lets go of the lock for a waiting writer, and takes it again with the archive looked at anew.
TEST_P(ReadingRunPace, WriterGetsTheLockAndLaterRequestsSeeItsChange) {
    ASSERT_EQ(UzpBeginRun(archive().c_str()), 0);
    ASSERT_EQ(listWithEngine(archive()).names, (std::vector<std::string>{"a.txt", "b.txt"}));
    EngineResult add;
    whileRunRequests(GetParam(), [&] { add = runEngine({archive(), {path("src/c.txt")}}); });
    EXPECT_EQ(add.code, 0) << "the writer did not get the lock the run kept";
    const UnzipListing after = listWithEngine(archive());
    EXPECT_EQ(after.code, 0) << after.printed;
    EXPECT_EQ(after.names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(UzpEndRun(), 0);
}

// A writer that dies halfway through an add in place while the run waits leaves its journal and an
// archive whose directory is overwritten: the run's next request puts the archive back before reading.
TEST_P(ReadingRunPace, JournalOfAKilledWriterIsRecoveredBeforeTheNextRequestReads) {
    const std::string oldBytes = readFile(archive());
    const uint64_t keep = centralDirectory(oldBytes).offset;
    ASSERT_EQ(UzpBeginRun(archive().c_str()), 0);
    ASSERT_EQ(listWithEngine(archive()).code, 0);
    bool wrote = false;
    whileRunRequests(GetParam(), [&] {
        const kzrecover::ArchiveLock lock = kzrecover::ArchiveLock::acquire(
            archive(), kzrecover::LockKind::Exclusive, true, {kzrecover::defaultLockBound(), {}});
        if (lock.state() != kzrecover::ArchiveLock::State::Held || !lock.writable())
            return;
        kzrecover::Journal journal;
        std::string why;
        // Longer than what it overwrites, so nothing of the old directory or its end record is left.
        const std::string garbage(oldBytes.size() - keep + 100, 'x');
        if (!journal.begin(archive(), lock.fd(), keep, oldBytes.size(), why) ||
            !journal.recordFirstWrite(keep, garbage.data(), garbage.size(), why))
            return;
        wrote = pwrite(lock.fd(), garbage.data(), garbage.size(), off_t(keep)) == ssize_t(garbage.size());
    }); // the journal stays and the lock goes, as with a writer that was killed
    ASSERT_TRUE(wrote) << "the writer did not get the lock the run kept";
    const UnzipListing after = listWithEngine(archive());
    EXPECT_EQ(after.code, 0) << after.printed;
    EXPECT_EQ(after.names, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(readFile(archive()), oldBytes);
    EXPECT_FALSE(std::filesystem::exists(journalOf(archive())));
    EXPECT_EQ(UzpEndRun(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paces, ReadingRunPace, ::testing::Values(Pace::Idle, Pace::Busy),
                         [](const ::testing::TestParamInfo<Pace> &info) {
                             return std::string(info.param == Pace::Idle ? "Idle" : "Busy");
                         });

namespace {

enum class Call { BeginA, BeginB, BeginNull, BeginEmpty, End, ListA, ListB };

struct Step {
    Call call;
    int expected; // the call's result; for a listing, the engine's
};

struct Sequence {
    const char *label;
    std::vector<Step> steps;
};

const Sequence kSequences[] = {
    {"NeverBegun", {{Call::ListA, 0}, {Call::ListA, 0}}},
    {"Ended", {{Call::BeginA, 0}, {Call::ListA, 0}, {Call::ListA, 0}, {Call::End, 0}}},
    {"EndedWithoutRequests", {{Call::BeginA, 0}, {Call::End, 0}}},
    // The inner end leaves the run open: another archive's run cannot begin until the outer one.
    {"Nested",
     {{Call::BeginA, 0},
      {Call::ListA, 0},
      {Call::BeginA, 0},
      {Call::ListA, 0},
      {Call::End, 0},
      {Call::BeginB, 10},
      {Call::ListA, 0},
      {Call::End, 0},
      {Call::BeginB, 0},
      {Call::End, 0}}},
    {"EndWithoutBegin", {{Call::End, 0}, {Call::ListA, 0}, {Call::End, 0}}},
    {"NoArchiveNamed", {{Call::BeginNull, 10}, {Call::BeginEmpty, 10}, {Call::End, 0}, {Call::ListA, 0}}},
    // Requests for another archive during a run are as outside one.
    {"OtherArchiveDuringRun",
     {{Call::BeginA, 0},
      {Call::ListA, 0},
      {Call::BeginB, 10},
      {Call::ListB, 0},
      {Call::ListA, 0},
      {Call::End, 0}}},
};

class ReadingRunCalls : public ReadingRun, public ::testing::WithParamInterface<Sequence> {
protected:
    int make(Call call) {
        switch (call) {
        case Call::BeginA:
            return UzpBeginRun(archive().c_str());
        case Call::BeginB:
            return UzpBeginRun(other().c_str());
        case Call::BeginNull:
            return UzpBeginRun(nullptr);
        case Call::BeginEmpty:
            return UzpBeginRun("");
        case Call::End:
            return UzpEndRun();
        case Call::ListA:
            return listWithEngine(archive()).code;
        case Call::ListB:
            return listWithEngine(other()).code;
        }
        return -1;
    }
};

} // namespace

TEST_P(ReadingRunCalls, AnswerAsDocumentedAndLeaveNoLockHeld) {
    const std::vector<Step> &steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(make(steps[i].call), steps[i].expected) << "step " << i;
    EXPECT_TRUE(writerCouldLock(archive()));
    EXPECT_TRUE(writerCouldLock(other()));
}

INSTANTIATE_TEST_SUITE_P(Sequences, ReadingRunCalls, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence> &info) {
                             return std::string(info.param.label);
                         });
