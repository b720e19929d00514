// Test helpers for the unzip engine: isolated folders, fixture archives, external tools, and one call of
// windll_unzip with scripted hooks.
#pragma once

#include "tests/common/Files.h"
#include "unzip32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kztest {

namespace fs = std::filesystem;

// A fresh folder below the isolated TMPDIR, removed (links not followed) at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs a tool in the folder cwd, each "{}" among its arguments standing for the archive; returns its
// exit status.
int runTool(std::vector<std::string> argv, const fs::path &archive, const fs::path &cwd);
// Writes a fixture archive of the given kind (see fixtures.py); fails the test when the script fails.
fs::path makeFixture(const TempDir &dir, const std::string &kind, const std::vector<std::string> &extra = {});
// Runs a Python snippet with sys.argv[1:] = args.
int runPython(const std::string &code, const std::vector<std::string> &args);

struct Listed {
    unsigned long ucsize = 0, csize = 0;
    unsigned ratio = 0, month = 0, day = 0, year = 0, hour = 0, minute = 0;
    char uppercase = 0;
    std::string name, method;
    unsigned long crc = 0;
    char encrypted = 0;
};

struct Request {
    fs::path archive;
    std::optional<fs::path> extractDir;
    bool list = false;
    bool honourDirs = true;
    bool overwrite = true;
    bool prompt = false;
    bool noCase = false;                // names matched without regard to case
    std::vector<std::string> names;     // include list; empty: every entry
    std::optional<int> includeCount;    // the count passed instead of names.size() (unset slots are null)
    std::vector<int> replaceAnswers;    // given in turn by the replace hook (then 100)
    std::vector<std::string> passwords; // given in turn by the password hook (then: none)
    bool withHooks = true;              // false: every hook null
};

struct Outcome {
    int code = -1;
    std::vector<Listed> listed;
    std::vector<std::string> lines; // what the print hook received, split at "\n"
    std::string printed;
    std::vector<std::string> replaceAsked;
    int passwordAsked = 0;
    USERFUNCTIONS totals{};

    bool printedContains(const std::string &text) const { return printed.find(text) != std::string::npos; }
};

Outcome callEngine(const Request &request);

} // namespace kztest
