// Archives written by other tools list and extract correctly.
#include "Harness.h"

#include <set>

using namespace kztest;

namespace {

// Pairs of path and contents. The paths are relative, use '/' and are UTF-8, so the same string
// serves as the file's place on disk and as the name expected in the listing.
struct Tree {
    std::vector<std::pair<std::string, std::string>> files;
};

// Contents are computed, not random, so each run packs the same bytes. The set covers a nested
// folder, names outside ASCII, an empty file, long text and bytes that hardly compress.
Tree sampleTree() {
    std::string big;
    // About 395 KB. The numbers run 0, 7919, 5831 and so on, and repeat after 10007 lines, roughly
    // 99 KB, which is further back than Deflate's 32 KB window reaches.
    for (int i = 0; i < 40000; ++i)
        big += "line " + std::to_string(i * 7919 % 10007) + "\n";
    std::string binary;
    // The unsigned product wraps modulo 2^32 and its top byte is kept: 0, 158, 60 for the first
    // three. Zero bytes occur, so the contents must be handled by length. 70000 bytes also exceed
    // the 65535 that one stored Deflate block can hold.
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 2654435761u) >> 24);
    return {{{"docs/readme.txt", "read me\n"},
             {"docs/sub/big.txt", big},
             {"Grüße/ñame €.txt", "utf-8 names"},
             {"empty.txt", ""},
             {"noise.bin", binary}}};
}

void writeTree(const Tree &tree, const fs::path &root) {
    for (const auto &[name, content] : tree.files) {
        // For a file at the top level the parent is the root itself, so this creates the root too.
        fs::create_directories((root / name).parent_path());
        writeFile(root / name, content);
    }
}

} // namespace

struct ToolCase {
    const char *name;
    std::vector<std::string> argv; // run in the source folder; "{}" is the archive
    friend void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }
};

class Interop : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Interop, ListsAndExtractsEveryFile) {
    const ToolCase &c = GetParam();
    TempDir dir;
    const Tree tree = sampleTree();
    writeTree(tree, dir / "src");
    // The archive is placed beside the source folder, not in it, so a tool that packs "." doesn't
    // pick up its own output.
    ASSERT_EQ(runTool(c.argv, dir / "t.zip", dir / "src"), 0) << c.name;

    const Outcome listed = callEngine({.archive = dir / "t.zip", .list = true});
    ASSERT_EQ(listed.code, 0) << listed.printed;
    std::set<std::string> names;
    for (const Listed &l : listed.listed) {
        // Folder entries are left out because tools differ here: the Python script writes files
        // only, while zip -r adds the folders. The set also makes the order of the entries
        // irrelevant.
        if (l.name.back() != '/')
            names.insert(l.name);
    }
    std::set<std::string> expected;
    for (const auto &file : tree.files)
        expected.insert(file.first);
    EXPECT_EQ(names, expected);

    const Outcome all = callEngine({.archive = dir / "t.zip", .extractDir = dir / "out"});
    ASSERT_EQ(all.code, 0) << all.printed;
    for (const auto &[name, content] : tree.files)
        EXPECT_TRUE(readFile(dir / "out" / name) == content) << name;

    // One entry per call, as the extract dialog asks for them.
    for (const auto &file : tree.files) {
        // The calls share one target folder, which works because the last path components in
        // sampleTree are all different. A new file there needs a distinct one too.
        const Outcome one = callEngine({.archive = dir / "t.zip",
                                        .extractDir = dir / "flat",
                                        .honourDirs = false,
                                        .names = {file.first}});
        EXPECT_EQ(one.code, 0) << file.first << ": " << one.printed;
        EXPECT_TRUE(readFile(dir / "flat" / fs::path(file.first).filename()) == file.second) << file.first;
    }
}

// With -c, argv[1] is the archive and argv[2] the key into the method table. os.walk yields paths
// such as "./docs/readme.txt"; ZipFile.write drops the leading "./", so the stored names match the
// tree.
const char *const kPythonZip = "import zipfile,sys,os\n"
                               "method={'deflate':zipfile.ZIP_DEFLATED,'store':zipfile.ZIP_STORED,"
                               "'bzip2':zipfile.ZIP_BZIP2}[sys.argv[2]]\n"
                               "with zipfile.ZipFile(sys.argv[1],'w',method) as z:\n"
                               "    for root,dirs,files in os.walk('.'):\n"
                               "        for f in files: z.write(os.path.join(root,f))\n";

// bsdtar picks the format from the .zip suffix because of -a. Its row names the top-level items
// one by one, so an addition to sampleTree must be repeated there.
INSTANTIATE_TEST_SUITE_P(
    Tools, Interop,
    ::testing::Values(ToolCase{"zip", {"zip", "-q", "-r", "{}", "."}},
                      ToolCase{"zipStore", {"zip", "-q", "-0", "-r", "{}", "."}},
                      ToolCase{"sevenZip", {"7zz", "a", "-bso0", "-tzip", "{}", "."}},
                      ToolCase{"sevenZipBzip2", {"7zz", "a", "-bso0", "-tzip", "-mm=BZip2", "{}", "."}},
                      ToolCase{"bsdtar",
                               {"bsdtar", "-a", "-cf", "{}", "docs", "Grüße", "empty.txt", "noise.bin"}},
                      ToolCase{"pythonDeflate", {"python3", "-c", kPythonZip, "{}", "deflate"}},
                      ToolCase{"pythonStore", {"python3", "-c", kPythonZip, "{}", "store"}},
                      ToolCase{"pythonBzip2", {"python3", "-c", kPythonZip, "{}", "bzip2"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct SelfExtractingCase {
    const char *name;
    std::vector<std::string> zip; // run in the source folder; "{}" is the archive
    bool adjust;                  // offsets adjusted afterwards with zip -A
    friend void PrintTo(const SelfExtractingCase &c, std::ostream *os) { *os << c.name; }
};

class SelfExtracting : public ::testing::TestWithParam<SelfExtractingCase> {};

// A program in front of the archive: with offsets that do not count it, the archive is read from where
// its directory really is, and one line says so.
TEST_P(SelfExtracting, ListsAndExtractsWithTheProgramInFront) {
    const SelfExtractingCase &c = GetParam();
    TempDir dir;
    const Tree tree = sampleTree();
    writeTree(tree, dir / "src");
    ASSERT_EQ(runTool(c.zip, dir / "plain.zip", dir / "src"), 0);
    // The script is 32 bytes long and the filler 5000, so the message must speak of 5032 extra
    // bytes. Neighbouring filler bytes differ by 7 modulo 251, so 'P' (80) is followed by 87 and
    // not by 'K' (75): the filler can't hold a ZIP signature.
    std::string program = "#!/bin/sh\necho unpacking\nexit 0\n";
    for (int i = 0; i < 5000; ++i)
        program += char(i * 7 % 251);
    const fs::path sfx = dir / "sfx.zip";
    // Every offset inside the archive is now too small by program.size(), as the archive's own
    // bytes are copied unchanged.
    writeFile(sfx, program + readFile(dir / "plain.zip"));
    if (c.adjust) {
        // zip -A rewrites the offsets to count the program, after which the file is an ordinary
        // archive and no message is expected.
        ASSERT_EQ(runTool({"zip", "-q", "-A", sfx.string()}).exitCode, 0);
    }

    const Outcome listed = callEngine({.archive = sfx, .list = true});
    ASSERT_EQ(listed.code, 0) << listed.printed;
    size_t files = 0;
    for (const Listed &l : listed.listed)
        files += l.name.back() != '/';
    EXPECT_EQ(files, tree.files.size());
    const Outcome all = callEngine({.archive = sfx, .extractDir = dir / "out"});
    ASSERT_EQ(all.code, 0) << all.printed;
    for (const auto &[name, content] : tree.files)
        EXPECT_TRUE(readFile(dir / "out" / name) == content) << name;
    // Listing and extraction each open the archive, so both have to report the shift, or both stay
    // silent.
    for (const Outcome *o : {&listed, &all}) {
        if (c.adjust) {
            EXPECT_TRUE(o->lines.empty()) << o->printed;
        } else {
            ASSERT_EQ(o->lines.size(), 1u) << o->printed;
            EXPECT_NE(o->lines[0].find(std::to_string(program.size()) + " extra bytes"), std::string::npos)
                << o->lines[0];
        }
    }
}

// The -fz row forces Zip64 records, whose locator holds one more absolute offset that the program
// in front makes wrong.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SelfExtracting,
    ::testing::Values(SelfExtractingCase{"offsetsNotAdjusted", {"zip", "-q", "-r", "{}", "."}, false},
                      SelfExtractingCase{"zip64NotAdjusted", {"zip", "-q", "-r", "-fz", "{}", "."}, false},
                      SelfExtractingCase{"offsetsAdjusted", {"zip", "-q", "-r", "{}", "."}, true}),
    [](const auto &info) { return std::string(info.param.name); });
