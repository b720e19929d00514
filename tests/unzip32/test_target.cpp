// The target question: where an entry would be written and whether something is there, answered by the
// rule and the walk that extraction itself uses, also far below PATH_MAX.
#include "Harness.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kztest;

namespace {

// 20 folders of 250 bytes: the path below the extraction folder alone is past PATH_MAX.
std::string deepName(const std::string &leaf) {
    // 249 letters stay within the 255 bytes Linux allows one name, so only the whole is too long:
    // 20 * 250 = 5000 bytes against a PATH_MAX of 4096.
    std::string name;
    for (int i = 0; i < 20; ++i)
        name += std::string(249, char('a' + i)) + "/";
    return name + leaf;
}

// Writes a file at a relative path of any length, one folder at a time: a path past PATH_MAX cannot be
// handed to the system whole.
void writeDeep(const fs::path &root, const std::string &relative, const std::string &content) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    size_t start = 0;
    // Each round enters one folder and moves start behind its slash, so the leaf is left over at
    // the end: "sub/a.txt" enters "sub", then start is 4 and "a.txt" remains.
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = relative.substr(start, slash - start);
        // The result is not looked at, because the folder may exist from an earlier extraction;
        // any real failure shows when it is opened next.
        mkdirat(fd, part.c_str(), 0755);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The parent is closed before the check, so a failed check leaves no descriptor open and a
        // walk of any depth holds just one folder between rounds.
        close(fd);
        ASSERT_GE(next, 0) << part;
        fd = next;
    }
    const int file =
        openat(fd, relative.substr(start).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, content.data(), content.size()), ssize_t(content.size()));
    close(file);
}

// The content of a file at a relative path of any length, or "<missing>".
std::string readDeep(const fs::path &root, const std::string &relative) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    // A folder that cannot be opened makes fd negative, which ends the walk and comes out as
    // "<missing>".
    for (size_t slash; fd >= 0 && (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
        const int next =
            openat(fd, relative.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    const int file = fd >= 0 ? openat(fd, relative.substr(start).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0)
        close(fd);
    if (file < 0)
        return "<missing>";
    // A single read of up to 4096 bytes is enough for the few letters these tests store.
    std::string content(4096, '\0');
    const ssize_t n = read(file, content.data(), content.size());
    close(file);
    // A failed read returns -1; without the lower bound of 0 the cast would turn it into an
    // enormous size.
    content.resize(size_t(std::max<ssize_t>(n, 0)));
    return content;
}

struct Answer {
    int code = -1;
    std::string path;
};

// Puts the question with only the options that matter here; the others are zero from the empty
// braces. The path comes back cut to the reported length.
Answer askTarget(const fs::path &out, const std::string &name, bool honourDirs = true, bool spaces = false) {
    std::string dir = out.string();
    DCL dcl{};
    dcl.ndflag = honourDirs;
    dcl.SpaceToUnderscore = spaces;
    dcl.lpszExtractDir = dir.data();
    unsigned long length = 0;
    // Room for the whole name and the ending zero, so that no case here gets a shortened path.
    std::string path(name.size() + 8, '\0');
    Answer a;
    a.code = UzpTargetOf(&dcl, name.c_str(), path.data(), path.size(), &length);
    // length starts at 0, so an answer without a path becomes an empty string and not a row of
    // zero bytes.
    path.resize(length);
    a.path = path;
    return a;
}

void nothing(const fs::path &) {}
// Also serves the case without folders: the file is at sub/a.txt, so a plain a.txt is still free.
void fileThere(const fs::path &out) {
    fs::create_directories(out / "sub");
    writeFile(out / "sub/a.txt", "old");
}
void folderThere(const fs::path &out) {
    fs::create_directories(out / "sub/a.txt");
}
// Nothing is found by following this link, yet the name is in use and must count as taken.
void danglingLinkThere(const fs::path &out) {
    fs::create_directories(out / "sub");
    fs::create_symlink("nowhere", out / "sub/a.txt");
}
// The file is there, but only through a linked folder, which extraction never enters.
void fileBehindLinkedFolder(const fs::path &out) {
    fs::create_directories(out / "elsewhere");
    writeFile(out / "elsewhere/a.txt", "old");
    // A relative target counts from the folder that holds the link, so this one leads to
    // out/elsewhere.
    fs::create_directory_symlink("elsewhere", out / "sub");
}
void flatFileThere(const fs::path &out) {
    fs::create_directories(out);
    writeFile(out / "a.txt", "old");
}
void deepFileThere(const fs::path &out) {
    fs::create_directories(out);
    writeDeep(out, deepName("a.txt"), "old");
}

} // namespace

// One name, the state of the folder and the answer expected. With honourDirs false the folders are
// dropped from the name, with spaces true blanks become underscores.
struct TargetQueryCase {
    const char *name;
    std::string entry;
    void (*setup)(const fs::path &out);
    bool honourDirs;
    bool spaces;
    int code;
    std::string path;
    friend void PrintTo(const TargetQueryCase &c, std::ostream *os) { *os << c.name; }
};

class TargetQuery : public ::testing::TestWithParam<TargetQueryCase> {};

TEST_P(TargetQuery, AnswersAsExtractionWouldFindIt) {
    const TargetQueryCase &c = GetParam();
    TempDir dir;
    const fs::path out = dir / "out";
    c.setup(out);
    const Answer a = askTarget(out, c.entry, c.honourDirs, c.spaces);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.path, c.path);
}

// UZ_TARGET_NONE covers two things here: a name that climbs out, with no path, and a folder entry,
// which keeps its path "sub/" unless folders are dropped and nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Names, TargetQuery,
    ::testing::Values(
        TargetQueryCase{"nothingThere", "sub/a.txt", nothing, true, false, UZ_TARGET_NEW, "sub/a.txt"},
        TargetQueryCase{"fileThere", "sub/a.txt", fileThere, true, false, UZ_TARGET_TAKEN, "sub/a.txt"},
        TargetQueryCase{"folderThere", "sub/a.txt", folderThere, true, false, UZ_TARGET_TAKEN, "sub/a.txt"},
        TargetQueryCase{"danglingLinkThere", "sub/a.txt", danglingLinkThere, true, false, UZ_TARGET_TAKEN,
                        "sub/a.txt"},
        TargetQueryCase{"fileBehindLinkedFolder", "sub/a.txt", fileBehindLinkedFolder, true, false,
                        UZ_TARGET_NEW, "sub/a.txt"},
        TargetQueryCase{"foldersJunked", "sub/a.txt", flatFileThere, false, false, UZ_TARGET_TAKEN, "a.txt"},
        TargetQueryCase{"foldersJunkedNothingThere", "sub/a.txt", fileThere, false, false, UZ_TARGET_NEW,
                        "a.txt"},
        TargetQueryCase{"confinedName", "/sub\\a.txt", fileThere, true, false, UZ_TARGET_TAKEN, "sub/a.txt"},
        TargetQueryCase{"dotParts", "./sub//./a.txt", fileThere, true, false, UZ_TARGET_TAKEN, "sub/a.txt"},
        TargetQueryCase{"blanksToUnderscores", "my sub/a b.txt", nothing, true, true, UZ_TARGET_NEW,
                        "my_sub/a_b.txt"},
        TargetQueryCase{"climbsOut", "sub/../../a.txt", fileThere, true, false, UZ_TARGET_NONE, ""},
        TargetQueryCase{"folderEntry", "sub/", fileThere, true, false, UZ_TARGET_NONE, "sub/"},
        TargetQueryCase{"folderEntryJunked", "sub/", fileThere, false, false, UZ_TARGET_NONE, ""},
        TargetQueryCase{"deepFileThere", deepName("a.txt"), deepFileThere, true, false, UZ_TARGET_TAKEN,
                        deepName("a.txt")},
        TargetQueryCase{"deepNothingThere", deepName("b.txt"), deepFileThere, true, false, UZ_TARGET_NEW,
                        deepName("b.txt")},
        TargetQueryCase{"noExtractionFolderYet", "a.txt", nothing, true, false, UZ_TARGET_NEW, "a.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

// A path longer than the caller's buffer is cut there, and its full length still comes back.
TEST(TargetQuery, CutsThePathToTheBuffer) {
    TempDir dir;
    std::string extractDir = dir.path().string();
    DCL dcl{};
    dcl.ndflag = 1;
    dcl.lpszExtractDir = extractDir.data();
    char path[8];
    // Filled with letters, so the comparison below would show it if the cut path came back without
    // its ending zero.
    std::memset(path, 'x', sizeof path);
    unsigned long length = 0;
    EXPECT_EQ(UzpTargetOf(&dcl, "folder/file.txt", path, sizeof path, &length), UZ_TARGET_NEW);
    // Eight bytes hold seven characters and the ending zero, and "folder/" is just seven. The
    // length is that of the full path, 7 + 8 = 15.
    EXPECT_EQ(std::string(path), "folder/");
    EXPECT_EQ(length, 15u);
    // Without a buffer the code still comes back, so a caller may ask only whether the target is
    // taken.
    EXPECT_EQ(UzpTargetOf(&dcl, "folder/file.txt", nullptr, 0, &length), UZ_TARGET_NEW);
    EXPECT_EQ(UzpTargetOf(nullptr, "file.txt", path, sizeof path, &length), UZ_TARGET_NONE);
}

// Below PATH_MAX and past it, the answer is what extraction then does: a file there is asked about and
// kept unless the answer is yes; the names the question and the replace hook give are the same.
TEST(TargetQuery, AgreesWithExtractionPastPathMax) {
    TempDir dir;
    const std::string name = deepName("a.txt");
    // Guards the test's point: with a shorter name it would pass without ever going past the
    // limit.
    ASSERT_GT(name.size(), size_t(PATH_MAX));
    ASSERT_EQ(runPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                        "    z.writestr(sys.argv[2], 'new')\n",
                        {(dir / "t.zip").string(), name}),
              0);
    const fs::path out = dir / "out";
    EXPECT_EQ(askTarget(out, name).code, UZ_TARGET_NEW);
    // Asking is switched on but no answer is supplied, as a free target must raise no question.
    Outcome first =
        callEngine({.archive = dir / "t.zip", .extractDir = out, .overwrite = false, .prompt = true});
    ASSERT_EQ(first.code, 0) << first.printed;
    EXPECT_TRUE(first.replaceAsked.empty());
    EXPECT_EQ(readDeep(out, name), "new");

    // The first run left "new" there, the same as the archive holds, so other content is needed to
    // tell a kept file from a replaced one.
    writeDeep(out, name, "old");
    const Answer a = askTarget(out, name);
    EXPECT_EQ(a.code, UZ_TARGET_TAKEN);
    const Outcome kept = callEngine({.archive = dir / "t.zip",
                                     .extractDir = out,
                                     .overwrite = false,
                                     .prompt = true,
                                     .replaceAnswers = {IDM_REPLACE_NO}});
    // Declining a replacement is no failure, so the code stays 0.
    EXPECT_EQ(kept.code, 0) << kept.printed;
    // A fatal check, since the next line reads the first element.
    ASSERT_EQ(kept.replaceAsked.size(), 1u);
    EXPECT_EQ(kept.replaceAsked[0], a.path);
    EXPECT_EQ(readDeep(out, name), "old");
}
