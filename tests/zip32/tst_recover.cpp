// A journal left by an add in place that did not finish is dealt with by whichever engine call opens the
// archive next: the listing, an extraction or the next add.
#include "ZipTestSupport.h"

#include "Journal.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace zt;

namespace {

// Where the add in place was when it stopped.
enum class Stop {
    BeforeWriting, // the journal is made, the archive not touched yet
    HalfWritten,   // half of the new entries and directory written over the old directory
    Flushed,       // the new archive written and flushed, the journal marked complete but not removed
    JournalCut,    // the journal itself was cut short: the archive was never touched
    OtherArchive,  // the archive was replaced by another one since (same file, other content)
    RestoreCut,    // half written, and then a recovery was cut short halfway through putting it back
};

enum class Opener { Listing, Extracting, Adding };

enum class Expect { Old, New, Other };

struct StopCase {
    const char *label;
    Stop stop;
    Expect expect;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.label;
}

const StopCase kStops[] = {
    {"BeforeWriting", Stop::BeforeWriting, Expect::Old},
    {"HalfWritten", Stop::HalfWritten, Expect::Old},
    {"Flushed", Stop::Flushed, Expect::New},
    {"JournalCut", Stop::JournalCut, Expect::Old},
    {"OtherArchive", Stop::OtherArchive, Expect::Other},
    {"RestoreCut", Stop::RestoreCut, Expect::Old},
};

class Recovery : public ZipTest, public ::testing::WithParamInterface<std::tuple<StopCase, Opener>> {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        writeFile(path("src/a.txt"), sampleText(20000, 1));
        writeFile(path("src/b.txt"), sampleText(3000, 2));
        writeFile(path("src/c.txt"), sampleText(8000, 3));
        writeFile(path("src/x.txt"), "another archive");
        writeFile(path("src/d.txt"), "added after the recovery");
        ASSERT_EQ(runEngine({path("a.zip"), {path("src/a.txt"), path("src/b.txt")}}).code, 0);
        std::filesystem::copy_file(path("a.zip"), path("new.zip"));
        ASSERT_EQ(runEngine({path("new.zip"), {path("src/c.txt")}}).code, 0);
        ASSERT_EQ(runEngine({path("other.zip"), {path("src/x.txt")}}).code, 0);
        oldBytes = readFile(path("a.zip"));
        newBytes = readFile(path("new.zip"));
        otherBytes = readFile(path("other.zip"));
        std::filesystem::remove(path("new.zip"));
        std::filesystem::remove(path("other.zip"));
    }

    // Leaves the archive and its journal as an add in place stopped at `stop` leaves them.
    void stopAddAt(Stop stop) {
        const std::string archive = path("a.zip");
        const uint64_t keep = centralDirectory(oldBytes).offset;
        ASSERT_EQ(newBytes.substr(0, keep), oldBytes.substr(0, keep));
        const int fd = open(archive.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        {
            kzrecover::Journal journal;
            std::string why;
            ASSERT_TRUE(journal.begin(archive, fd, keep, oldBytes.size(), why)) << why;
            const std::string tail = newBytes.substr(keep);
            ASSERT_TRUE(journal.recordFirstWrite(keep, tail.data(), tail.size(), why)) << why;
            switch (stop) {
            case Stop::BeforeWriting:
                break;
            case Stop::HalfWritten:
                ASSERT_EQ(pwrite(fd, tail.data(), tail.size() / 2, off_t(keep)), ssize_t(tail.size() / 2));
                break;
            case Stop::Flushed:
                ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(keep)), ssize_t(tail.size()));
                ASSERT_EQ(fdatasync(fd), 0);
                journal.markComplete();
                break;
            case Stop::JournalCut:
                std::filesystem::resize_file(journalOf(archive),
                                             std::filesystem::file_size(journalOf(archive)) / 2);
                break;
            case Stop::RestoreCut: {
                ASSERT_EQ(pwrite(fd, tail.data(), tail.size() / 2, off_t(keep)), ssize_t(tail.size() / 2));
                const std::string old = oldBytes.substr(keep);
                ASSERT_EQ(ftruncate(fd, off_t(oldBytes.size())), 0);
                ASSERT_EQ(pwrite(fd, old.data(), old.size() / 2, off_t(keep)), ssize_t(old.size() / 2));
                break;
            }
            case Stop::OtherArchive:
                ASSERT_EQ(ftruncate(fd, 0), 0);
                ASSERT_EQ(pwrite(fd, otherBytes.data(), otherBytes.size(), 0), ssize_t(otherBytes.size()));
                break;
            }
        } // the journal is left behind, as by a writer that died
        close(fd);
        ASSERT_TRUE(std::filesystem::exists(journalOf(archive)));
    }

    std::string oldBytes, newBytes, otherBytes;
};

std::vector<std::string> namesFor(Expect expect) {
    switch (expect) {
    case Expect::Old:
        return {"a.txt", "b.txt"};
    case Expect::New:
        return {"a.txt", "b.txt", "c.txt"};
    case Expect::Other:
        break;
    }
    return {"x.txt"};
}

} // namespace

TEST_P(Recovery, NextEngineCallFinishesTheWork) {
    const auto &[stopCase, opener] = GetParam();
    stopAddAt(stopCase.stop);
    if (HasFatalFailure())
        return;
    std::vector<std::string> names = namesFor(stopCase.expect);
    const std::string archive = path("a.zip");

    switch (opener) {
    case Opener::Listing: {
        const UnzipListing listing = listWithEngine(archive);
        ASSERT_EQ(listing.code, 0) << listing.printed;
        EXPECT_EQ(listing.names, names);
        break;
    }
    case Opener::Extracting: {
        std::string printed;
        ASSERT_EQ(extractWithEngine(archive, path("out"), &printed), 0) << printed;
        for (const std::string &name : names)
            EXPECT_EQ(readFile(path("out/" + name)), readFile(path("src/" + name))) << name;
        break;
    }
    case Opener::Adding:
        ASSERT_EQ(runEngine({archive, {path("src/d.txt")}}).code, 0);
        names.push_back("d.txt");
        break;
    }

    EXPECT_FALSE(std::filesystem::exists(journalOf(archive)));
    if (opener != Opener::Adding) {
        const std::string &expected = stopCase.expect == Expect::Old   ? oldBytes
                                      : stopCase.expect == Expect::New ? newBytes
                                                                       : otherBytes;
        EXPECT_EQ(readFile(archive), expected);
    }
    const Listing listing = readArchive(archive);
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.names(), names);
    EXPECT_EQ(toolsRefusal(archive), "");
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<StopCase, Opener>> &info) {
    static const char *const openers[] = {"Listing", "Extracting", "Adding"};
    return std::string(std::get<0>(info.param).label) + "_" + openers[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Recovery, Recovery,
                         ::testing::Combine(::testing::ValuesIn(kStops),
                                            ::testing::Values(Opener::Listing, Opener::Extracting,
                                                              Opener::Adding)),
                         caseName);

using RecoveryOrphan = ZipTest;

// A journal whose archive is gone belongs to no archive: creating a new one at that path drops it.
TEST_F(RecoveryOrphan, JournalWithoutArchiveIsDroppedWhenTheArchiveIsMade) {
    writeFile(path("f.txt"), "first");
    writeFile(path("g.txt"), "second");
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt")}}).code, 0);
    const std::string bytes = readFile(path("a.zip"));
    {
        const int fd = open(path("a.zip").c_str(), O_RDWR);
        kzrecover::Journal journal;
        std::string why;
        const uint64_t keep = centralDirectory(bytes).offset;
        ASSERT_TRUE(journal.begin(path("a.zip"), fd, keep, bytes.size(), why)) << why;
        ASSERT_TRUE(journal.recordFirstWrite(keep, "PK\3\4", 4, why)) << why;
        close(fd);
    }
    std::filesystem::remove(path("a.zip"));

    ASSERT_EQ(runEngine({path("a.zip"), {path("g.txt")}}).code, 0);
    EXPECT_EQ(readArchive(path("a.zip")).names(), std::vector<std::string>{"g.txt"});
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}
