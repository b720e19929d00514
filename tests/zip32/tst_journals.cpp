// Journals that are not what an interrupted add of ours left: planted at the journal's name, of the wrong
// shape, made for another archive, or written by a user who may not write the archive. None of them
// changes the archive, stops a reader or blocks an add; and a real journal is found under whatever name
// it had to take.
#include "ZipTestSupport.h"

#include "Journal.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace zt;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Leaves a journal for `archive` as an add in place would: it began at `keep` when the archive was
// `oldLength` long, and wrote `firstBytes` there first. With keep and oldLength 0 and the archive's own
// first bytes, applying it would cut the archive to nothing. Returns where the journal went.
std::string leaveJournal(const std::string &archive, uint64_t keep, uint64_t oldLength,
                         const std::string &firstBytes, const std::string &thenWrite = "") {
    const int fd = open(archive.c_str(), O_RDWR);
    EXPECT_GE(fd, 0) << archive;
    std::string where;
    {
        kzrecover::Journal journal;
        std::string why;
        EXPECT_TRUE(journal.begin(archive, fd, keep, oldLength, why)) << why;
        EXPECT_TRUE(journal.recordFirstWrite(keep, firstBytes.data(), firstBytes.size(), why)) << why;
        if (!thenWrite.empty()) {
            EXPECT_EQ(pwrite(fd, thenWrite.data(), thenWrite.size(), off_t(keep)), ssize_t(thenWrite.size()));
        }
        where = journal.path();
    } // left behind, as by a writer that died
    close(fd);
    return where;
}

std::string cuttingJournal(const std::string &archive) {
    return leaveJournal(archive, 0, 0, readFile(archive).substr(0, 64));
}

// The journal earlier versions wrote (no stamp), for an add that began at `keep`.
void writeEarlierJournal(const std::string &archive, const std::string &oldBytes, uint64_t keep) {
    const auto put = [](std::string &h, size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h[at + size_t(i)] = char(v >> (8 * i));
    };
    const auto crc = [](const std::string &s, size_t from, size_t len) {
        return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(s.data() + from), uInt(len)));
    };
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    const size_t fp = size_t(std::min<uint64_t>(keep, 4096));
    std::string h(64, '\0');
    h.replace(0, 8, "KZJRNL1\n");
    put(h, 8, keep, 8);
    put(h, 16, oldBytes.size(), 8);
    put(h, 24, fp, 4);
    put(h, 28, crc(oldBytes, keep - fp, fp), 4);
    put(h, 32, crc(oldBytes, keep, oldBytes.size() - keep), 4);
    put(h, 36, uint64_t(st.st_dev), 8);
    put(h, 44, uint64_t(st.st_ino), 8);
    put(h, 52, crc(h, 0, 52), 4);
    writeFile(legacyJournalOf(archive), h + oldBytes.substr(keep));
}

class Journals : public ZipTest {
public:
    using ZipTest::path;
    std::string archive() const { return path("a.zip"); }

protected:
    void SetUp() override {
        ZipTest::SetUp();
        writeFile(path("old.txt"), sampleText(5000, 1));
        writeFile(path("new.txt"), sampleText(7000, 2));
        ASSERT_EQ(runEngine({archive(), {path("old.txt")}}).code, 0);
        before = readFile(archive());
    }

    // Listing, extracting and adding all work as if the thing at `planted` were not there, and leave it.
    void expectPassedOver(const std::string &planted) {
        const auto status = [&planted] { return fs::symlink_status(planted).type(); };
        const fs::file_type type = status();
        const UnzipListing listing = listWithEngine(archive());
        EXPECT_EQ(listing.code, 0) << listing.printed;
        EXPECT_EQ(listing.names, std::vector<std::string>{"old.txt"});
        EXPECT_EQ(extractWithEngine(archive(), path("out")), 0);
        EXPECT_EQ(readFile(path("out/old.txt")), readFile(path("old.txt")));
        EXPECT_EQ(readFile(archive()), before);
        const EngineResult added = runEngine({archive(), {path("new.txt")}});
        EXPECT_EQ(added.code, 0) << (added.printed.empty() ? "" : added.printed[0]);
        EXPECT_EQ(readArchive(archive()).names(), (std::vector<std::string>{"old.txt", "new.txt"}));
        EXPECT_EQ(status(), type) << planted << " was changed";
    }

    // The archive copied into a folder every user may write, owned by the victim with `mode`, beside a
    // journal that would cut it to nothing, owned by `journalOwner`; and the test programs where other
    // users reach them.
    void shareWithJournal(mode_t mode, unsigned journalOwner) {
        ASSERT_TRUE(copyProgramFor(programs()));
        fs::create_directory(path("shared"));
        ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
        fs::copy_file(archive(), sharedArchive());
        fs::copy_file(path("new.txt"), path("shared/new.txt"));
        ASSERT_EQ(chown(sharedArchive().c_str(), kVictimId, kVictimId), 0);
        ASSERT_EQ(chmod(sharedArchive().c_str(), mode), 0);
        ASSERT_EQ(chmod(path("shared/new.txt").c_str(), 0644), 0);
        sharedJournal = cuttingJournal(sharedArchive());
        ASSERT_EQ(chown(sharedJournal.c_str(), journalOwner, journalOwner), 0);
        ASSERT_EQ(chmod(sharedJournal.c_str(), 0644), 0); // a journal meant to be read by its victim
    }
    std::string programs() const { return path("programs"); }
    std::string sharedArchive() const { return path("shared/a.zip"); }

    std::string before;
    std::string sharedJournal;
};

// ---- things at the journal's name that are not a journal to trust ----

struct Planted {
    const char *label;
    void (*plant)(Journals &t, const std::string &name, const std::string &elsewhere);
};

void PrintTo(const Planted &c, std::ostream *os) {
    *os << c.label;
}

class JournalPlanted : public Journals, public ::testing::WithParamInterface<Planted> {};

TEST_P(JournalPlanted, IsPassedOverAndBlocksNothing) {
    const std::string name = journalOf(archive());
    GetParam().plant(*this, name, path("elsewhere"));
    if (HasFatalFailure())
        return;
    expectPassedOver(name);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, JournalPlanted,
    ::testing::Values(
        Planted{"NamedPipe", [](Journals &, const std::string &name,
                                const std::string &) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }},
        Planted{"Folder", [](Journals &, const std::string &name,
                             const std::string &) { ASSERT_TRUE(fs::create_directory(name)); }},
        // A link to a journal that would cut the archive, made where it lands and moved away.
        Planted{"LinkToAJournal",
                [](Journals &t, const std::string &name, const std::string &elsewhere) {
                    const std::string made = cuttingJournal(t.archive());
                    fs::create_directories(elsewhere);
                    fs::rename(made, elsewhere + "/j");
                    fs::create_symlink(elsewhere + "/j", name);
                }},
        // The same journal with a second name elsewhere: not a file that belongs to this archive alone.
        Planted{"HardLinkedJournal",
                [](Journals &t, const std::string &name, const std::string &elsewhere) {
                    ASSERT_EQ(cuttingJournal(t.archive()), name);
                    fs::create_directories(elsewhere);
                    fs::create_hard_link(name, elsewhere + "/j");
                }}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- journals of ours that cannot be applied: dropped, the archive left as it is ----

struct Shape {
    const char *label;
    void (*make)(Journals &t);
};

void PrintTo(const Shape &c, std::ostream *os) {
    *os << c.label;
}

class JournalShape : public Journals, public ::testing::WithParamInterface<Shape> {};

TEST_P(JournalShape, IsDroppedAndNeverApplied) {
    GetParam().make(*this);
    if (HasFatalFailure())
        return;
    const std::string journal = journalOf(archive());
    ASSERT_TRUE(fs::exists(fs::symlink_status(journal)));
    const UnzipListing listing = listWithEngine(archive());
    EXPECT_EQ(listing.code, 0) << listing.printed;
    EXPECT_EQ(listing.names, std::vector<std::string>{"old.txt"});
    EXPECT_EQ(readFile(archive()), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, JournalShape,
    ::testing::Values(
        // What lies where the add began is not what the journal says the add wrote there.
        Shape{"StampNotInTheArchive",
              [](Journals &t) { leaveJournal(t.archive(), 0, 0, "PK\3\4" + std::string(60, 'x')); }},
        Shape{"MadeForAnotherArchive",
              [](Journals &t) {
                  ASSERT_EQ(runEngine({t.path("b.zip"), {t.path("new.txt")}}).code, 0);
                  fs::rename(cuttingJournal(t.path("b.zip")), journalOf(t.archive()));
                  fs::remove(t.path("b.zip"));
              }},
        Shape{"CutShort", [](Journals &t) { fs::resize_file(cuttingJournal(t.archive()), 40); }},
        // Larger than what it declares (and than any journal of ours): not read at all.
        Shape{"Grown",
              [](Journals &t) { fs::resize_file(cuttingJournal(t.archive()), uint64_t(300) << 20); }}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- a real journal, wherever it had to go ----

struct Place {
    const char *label;
    bool squatted;      // something else holds the journal's usual name
    bool earlier;       // written by an earlier version, under the archive's name
    bool openOtherLink; // the archive has a second name in the folder, and that one is opened
};

void PrintTo(const Place &c, std::ostream *os) {
    *os << c.label;
}

class JournalPlace : public Journals, public ::testing::WithParamInterface<Place> {};

TEST_P(JournalPlace, HalfWrittenAddIsUndone) {
    const Place &c = GetParam();
    if (c.openOtherLink)
        fs::create_hard_link(archive(), path("b.zip"));
    if (c.squatted) {
        ASSERT_EQ(mkfifo(journalOf(archive()).c_str(), 0600), 0);
    }
    const uint64_t keep = centralDirectory(before).offset;
    // What the add wrote first (a local header and its name), and then more of its entry.
    const std::string header = before.substr(0, 30 + 7);
    const std::string newTail = header + sampleText(3000, 9);
    if (c.earlier) {
        writeEarlierJournal(archive(), before, keep);
        const int fd = open(archive().c_str(), O_RDWR);
        ASSERT_EQ(pwrite(fd, newTail.data(), newTail.size() / 2, off_t(keep)), ssize_t(newTail.size() / 2));
        close(fd);
    } else {
        const std::string journal =
            leaveJournal(archive(), keep, before.size(), header, newTail.substr(0, newTail.size() / 2));
        EXPECT_EQ(journal == journalOf(archive()), !c.squatted) << journal;
    }
    ASSERT_NE(readFile(archive()), before);

    const UnzipListing listing = listWithEngine(c.openOtherLink ? path("b.zip") : archive());
    EXPECT_EQ(listing.code, 0) << listing.printed;
    EXPECT_EQ(listing.names, std::vector<std::string>{"old.txt"});
    EXPECT_EQ(readFile(archive()), before);
    std::vector<std::string> left = hiddenFiles(dir());
    const std::vector<std::string> squatter = {fs::path(journalOf(archive())).filename().string()};
    EXPECT_EQ(left, c.squatted ? squatter : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Recovery, JournalPlace,
                         ::testing::Values(Place{"UsualName", false, false, false},
                                           Place{"BesideSomethingElse", true, false, false},
                                           Place{"EarlierVersion", false, true, false},
                                           Place{"OpenedByItsOtherName", false, false, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- archives with names near the file system's limit ----

class LongName : public ZipTest, public ::testing::WithParamInterface<size_t> {};

// The journal and the temporaries beside the archive have short names of their own, so an add in place
// (the second add) and a rewrite (the third, replacing an entry) work whatever the archive's name.
TEST_P(LongName, AddsInPlaceAndRewritesWork) {
    std::string name(GetParam() - 4, 'n');
    name += ".zip";
    const std::string archive = path(name);
    writeFile(path("a.txt"), "first");
    writeFile(path("b.txt"), "second");
    ASSERT_EQ(runEngine({archive, {path("a.txt")}}).code, 0);
    ASSERT_EQ(runEngine({archive, {path("b.txt")}}).code, 0);
    writeFile(path("a.txt"), "first, again");
    ASSERT_EQ(runEngine({archive, {path("a.txt")}}).code, 0);
    const Listing listing = readArchive(archive);
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(listing.entries[0].data, "first, again");
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Recovery, LongName, ::testing::Values(size_t(245), size_t(250), size_t(255)),
                         [](const auto &info) { return std::to_string(info.param) + "Bytes"; });

// ---- journals of other users, in a folder everyone may write (sticky, as /tmp) ----

enum class Owner { ArchiveOwner, Superuser, Other };

struct Writer {
    const char *label;
    Owner owner;
    mode_t archiveMode;
    bool applied; // the journal's writer could have done the same to the archive
};

void PrintTo(const Writer &c, std::ostream *os) {
    *os << c.label;
}

class JournalWriter : public Journals, public ::testing::WithParamInterface<Writer> {};

TEST_P(JournalWriter, IsAppliedOnlyWhenItsWriterMayWriteTheArchive) {
    if (const std::string why = otherUsersUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Writer &c = GetParam();
    const unsigned owner = c.owner == Owner::ArchiveOwner ? kVictimId
                           : c.owner == Owner::Other      ? kOtherId
                                                          : 0;
    ASSERT_NO_FATAL_FAILURE(shareWithJournal(c.archiveMode, owner));
    const std::string shared = path("shared"), programs = Journals::programs();
    const std::string archive = sharedArchive(), journal = sharedJournal;
    const std::string journalBytes = readFile(journal);

    const AsUser listing = runAsUser(kVictimId, {"list", archive}, programs);
    if (c.applied) {
        EXPECT_EQ(fs::file_size(archive), 0u);
        return;
    }
    EXPECT_EQ(listing.code, 0) << listing.stderrText;
    EXPECT_EQ(listing.names, std::vector<std::string>{"old.txt"});
    EXPECT_TRUE(contains(listing.stderrText, journal)) << listing.stderrText;
    EXPECT_EQ(readFile(archive), before);
    const AsUser added = runAsUser(kVictimId, {"add", archive, shared + "/new.txt"}, programs);
    EXPECT_EQ(added.code, 0) << added.stderrText;
    EXPECT_EQ(runAsUser(kVictimId, {"list", archive}, programs).names,
              (std::vector<std::string>{"old.txt", "new.txt"}));
    EXPECT_EQ(readFile(journal), journalBytes);
}

INSTANTIATE_TEST_SUITE_P(Recovery, JournalWriter,
                         ::testing::Values(Writer{"ArchiveOwner", Owner::ArchiveOwner, 0644, true},
                                           Writer{"Superuser", Owner::Superuser, 0644, true},
                                           Writer{"OtherUser", Owner::Other, 0644, false},
                                           Writer{"OtherUserNotInTheGroup", Owner::Other, 0664, false},
                                           Writer{"OtherUserOfAWorldWritableArchive", Owner::Other, 0666,
                                                  true}),
                         [](const auto &info) { return std::string(info.param.label); });

// A reader who may not write the archive cannot undo an interrupted add its journal asks to undo: the
// request fails for the whole archive with 3 and says why, and neither the archive nor the journal
// changes. Busy locks give 9 instead (tst_shared).
TEST_F(Journals, AReaderWhoMayNotWriteCannotUndoAnInterruptedAdd) {
    if (const std::string why = otherUsersUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(shareWithJournal(0644, kVictimId));
    const std::string journalBytes = readFile(sharedJournal);

    const AsUser listing = runAsUser(kOtherId, {"list", sharedArchive()}, programs());
    EXPECT_EQ(listing.code, 3) << listing.stderrText;
    EXPECT_EQ(listing.names, std::vector<std::string>{});
    EXPECT_TRUE(contains(listing.stderrText, "error: " + sharedArchive() +
                                                 ": an interrupted change could not be undone: this user "
                                                 "may not write the archive\n"))
        << listing.stderrText;
    EXPECT_EQ(readFile(sharedArchive()), before);
    EXPECT_EQ(readFile(sharedJournal), journalBytes);
}

} // namespace
