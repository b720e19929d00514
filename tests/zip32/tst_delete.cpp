// Deleting entries: names matched literally, the classic codes, the data gone from the file, the
// archive's facts kept, an empty archive left when every entry goes, and failures that change nothing.
#include "ZipTestSupport.h"

#include "ArchiveLock.h"
#include "DurableFile.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace zt;

namespace {

// The archive another tool made of these names ("d/" a folder), each file holding its own name.
std::string zipByTool(const std::string &folder, const std::string &archive,
                      const std::vector<std::string> &names) {
    std::filesystem::create_directories(folder);
    for (const std::string &name : names) {
        // Names must not be empty, since back() is called on each. A file's first line holds its
        // own name, so two files differ even when their names have the same length and so the same
        // sample text; a mix-up of their data would show.
        if (name.back() == '/')
            std::filesystem::create_directories(folder + "/" + name);
        else
            writeFile(folder + "/" + name,
                      "content of " + name + "\n" + sampleText(3000, unsigned(name.size())));
    }
    // Without -r a folder given is its own entry alone.
    std::vector<std::string> args = {"zip", "-q", archive};
    // Passes the names in list order, which becomes the archive's order and the one
    // NamesCase::left is written in. A folder loses its slash here ("d/" goes in as "d"), and zip
    // puts it back in the entry's name.
    for (const std::string &name : names)
        args.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
    const ToolRun run = runTool(args, folder);
    // Empty means success, so a caller that compares the result with "" gets the tool's own output
    // in the failure message.
    return run.exitCode == 0 ? "" : "zip failed: " + run.output;
}

// Keyed by name, so two entries of one name would count as one; the size check in the Deletion
// test would then fail.
std::map<std::string, std::string> contentOf(const std::string &archive) {
    std::map<std::string, std::string> content;
    for (const Entry &e : readArchive(archive).entries)
        content[e.name] = e.data;
    return content;
}

// A delete goes through the same EngineCall as an add, with the flag turning the list from files
// on disk into entry names. Callers therefore pass "f.txt" here where an add takes path("f.txt").
EngineResult deleteNames(const std::string &archive, const std::vector<std::string> &names) {
    EngineCall call{archive, names};
    call.deleteEntries = true;
    return runEngine(call);
}

// Looks for the text anywhere inside one printed piece; a text split over two pieces is not found.
// Pieces may carry their line end, which lets a caller include "\n" to pin down where a name
// stops.
bool printedLine(const EngineResult &r, const std::string &text) {
    for (const std::string &line : r.printed)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// One delete and what it must leave. The code is 0 as soon as one name matches and 12 when none
// does: from a.txt and b.txt, deleting b.txt and gone.txt gives 0 and leaves a.txt. The order of
// `deleted` is free, that of `left` is not.
struct NamesCase {
    const char *label;
    std::vector<std::string> stored;
    std::vector<std::string> deleted;
    int code;
    std::vector<std::string> left; // in archive order
};

// googletest finds this by the argument's type, so it has to stay in the same namespace as the
// struct; without it a failure would show the parameter's raw bytes.
void PrintTo(const NamesCase &c, std::ostream *os) {
    *os << c.label;
}

// These cases start from an archive made by zip, not by the engine, so entries from another
// program are what must survive the rewrite. Skipping in SetUp keeps the test body from running.
class Deletion : public ZipTest, public ::testing::WithParamInterface<NamesCase> {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        if (!haveTool("zip"))
            GTEST_SKIP() << "zip is not installed";
    }
};

// Needs no outside tool to build its archives, as its tests make them with the engine; a test that
// does need one checks for it itself.
class Delete : public ZipTest {};

} // namespace

TEST_P(Deletion, MatchesNamesLiterallyAndKeepsTheRestAsTheyWere) {
    const NamesCase &c = GetParam();
    const std::string archive = path("a.zip");
    ASSERT_EQ(zipByTool(path("src"), archive, c.stored), "");
    const std::string before = readFile(archive);
    const std::map<std::string, std::string> old = contentOf(archive);
    // Shows that every stored name became an entry of its own. Otherwise a name absent from the
    // start could pass for a deleted one.
    ASSERT_EQ(old.size(), c.stored.size());

    const EngineResult r = deleteNames(archive, c.deleted);

    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(readArchive(archive).names(), c.left);
    // A refused delete must leave the very same bytes; equal entries in a rewritten file would not
    // do.
    if (c.code != 0) {
        EXPECT_EQ(readFile(archive), before);
    }
    for (const auto &[name, data] : contentOf(archive)) {
        EXPECT_EQ(data, old.at(name)) << name;
    }
    for (const std::string &name : c.deleted) {
        // Each name gets exactly one of the two messages. With b.txt stored and gone.txt not,
        // b.txt must be reported as deleted and not as unmatched, and gone.txt the other way
        // round, though the call as a whole returns 0.
        const bool wasStored = old.count(name) != 0;
        EXPECT_EQ(printedLine(r, "deleting: " + name + "\n"), wasStored && c.code == 0) << name;
        EXPECT_EQ(printedLine(r, "name not matched: " + name), !wasStored) << name;
    }
    // An empty archive is what unzip warns about; EveryEntryGoneLeavesAnEmptyArchive reads it.
    if (!c.left.empty()) {
        EXPECT_EQ(toolsRefusal(archive), "");
    }
    // Holds for deletes that worked and for refused ones: neither may leave a hidden file beside
    // the archive.
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

// The wildcard names come in pairs of cases. Where "*.txt" is itself an entry beside a.txt and
// b.txt, deleting it takes that one and leaves two; where it is not, it matches nothing and the
// code is 12. "Everything" names the folder last though it is stored first, so the order asked for
// must not matter.
INSTANTIATE_TEST_SUITE_P(
    Names, Deletion,
    ::testing::Values(
        NamesCase{"OneFromTheMiddle", {"a.txt", "b.txt", "c.txt"}, {"b.txt"}, 0, {"a.txt", "c.txt"}},
        NamesCase{"TheFirstAndTheLast", {"a.txt", "b.txt", "c.txt"}, {"c.txt", "a.txt"}, 0, {"b.txt"}},
        NamesCase{"StarIsAPlainCharacter", {"*.txt", "a.txt", "b.txt"}, {"*.txt"}, 0, {"a.txt", "b.txt"}},
        NamesCase{"QuestionMarkIsAPlainCharacter", {"?.txt", "a.txt"}, {"?.txt"}, 0, {"a.txt"}},
        NamesCase{"BracketsArePlainCharacters",
                  {"[ab].txt", "a.txt", "b.txt"},
                  {"[ab].txt"},
                  0,
                  {"a.txt", "b.txt"}},
        NamesCase{"APatternMatchesNothing",
                  {"a.txt", "b.txt"},
                  {"*.txt", "?.txt", "[ab].txt"},
                  12,
                  {"a.txt", "b.txt"}},
        NamesCase{"CaseMatters", {"Read.me"}, {"read.me"}, 12, {"Read.me"}},
        NamesCase{"AFolderNameIsItsEntryAlone", {"d/", "d/x.txt"}, {"d/"}, 0, {"d/x.txt"}},
        NamesCase{"ANameWithoutItsFolderMatchesNothing", {"d/", "d/x.txt"}, {"x.txt"}, 12, {"d/", "d/x.txt"}},
        NamesCase{"SomeNamesMatched", {"a.txt", "b.txt"}, {"b.txt", "gone.txt"}, 0, {"a.txt"}},
        NamesCase{"NoNameMatched", {"a.txt"}, {"gone.txt"}, 12, {"a.txt"}},
        NamesCase{"Everything", {"d/", "d/x.txt", "a.txt"}, {"a.txt", "d/x.txt", "d/"}, 0, {}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Delete, EveryEntryGoneLeavesAnEmptyArchive) {
    if (!haveTool("unzip"))
        GTEST_SKIP() << "unzip is not installed";
    writeFile(path("f.txt"), "x");
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt")}}).code, 0);
    ASSERT_EQ(deleteNames(path("a.zip"), {"f.txt"}).code, 0);

    ASSERT_TRUE(std::filesystem::is_regular_file(path("a.zip")));
    const ToolRun listed = runTool({"unzip", "-l", path("a.zip")});
    // Judged by the text, not by the exit code, because unzip does not treat an empty archive as a
    // plain success.
    EXPECT_NE(listed.output.find("zipfile is empty"), std::string::npos) << listed.output;
    const Listing read = readArchive(path("a.zip"));
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.entries.empty());
    const UnzipListing ours = listWithEngine(path("a.zip"));
    EXPECT_EQ(ours.code, 0) << ours.printed;
    EXPECT_TRUE(ours.names.empty());
    // Still an archive to add to.
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt")}}).code, 0);
    EXPECT_EQ(readArchive(path("a.zip")).names(), std::vector<std::string>{"f.txt"});
}

// Stored, so that its bytes would stand in the file as they are.
TEST_F(Delete, TheDeletedDataLeavesTheFile) {
    // The fixed prefix gives the later search something short to look for, so even a remnant of
    // the data that holds only its start is caught.
    const std::string secret = "SECRET-" + sampleText(5000, 7);
    writeFile(path("secret.txt"), secret);
    writeFile(path("a.txt"), sampleText(9000, 3));
    writeFile(path("b.txt"), sampleText(9000, 4));
    EngineCall add{path("a.zip"), {path("a.txt"), path("secret.txt"), path("b.txt")}};
    add.level = '0';
    ASSERT_EQ(runEngine(add).code, 0);
    // Without this the searches after the delete would prove nothing, as they would also find
    // nothing had the data been compressed.
    ASSERT_NE(readFile(path("a.zip")).find(secret), std::string::npos);

    ASSERT_EQ(deleteNames(path("a.zip"), {"secret.txt"}).code, 0);
    const std::string bytes = readFile(path("a.zip"));
    EXPECT_EQ(bytes.find("SECRET-"), std::string::npos);
    // A zip file holds an entry's name twice, before its data and in the central directory; both
    // must be gone.
    EXPECT_EQ(bytes.find("secret.txt"), std::string::npos);
    EXPECT_EQ(readArchive(path("a.zip")).names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(toolsRefusal(path("a.zip")), "");
}

// More names than the program's record of 100 slots holds, all in the one call.
TEST_F(Delete, ManyNamesInOneCall) {
    std::vector<std::string> files, names;
    for (int i = 0; i < 250; ++i) {
        names.push_back("f" + std::to_string(i) + ".txt");
        files.push_back(path(names.back()));
        writeFile(files.back(), names.back());
    }
    EngineCall add{path("a.zip"), files};
    ASSERT_EQ(runEngine(add).code, 0);
    // Leaves the last name out of the delete, so 249 names go in one call and f249.txt alone must
    // remain.
    names.pop_back();
    ASSERT_EQ(deleteNames(path("a.zip"), names).code, 0);
    EXPECT_EQ(readArchive(path("a.zip")).names(), std::vector<std::string>{"f249.txt"});
}

TEST_F(Delete, KeepsTheModeAndLinks) {
    writeFile(path("f.txt"), "x");
    writeFile(path("g.txt"), "y");
    ASSERT_EQ(runEngine({path("real.zip"), {path("f.txt"), path("g.txt")}}).code, 0);
    ASSERT_EQ(chmod(path("real.zip").c_str(), 0640), 0);
    // The target is relative and so resolves in the link's own folder, where real.zip lies.
    std::filesystem::create_symlink("real.zip", path("link.zip"));

    ASSERT_EQ(deleteNames(path("link.zip"), {"f.txt"}).code, 0);
    // Renaming a rewritten file onto the path as given would put a regular file in the link's
    // place and leave real.zip with both entries.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.zip")));
    struct stat st {};
    ASSERT_EQ(stat(path("real.zip").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the set-id and sticky bits, so one of those
    // turning up would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readArchive(path("real.zip")).names(), std::vector<std::string>{"g.txt"});
}

// The superuser deleting from a user's archive: the rewritten file would be the superuser's.
TEST_F(Delete, KeepsAnotherUsersOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give an archive to another user";
    writeFile(path("f.txt"), "x");
    writeFile(path("g.txt"), "y");
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt"), path("g.txt")}}).code, 0);
    ASSERT_EQ(chown(path("a.zip").c_str(), kVictimId, kOtherId), 0);
    ASSERT_EQ(chmod(path("a.zip").c_str(), 0660), 0);

    // Two deletes in a row: the first leaves g.txt, the second leaves an archive without entries,
    // and owner, group and mode must hold through both.
    for (const char *name : {"f.txt", "g.txt"}) {
        ASSERT_EQ(deleteNames(path("a.zip"), {name}).code, 0);
        struct stat st {};
        ASSERT_EQ(stat(path("a.zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kVictimId) << name;
        EXPECT_EQ(st.st_gid, kOtherId) << name;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    }
}

namespace {

enum class Obstacle { ReadOnly, LockedByAnotherProgram, NoArchive, NotAZip, NoNames };

// `says` is a part of the last thing printed, not the whole of it.
struct ObstacleCase {
    const char *label;
    Obstacle obstacle;
    int code;
    const char *says;
};

void PrintTo(const ObstacleCase &c, std::ostream *os) {
    *os << c.label;
}

class DeletionRefused : public ZipTest, public ::testing::WithParamInterface<ObstacleCase> {};

} // namespace

TEST_P(DeletionRefused, SaysWhyAndChangesNothing) {
    const ObstacleCase &c = GetParam();
    const std::string archive = path("a.zip");
    writeFile(path("f.txt"), "x");
    // Apart from these two cases the archive is real and holds f.txt, so the delete would succeed
    // but for the obstacle set up next.
    if (c.obstacle == Obstacle::NotAZip) {
        writeFile(archive, "not an archive at all, but long enough to look for its end records");
    } else if (c.obstacle != Obstacle::NoArchive) {
        ASSERT_EQ(runEngine({archive, {path("f.txt")}}).code, 0);
    }
    if (c.obstacle == Obstacle::ReadOnly) {
        ASSERT_EQ(chmod(archive.c_str(), 0444), 0);
    }
    // Declared at the test's own level, not inside the if, so that the descriptor stays open, and
    // the lock with it, until the delete and its checks are over. The test itself plays the other
    // program.
    kzrecover::UniqueFd holder;
    ScopedEnv wait("KZ_LOCK_WAIT_MS", "200");
    if (c.obstacle == Obstacle::LockedByAnotherProgram) {
        holder.reset(open(archive.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(kzrecover::tryLockArchive(holder.get(), kzrecover::LockKind::Exclusive));
    }
    const std::string before = std::filesystem::exists(archive) ? readFile(archive) : "";

    const EngineResult r =
        deleteNames(archive, c.obstacle == Obstacle::NoNames ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"f.txt"});

    EXPECT_EQ(r.code, c.code);
    // Has to stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(r.printed.empty());
    EXPECT_NE(r.printed.back().find(c.says), std::string::npos) << r.printed.back();
    // With no archive to begin with, the refused delete must not create one either.
    EXPECT_EQ(std::filesystem::exists(archive), c.obstacle != Obstacle::NoArchive);
    if (std::filesystem::exists(archive)) {
        EXPECT_EQ(readFile(archive), before);
    }
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Errors, DeletionRefused,
                         ::testing::Values(ObstacleCase{"ReadOnly", Obstacle::ReadOnly, 15, "read-only"},
                                           ObstacleCase{"Locked", Obstacle::LockedByAnotherProgram, 15,
                                                        "in use by another program"},
                                           ObstacleCase{"NoArchive", Obstacle::NoArchive, 12,
                                                        "Nothing to do"},
                                           ObstacleCase{"NotAZip", Obstacle::NotAZip, 13, "not a zip file"},
                                           ObstacleCase{"NoNames", Obstacle::NoNames, 12, "Nothing to do"}),
                         [](const auto &info) { return std::string(info.param.label); });

// A name stored in the old code page (not marked UTF-8) is deleted by the name the list shows, and the
// entries around it are copied as they were.
TEST_F(Delete, NamesInTheOldCodePageMatchAsListed) {
    // The escape ends at the dot only because a dot is no hex digit; a name going on with a letter
    // from a to f would be swallowed into it.
    const std::string oldName = "\x81.txt"; // "ü.txt" in code page 437
    for (const std::string &name : {oldName, std::string("a.txt"), std::string("b.txt")})
        writeFile(path(name), "text of " + name);
    ASSERT_EQ(runEngine({path("a.zip"), {path(oldName), path("a.txt"), path("b.txt")}}).code, 0);
    // libzip gives back the single byte 0x81, so the name went into the archive unconverted, while
    // the engine's listing shows the same entry with the two UTF-8 bytes c3 bc.
    ASSERT_EQ(readArchive(path("a.zip")).names(), (std::vector<std::string>{oldName, "a.txt", "b.txt"}));
    const std::vector<std::string> listed = listWithEngine(path("a.zip")).names;
    ASSERT_NE(std::find(listed.begin(), listed.end(), "\xc3\xbc.txt"), listed.end());

    // Asks by the listed spelling, which differs from the stored bytes, together with a plain
    // name, so both ways of matching are tried in one call.
    ASSERT_EQ(deleteNames(path("a.zip"), {"\xc3\xbc.txt", "a.txt"}).code, 0);
    const Listing left = readArchive(path("a.zip"));
    ASSERT_EQ(left.names(), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(left.entries[0].data, "text of b.txt");
    EXPECT_EQ(toolsRefusal(path("a.zip")), "");
}
