// Shared helpers of the zip engine tests: scratch folders, the engine called as the program calls it,
// archives read back with libzip, and outside tools run without a shell.
#ifndef KAZMO_ZIPTESTSUPPORT_H
#define KAZMO_ZIPTESTSUPPORT_H

#include "zip32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace zt {

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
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
};

struct EngineResult {
    int code = -1;
    std::vector<std::string> printed; // one element per print call, empty calls left out
    int yields = 0;                   // the empty calls, where the caller may run its window
};

// ZpInit, ZpSetOptions and ZpArchive in a row, as the program makes them for each file.
EngineResult runEngine(const EngineCall &call);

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
// each entry is checked while reading).
struct Listing {
    bool ok = false;
    std::vector<Entry> entries;
    std::vector<std::string> names() const;
};
Listing readArchive(const std::string &path);

// The general-purpose flags of each entry, straight from the central directory.
std::map<std::string, uint16_t> centralFlags(const std::string &path);

struct ToolRun {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};
// Runs a program found on PATH with these arguments, in `cwd` when given; exit code 127 when it cannot
// be started.
ToolRun runTool(const std::vector<std::string> &args, const std::string &cwd = "");
bool haveTool(const std::string &name);

// Changes the current directory for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string &dir);
    ~ScopedCwd();

private:
    std::string previous_;
};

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
