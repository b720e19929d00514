/*
 * Runs the unzip engine in-process for the tests and records what it reports. callEngine turns a
 * Request into the engine's option structures, makes one windll_unzip call, and returns an Outcome
 * filled partly by the hooks and partly after the call. The hooks reach that Outcome and the
 * scripted answers through file-level pointers, so calls must not nest or run in parallel. main
 * points the home, XDG and temporary folders below one fresh root before any test runs, so each
 * TempDir lands there too.
 */
#include "Harness.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace kztest {

namespace {

Outcome *current = nullptr;
const Request *currentRequest = nullptr;
size_t replaceTurn = 0, passwordTurn = 0;

int printHook(char *text, unsigned long n) {
    current->printed.append(text, n);
    return 0;
}

int replaceHook(char *name) {
    current->replaceAsked.emplace_back(name);
    const auto &answers = currentRequest->replaceAnswers;
    // Answers are used up in order: with one scripted answer, a second question gets
    // IDM_REPLACE_NO.
    return replaceTurn < answers.size() ? answers[replaceTurn++] : IDM_REPLACE_NO;
}

int passwordHook(char *buf, int size, const char *, const char *) {
    ++current->passwordAsked;
    const auto &given = currentRequest->passwords;
    // The request was already counted above, so passwordAsked includes the one that finds no
    // password left.
    if (passwordTurn >= given.size())
        return 1;
    snprintf(buf, size_t(size), "%s", given[passwordTurn++].c_str());
    return 0;
}

void listHook(unsigned long ucsize, unsigned long csize, unsigned ratio, unsigned month, unsigned day,
              unsigned year, unsigned hour, unsigned minute, char uppercase, char *name, char *method,
              unsigned long crc, char encrypted) {
    current->listed.push_back(
        {ucsize, csize, ratio, month, day, year, hour, minute, uppercase, name, method, crc, encrypted});
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "unzip32-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

int runTool(std::vector<std::string> argv, const fs::path &archive, const fs::path &cwd) {
    for (std::string &a : argv) {
        // Only an argument that is exactly "{}" is replaced, not one that merely contains it.
        if (a == "{}")
            a = archive.string();
    }
    return runTool(argv, cwd).exitCode;
}

fs::path makeFixture(const TempDir &dir, const std::string &kind, const std::vector<std::string> &extra) {
    const fs::path out = dir / (kind + ".zip");
    std::vector<std::string> argv{"python3", KZ_FIXTURES_PY, kind, out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A failed expectation does not stop the test; the path is returned even so.
    EXPECT_EQ(runTool(argv).exitCode, 0) << "fixture " << kind;
    return out;
}

int runPython(const std::string &code, const std::vector<std::string> &args) {
    std::vector<std::string> argv{"python3", "-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv).exitCode;
}

Outcome callEngine(const Request &request) {
    Outcome outcome;
    current = &outcome;
    currentRequest = &request;
    replaceTurn = passwordTurn = 0;
    // The engine structures take mutable char pointers into these local strings, which must stay
    // alive and unchanged until windll_unzip returns.
    std::string archive = request.archive.string();
    std::string dir = request.extractDir ? request.extractDir->string() : std::string();
    DCL dcl{};
    dcl.PromptToOverwrite = request.prompt;
    dcl.nvflag = request.list;
    dcl.ndflag = request.honourDirs;
    dcl.noflag = request.overwrite;
    dcl.C_flag = request.noCase;
    dcl.lpszZipFN = archive.data();
    dcl.lpszExtractDir = request.extractDir ? dir.data() : nullptr;
    USERFUNCTIONS uf{};
    if (request.withHooks) {
        uf.print = printHook;
        uf.replace = replaceHook;
        uf.password = passwordHook;
        uf.SendApplicationMessage = listHook;
    }
    std::vector<std::string> names = request.names;
    // Room for at most 100 names. One name with an includeCount of 3 passes that name followed by
    // two null slots.
    std::vector<char *> slots(100, nullptr), none(100, nullptr);
    for (size_t i = 0; i < names.size(); ++i)
        slots[i] = names[i].data();
    outcome.code = windll_unzip(request.includeCount.value_or(int(names.size())), slots.data(), 0,
                                none.data(), &dcl, &uf);
    outcome.totals = uf;
    // A final newline adds no empty line: "a\nb\n" gives two lines, and no output gives none.
    std::stringstream lines(outcome.printed);
    for (std::string line; std::getline(lines, line);)
        outcome.lines.push_back(line);
    current = nullptr;
    return outcome;
}

} // namespace kztest

int main(int argc, char **argv) {
    // Every test works below a fresh folder standing in for HOME, the XDG folders and TMPDIR.
    std::string root = (std::filesystem::temp_directory_path() / "unzip32-tests-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 1;
    for (const char *sub : {"home", "config", "data", "cache", "tmp"})
        std::filesystem::create_directories(std::filesystem::path(root) / sub);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return result;
}
