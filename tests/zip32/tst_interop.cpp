// Archives written by the engine, checked by the outside tools: unzip -t, 7zz t and the unzip -Z listing.
#include "ZipTestSupport.h"

#include <zip.h>

#include <filesystem>
#include <sstream>

using namespace zt;

namespace {

struct Listed {
    std::string name;
    uint64_t size = 0;
    std::string method;
    std::string time;
};

// Lines of `unzip -Z -T`: permissions, version, system, size, type, method, yyyymmdd.hhmmss, name.
std::vector<Listed> zipinfoListing(const std::string &archive) {
    const ToolRun run = runTool({"unzip", "-Z", "-T", archive});
    std::vector<Listed> rows;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || (line[0] != '-' && line[0] != 'd'))
            continue;
        std::istringstream fields(line);
        std::string perms, version, system, type;
        Listed row;
        fields >> perms >> version >> system >> row.size >> type >> row.method >> row.time;
        std::getline(fields >> std::ws, row.name);
        rows.push_back(row);
    }
    return rows;
}

std::string localStamp(time_t when) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d.%H%M%S", std::localtime(&when));
    return buf;
}

class Interop : public ZipTest {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        for (const char *tool : {"unzip", "7zz"}) {
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    void expectToolsAccept(const std::string &archive) {
        const ToolRun unzip = runTool({"unzip", "-tqq", archive});
        EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
        const ToolRun sevenZip = runTool({"7zz", "t", archive});
        EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
        EXPECT_NE(sevenZip.output.find("Everything is Ok"), std::string::npos) << sevenZip.output;
    }
};

} // namespace

TEST_F(Interop, ToolsReadNamesSizesAndTimes) {
    struct File {
        std::string stored;
        std::string content;
        char level;
        const char *method;
    };
    const std::vector<File> files = {
        {"docs/Grüße/naïve.txt", sampleText(30000, 2), 0, "defN"},
        {"docs/raw.bin", sampleText(10000, 3), '0', "stor"},
        {"empty.txt", "", 0, "stor"},
        {"pictures/photo.png", sampleText(4000, 4), 0, "stor"},
        {"日本語.txt", sampleText(500, 5), '9', "defX"},
    };
    time_t when = 1500000000;
    for (const File &f : files) {
        const std::string source = path("src/" + f.stored);
        writeFile(source, f.content);
        setMtime(source, when += 3600);
        ASSERT_EQ(runEngine({path("a.zip"), {source}, false, path("src").c_str(), f.level}).code, 0)
            << f.stored;
    }

    expectToolsAccept(path("a.zip"));
    const std::vector<Listed> rows = zipinfoListing(path("a.zip"));
    ASSERT_EQ(rows.size(), files.size());
    when = 1500000000;
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(rows[i].name, files[i].stored);
        EXPECT_EQ(rows[i].size, files[i].content.size()) << files[i].stored;
        EXPECT_EQ(rows[i].method, files[i].method) << files[i].stored;
        EXPECT_EQ(rows[i].time, localStamp(when += 3600)) << files[i].stored;
    }
}

// An archive made by the classic zip tool, with its own extra fields, keeps its other entries intact when
// one of them is replaced and one is added.
TEST_F(Interop, UpdatesArchiveOfTheClassicTool) {
    if (!haveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    writeFile(path("src/a.txt"), sampleText(3000, 1));
    writeFile(path("src/sub/b.txt"), sampleText(3000, 2));
    ASSERT_EQ(runTool({"zip", "-q", "-r", path("a.zip"), "."}, path("src")).exitCode, 0);

    writeFile(path("src/a.txt"), "replaced");
    writeFile(path("src/c.txt"), "added");
    ASSERT_EQ(runEngine({path("a.zip"), {path("src/a.txt")}, false, path("src").c_str()}).code, 0);
    ASSERT_EQ(runEngine({path("a.zip"), {path("src/c.txt")}, false, path("src").c_str()}).code, 0);

    expectToolsAccept(path("a.zip"));
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    std::map<std::string, std::string> content;
    for (const Entry &e : listing.entries)
        content[e.name] = e.data;
    EXPECT_EQ(content["a.txt"], "replaced");
    EXPECT_EQ(content["sub/b.txt"], sampleText(3000, 2));
    EXPECT_EQ(content["c.txt"], "added");
    EXPECT_EQ(content.count("sub/"), 1u);
    EXPECT_EQ(listing.entries.size(), 4u);
}

// More entries than the classic end record can count: the archive needs the Zip64 end records.
TEST_F(Interop, Zip64ForManyEntries) {
    const int existing = 65535;
    {
        zip_t *za = zip_open(path("many.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        ASSERT_NE(za, nullptr);
        for (int i = 0; i < existing; ++i) {
            zip_source_t *s = zip_source_buffer(za, "x", 1, 0);
            const zip_int64_t index = zip_file_add(za, ("e" + std::to_string(i)).c_str(), s, 0);
            ASSERT_GE(index, 0);
            zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        ASSERT_EQ(zip_close(za), 0);
    }
    writeFile(path("last.txt"), "the one more");
    ASSERT_EQ(runEngine({path("many.zip"), {path("last.txt")}}).code, 0);

    const std::string bytes = readFile(path("many.zip"));
    EXPECT_NE(bytes.find(std::string("PK\6\6", 4), bytes.size() - 200), std::string::npos);
    const Listing listing = readArchive(path("many.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), size_t(existing + 1));
    EXPECT_EQ(listing.entries.back().name, "last.txt");
    EXPECT_EQ(listing.entries.back().data, "the one more");
    expectToolsAccept(path("many.zip"));
}

// Entries added in place behind more than 4 GiB of archive need Zip64 offsets in their directory records.
// Slow and large (4 GiB written to disk), so it runs only on request, as the test below.
TEST_F(Interop, DISABLED_Zip64OffsetsForEntriesAddedInPlace) {
    writeFile(path("large.bin"), "");
    std::filesystem::resize_file(path("large.bin"), 4300000000ull);
    ASSERT_EQ(runEngine({path("big.zip"), {path("large.bin")}, true, nullptr, '0'}).code, 0);
    writeFile(path("after.txt"), "behind the large entry");
    ASSERT_EQ(runEngine({path("big.zip"), {path("after.txt")}}).code, 0);
    writeFile(path("last.txt"), "and one more");
    ASSERT_EQ(runEngine({path("big.zip"), {path("last.txt")}}).code, 0);
    std::filesystem::remove(path("large.bin"));

    const std::vector<Listed> rows = zipinfoListing(path("big.zip"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "after.txt");
    EXPECT_EQ(rows[2].name, "last.txt");
    const ToolRun extracted = runTool({"unzip", "-p", path("big.zip"), "last.txt"});
    EXPECT_EQ(extracted.output, "and one more");
    expectToolsAccept(path("big.zip"));
}

// A file above 4 GiB needs Zip64 sizes. Slow (about a minute: the tools inflate all of it), so it runs
// only on request: tst_zip32 --gtest_also_run_disabled_tests --gtest_filter=Interop.DISABLED_*
TEST_F(Interop, DISABLED_Zip64ForLargeFile) {
    const uint64_t size = 4300000000ull;
    writeFile(path("large.bin"), "");
    std::filesystem::resize_file(path("large.bin"), size); // sparse, so it costs no disk
    ASSERT_EQ(runEngine({path("large.zip"), {path("large.bin")}, true, nullptr, '1'}).code, 0);

    const std::vector<Listed> rows = zipinfoListing(path("large.zip"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, size);
    expectToolsAccept(path("large.zip"));
}

// ---- large files, deflated in blocks on several cores ----

struct LargeCase {
    const char *label;
    char level;
    size_t size; // past the size from which blocks are deflated apart; some end inside a block
};

void PrintTo(const LargeCase &c, std::ostream *os) {
    *os << c.label;
}

class LargeFile : public Interop, public ::testing::WithParamInterface<LargeCase> {};

// The blocks joined are one deflate stream every reader takes, with the file's bytes and CRC, and
// hardly larger than the classic tool's one stream at the same level.
TEST_P(LargeFile, IsOneStreamEveryToolReads) {
    const LargeCase &c = GetParam();
    if (!haveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    const std::string text = sampleText(c.size, 3);
    writeFile(path("big.txt"), text);
    ASSERT_EQ(runEngine({path("a.zip"), {path("big.txt")}, true, nullptr, c.level}).code, 0);

    EXPECT_EQ(toolsRefusal(path("a.zip")), "");
    const std::string python = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "sys.exit(0 if z.testzip() is None else 1)\n";
    EXPECT_EQ(runTool({"python3", "-c", python, path("a.zip")}).exitCode, 0);
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].method, ZIP_CM_DEFLATE);
    EXPECT_TRUE(listing.entries[0].data == text);

    const std::string level = std::string("-") + (c.level ? c.level : '6');
    ASSERT_EQ(runTool({"zip", "-q", level, path("z.zip"), "big.txt"}, dir()).exitCode, 0);
    const auto ours = std::filesystem::file_size(path("a.zip"));
    const auto classic = std::filesystem::file_size(path("z.zip"));
    EXPECT_LE(double(ours), 1.01 * double(classic)) << ours << " against " << classic;
}

INSTANTIATE_TEST_SUITE_P(Compression, LargeFile,
                         ::testing::Values(LargeCase{"Default", 0, (8u << 20)},
                                           LargeCase{"Fastest", '1', (20u << 20) + 12345},
                                           LargeCase{"Best", '9', (9u << 20) + 1}),
                         [](const auto &info) { return std::string(info.param.label); });
