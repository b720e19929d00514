// Runs of adds (ZpBeginRun .. ZpEndRun): what a run defers until its end, what it keeps when one of its
// adds fails or is stopped, how it lets a waiting reader in, and which calls leave the library.
// Kills and power cuts during a run are in tst_crash.cpp.
#include "ZipTestSupport.h"

#include <cmath>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <thread>

using namespace zt;

namespace {

class Run : public ZipTest {
protected:
    std::string archive() const { return path("run.zip"); }

    // Files f0.txt .. f<n-1>.txt, different content each.
    std::vector<std::string> makeFiles(int n) {
        std::vector<std::string> files;
        for (int i = 0; i < n; ++i) {
            files.push_back(path("f" + std::to_string(i) + ".txt"));
            writeFile(files.back(), sampleText(size_t(300 + 500 * i), unsigned(i + 7)));
        }
        return files;
    }

    static std::vector<std::string> baseNames(const std::vector<std::string> &files) {
        std::vector<std::string> names;
        for (const std::string &f : files)
            names.push_back(std::filesystem::path(f).filename().string());
        return names;
    }

    // Every entry is the file of its name, byte for byte.
    void expectContent(const Listing &listing) {
        for (const Entry &e : listing.entries)
            EXPECT_EQ(e.data, readFile(path(e.name))) << e.name;
    }
};

// The library's interface is the Zp calls and nothing else.
TEST_F(Run, ExportsOnlyTheZpCalls) {
    if (!haveTool("nm"))
        GTEST_SKIP() << "nm is not installed";
    const ToolRun nm = runTool({"nm", "-D", "--defined-only", KZ_ZIP32_LIBRARY}, dir());
    ASSERT_EQ(nm.exitCode, 0) << nm.output;
    std::set<std::string> code;
    std::istringstream lines(nm.output);
    for (std::string address, type, name; lines >> address >> type >> name;) {
        if (type == "T")
            code.insert(name);
    }
    EXPECT_EQ(code, (std::set<std::string>{"ZpArchive", "ZpBeginRun", "ZpEndRun", "ZpInit", "ZpSetOptions"}));
}

// Inside a run the adds in place share a journal, which only the run's end retires: until then a crash
// would go back to the archive of the last flush. After the end everything is there and nothing is left.
TEST_F(Run, EndMakesTheRunDurable) {
    const std::vector<std::string> files = makeFiles(5);
    ASSERT_EQ(ZpBeginRun(archive().c_str()), 0);
    std::vector<std::string> printed;
    for (const std::string &f : files) {
        const EngineResult r = runEngine({archive(), {f}});
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.printed.size(), 1u);
        printed.push_back(r.printed[0]);
    }
    // The first add made the archive (durably, by a rename); the later ones wrote in place.
    EXPECT_TRUE(std::filesystem::exists(journalOf(archive())));
    ASSERT_EQ(ZpEndRun(), 0);
    EXPECT_FALSE(std::filesystem::exists(journalOf(archive())));
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
    const Listing listing = readArchive(archive());
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.names(), baseNames(files));
    expectContent(listing);
    EXPECT_EQ(toolsRefusal(archive()), "");
    // Each add's line tells what it stored, as the archive says.
    std::vector<std::string> expected;
    for (const Entry &e : listing.entries) {
        const long percent = std::lround(100.0 - 100.0 * double(e.compressedSize) / double(e.size));
        expected.push_back("  adding: " + e.name + " (deflated " + std::to_string(percent) + "%)\n");
    }
    EXPECT_EQ(printed, expected);
    // A second end has nothing to do.
    EXPECT_EQ(ZpEndRun(), 0);
}

// An add that fails or is stopped in the middle of a run takes back its own change only, and a
// replacement (which rewrites the archive) keeps what the run added before it.
TEST_F(Run, FailedStoppedAndReplacingAddsKeepTheRunsEarlierFiles) {
    const std::vector<std::string> files = makeFiles(3);
    writeFile(path("big.txt"), sampleText(48 << 20, 3));
    ASSERT_EQ(ZpBeginRun(archive().c_str()), 0);
    ASSERT_EQ(runEngine({archive(), {files[0]}}).code, 0);
    ASSERT_EQ(runEngine({archive(), {files[1]}}).code, 0);
    EXPECT_EQ(runEngine({archive(), {path("missing.txt")}}).code, 18);

    EngineCall stopped{archive(), {path("big.txt")}};
    stopped.onHeartbeat = [](const ZPPROGRESS &p) { return p.name != nullptr && p.bytesRead > 0 ? 1 : 0; };
    EXPECT_EQ(runEngine(stopped).code, 9);

    writeFile(files[0], "replaced within the run");
    ASSERT_EQ(runEngine({archive(), {files[0]}}).code, 0);
    ASSERT_EQ(runEngine({archive(), {files[2]}}).code, 0);
    ASSERT_EQ(ZpEndRun(), 0);

    const Listing listing = readArchive(archive());
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.names(), baseNames(files));
    expectContent(listing);
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

// A reader that waits for the archive during a run gets it at the run's next add, and finds the run's
// earlier files on disk and no journal to undo them.
TEST_F(Run, WaitingReaderGetsTheArchiveAtAFlushPoint) {
    const std::vector<std::string> files = makeFiles(3);
    ASSERT_EQ(ZpBeginRun(archive().c_str()), 0);
    ASSERT_EQ(runEngine({archive(), {files[0]}}).code, 0);
    ASSERT_EQ(runEngine({archive(), {files[1]}}).code, 0);
    ASSERT_TRUE(std::filesystem::exists(journalOf(archive())));

    // The run holds the lock between its adds, so the reader waits until the next one.
    auto reader = std::async(std::launch::async, [this] { return listWithEngine(archive()); });
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_EQ(runEngine({archive(), {files[2]}}).code, 0);
    const UnzipListing listed = reader.get();
    ASSERT_EQ(listed.code, 0) << listed.printed;
    EXPECT_EQ(listed.names, baseNames({files[0], files[1]}));
    ASSERT_EQ(ZpEndRun(), 0);
    EXPECT_EQ(readArchive(archive()).names(), baseNames(files));
}

// Runs nest for their own archive; one for another archive is refused while a run is open, and adds
// to another archive keep the single add's promise.
TEST_F(Run, NestingAndOtherArchives) {
    const std::vector<std::string> files = makeFiles(3);
    ASSERT_EQ(ZpBeginRun(archive().c_str()), 0);
    ASSERT_EQ(ZpBeginRun(archive().c_str()), 0);
    EXPECT_EQ(ZpBeginRun(path("other.zip").c_str()), 15);
    ASSERT_EQ(runEngine({archive(), {files[0]}}).code, 0);
    ASSERT_EQ(runEngine({archive(), {files[1]}}).code, 0);
    ASSERT_EQ(runEngine({path("other.zip"), {files[0]}}).code, 0);
    ASSERT_EQ(runEngine({path("other.zip"), {files[1]}}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(journalOf(path("other.zip"))));
    ASSERT_EQ(ZpEndRun(), 0);
    // The inner end did not finish the run.
    EXPECT_TRUE(std::filesystem::exists(journalOf(archive())));
    ASSERT_EQ(ZpEndRun(), 0);
    EXPECT_FALSE(std::filesystem::exists(journalOf(archive())));
    EXPECT_EQ(readArchive(archive()).names(), baseNames({files[0], files[1]}));
    EXPECT_EQ(ZpBeginRun(nullptr), 13);
}

// A small file is deflated once, when it is opened, and that output is written later: a file changed in
// between fails the add as a file changed while it is read does, and the archive stays as it was.
TEST_F(Run, SmallFileChangedAfterItsTrialFailsTheAdd) {
    writeFile(path("tree/a-big.txt"), sampleText(16 << 20, 5));
    writeFile(path("tree/b-small.txt"), sampleText(4000, 6));
    EngineCall call{archive(), {path("tree")}};
    call.recurse = true;
    bool changed = false;
    call.onHeartbeat = [&](const ZPPROGRESS &p) {
        if (!changed && p.name != nullptr && std::string(p.name) == "tree/a-big.txt" && p.bytesRead > 0) {
            writeFile(path("tree/b-small.txt"), "changed meanwhile");
            changed = true;
        }
        return 0;
    };
    const EngineResult r = runEngine(call);
    ASSERT_TRUE(changed);
    EXPECT_EQ(r.code, 18);
    ASSERT_FALSE(r.printed.empty());
    EXPECT_NE(r.printed.back().find("b-small.txt"), std::string::npos) << r.printed.back();
    EXPECT_FALSE(std::filesystem::exists(archive()));
}

} // namespace
