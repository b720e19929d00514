// Shared helpers of the zip engine tests: scratch folders, the engine called as the program calls it,
// archives read back with libzip, and outside tools run without a shell.
#ifndef KAZMO_ZIPTESTSUPPORT_H
#define KAZMO_ZIPTESTSUPPORT_H

#include "tests/common/Files.h"
#include "zip32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zt {

using kztest::readFile;
using kztest::writeFile;
// Text that deflates well, different for each seed.
std::string sampleText(size_t bytes, unsigned seed = 1);
// Sets the modification time (seconds since the epoch).
void setMtime(const std::string &path, time_t when);
// The names in `folder` that start with `prefix`.
std::vector<std::string> filesIn(const std::string &folder, const std::string &prefix = "");

// What the engine was called with and what it printed.
struct EngineCall {
    std::string archive;
    std::vector<std::string> files;
    bool junkDirs = true;
    const char *rootDir = nullptr;
    char level = 0;
    bool withHooks = true;
    // Called on each print with no text (the engine keeping the caller's window alive).
    std::function<void()> onEmptyPrint = {};
    bool recurse = false;
    // When set, also called on each print with no text, with the progress record the engine filled; its
    // answer is the print hook's (non-zero asks the engine to stop).
    std::function<int(const ZPPROGRESS &)> onHeartbeat = {};
    // How the archive's names without the UTF-8 flag read; null automatic.
    const char *nameEncoding = nullptr;
    // The files are entry names to delete (the engine's delete flag).
    bool deleteEntries = false;
};

struct EngineResult {
    int code = -1;
    std::vector<std::string> printed; // one element per print call, empty calls left out
    int emptyPrints = 0;
};

// ZpInit, ZpSetOptions and ZpArchive in a row, as the program makes them for each file.
EngineResult runEngine(const EngineCall &call);

// What the unzip engine's listing gave: its result, the names listed and what it printed.
struct UnzipListing {
    int code = -1;
    std::vector<std::string> names;
    std::string printed;
};
UnzipListing listWithEngine(const std::string &archive);
// Extracts every entry into `folder` with the unzip engine (folders kept, existing files replaced).
int extractWithEngine(const std::string &archive, const std::string &folder, std::string *printed = nullptr);

// The journal an add in place keeps beside `archive` (under its usual name, and under the name earlier
// versions gave it), and the hidden files in a folder.
std::string journalOf(const std::string &archive);
std::string legacyJournalOf(const std::string &archive);
std::vector<std::string> hiddenFiles(const std::string &folder);

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string previous_;
    bool had_ = false;
};

// One entry as libzip reads it back.
struct Entry {
    std::string name;
    std::string data;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    int32_t method = 0;
    time_t mtime = 0;
    uint8_t opsys = 0;
    uint32_t attributes = 0;
    bool hasUnixTime = false;
    uint32_t unixTime = 0;
};

// The entries in order; `ok` is false when libzip cannot open or read the archive completely (the CRC of
// each entry is checked while reading). `strict` also has libzip compare each local header with the
// central directory, which some writers' archives (bsdtar's) never pass.
struct Listing {
    bool ok = false;
    std::vector<Entry> entries;
    std::vector<std::string> names() const;
};
Listing readArchive(const std::string &path, bool strict = true);

// Where the central directory lies, from the end records (Zip64 ones included); offset 0 when none is
// found.
struct DirectoryPlace {
    uint64_t offset = 0;
    uint64_t size = 0;
};
DirectoryPlace centralDirectory(const std::string &archiveBytes);

// The general-purpose flags of each entry, straight from the central directory.
std::map<std::string, uint16_t> centralFlags(const std::string &path);

using kztest::runTool;
using kztest::ToolRun;
bool haveTool(const std::string &name);
// unzip -t, 7zz t and bsdtar -tf on the archive; empty when all three accept it (tools not installed
// are left out), else what the first to refuse it said.
std::string toolsRefusal(const std::string &archive);

// Changes the current directory for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string &dir);
    ~ScopedCwd();

private:
    std::string previous_;
};

// Another local user, for the tests of archives in shared folders: ids with no account, reached by running
// this test program again through setpriv, copied with the engines into a folder that user can reach.
struct AsUser {
    int code = -1;                  // the engine's result, or -1 when the program could not be run
    std::vector<std::string> names; // what a listing listed
    std::string stderrText;
};
constexpr unsigned kVictimId = 61001;
constexpr unsigned kOtherId = 61002;
// Why another user cannot be played here (empty when one can: root, with setpriv installed).
std::string otherUsersUnavailable();
// Runs one engine call as user `id`: {"list", ARCHIVE}, {"add", ARCHIVE, FILE} or {"extract", ARCHIVE,
// FOLDER}. `programFolder` (made by copyProgramFor) holds the test program and the engines.
AsUser runAsUser(unsigned id, const std::vector<std::string> &call, const std::string &programFolder);
// Copies this test program and the engines into `folder`, readable by everyone.
bool copyProgramFor(const std::string &folder);
// main's side of runAsUser: the call given after "--act"; prints what the parent reads.
int actAsUser(int argc, char **argv);

// A fresh folder for each test, below the isolated TMPDIR.
class ZipTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

} // namespace zt

#endif
