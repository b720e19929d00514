/*
 * Runs the zip and unzip engines inside the test process and checks their archives by other means:
 * libzip, direct parsing of the end records, and outside tools. The engines report through plain C
 * callbacks, so the state of a call sits in file-level pointers that runEngine and runUnzip set
 * before the engine call and clear after it; calls must therefore not nest or overlap. To play
 * another user, runAsUser starts a copy of this program through setpriv, and main hands that run
 * to actAsUser, whose text output the parent parses. Otherwise main builds an isolated
 * environment, runs the tests and removes it.
 */
#include "ZipTestSupport.h"

#include "Journal.h"
#include "unzip32.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zt {
namespace {

// Set and cleared together with g_call: recordPrint tests only this one for null before it uses
// both.
EngineResult *g_result = nullptr;
const EngineCall *g_call = nullptr;
// Zeroed at the start of each runEngine, so a heartbeat cannot see figures left by an earlier
// call. The engine gets its address only when onHeartbeat is set.
ZPPROGRESS g_progress{};

int recordPrint(char *text, unsigned long n) {
    if (g_result == nullptr)
        return 0;
    // n is an upper bound, not the length: the text ends at the first NUL or after n bytes, so
    // "ab" followed by a NUL with n = 8 is recorded as "ab".
    if (n > 0) {
        g_result->printed.emplace_back(text, strnlen(text, n));
        return 0;
    }
    ++g_result->emptyPrints;
    if (g_call->onEmptyPrint)
        g_call->onEmptyPrint();
    // onEmptyPrint has already run by now, so a test may set both callbacks. Without a heartbeat
    // the answer is 0.
    return g_call->onHeartbeat ? g_call->onHeartbeat(g_progress) : 0;
}

// Each of these two may be null on its own; the callbacks then drop what they are given. An
// extraction, for example, collects no names.
std::string *g_unzipPrinted = nullptr;
std::vector<std::string> *g_unzipNames = nullptr;

int recordUnzipPrint(char *text, unsigned long n) {
    if (g_unzipPrinted != nullptr)
        g_unzipPrinted->append(text, strnlen(text, n));
    return 0;
}

void recordEntry(unsigned long, unsigned long, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                 char, char *name, char *, unsigned long, char) {
    if (g_unzipNames != nullptr)
        g_unzipNames->emplace_back(name);
}

int replaceAll(char *) {
    return IDM_REPLACE_YES;
}

int noPassword(char *, int, const char *, const char *) {
    return 1;
}

int runUnzip(const std::string &archive, const char *folder, bool list, std::string *printed,
             std::vector<std::string> *names) {
    // The engine's structure takes writable char pointers, so it gets local copies, which stay
    // alive until windll_unzip returns.
    std::string zipName = archive;
    std::string extractDir = folder != nullptr ? folder : "";
    DCL dcl{};
    dcl.nvflag = list ? 1 : 0;
    dcl.ndflag = 1;
    dcl.noflag = 1;
    dcl.lpszZipFN = zipName.data();
    // A missing folder is passed as null, not as a pointer to an empty string.
    dcl.lpszExtractDir = folder != nullptr ? extractDir.data() : nullptr;
    USERFUNCTIONS hooks{};
    hooks.print = recordUnzipPrint;
    hooks.replace = replaceAll;
    hooks.password = noPassword;
    hooks.SendApplicationMessage = recordEntry;
    g_unzipPrinted = printed;
    g_unzipNames = names;
    const int code = windll_unzip(0, nullptr, 0, nullptr, &dcl, &hooks);
    g_unzipPrinted = nullptr;
    g_unzipNames = nullptr;
    return code;
}

int refusePassword(char *, int, const char *, const char *) {
    return 1;
}
char *keepComment(char *buf) {
    return buf;
}

// The caller must make sure that four bytes exist at `at`. Each char goes through uint8_t first,
// since a signed 0xFF would otherwise widen to 0xFFFFFFFF and spoil the higher bytes. The bytes 50
// 4B 05 06 give 0x06054B50.
uint32_t le32(const std::string &s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t le16(const std::string &s, size_t at) {
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

bool readEntryData(zip_t *za, zip_uint64_t index, std::string &data) {
    zip_file_t *file = zip_fopen_index(za, index, 0);
    if (file == nullptr)
        return false;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(file, buf, sizeof buf)) > 0)
        data.append(buf, size_t(n));
    // zip_fread ends with 0 at the end of the data and with a negative value on an error. The
    // close comes first in the condition so that the file is closed in both cases.
    return zip_fclose(file) == 0 && n == 0;
}

bool readEntry(zip_t *za, zip_uint64_t index, Entry &e) {
    zip_stat_t st;
    // The raw flag returns the name's bytes as stored, without libzip converting them from a
    // guessed encoding.
    if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0)
        return false;
    e.name = st.name;
    e.size = st.size;
    e.compressedSize = st.comp_size;
    e.method = int32_t(st.comp_method);
    e.mtime = st.mtime;
    zip_file_get_external_attributes(za, index, 0, &e.opsys, &e.attributes);
    zip_uint16_t len = 0;
    const zip_uint8_t *ut = zip_file_extra_field_get_by_id(za, index, 0x5455, 0, &len, ZIP_FL_CENTRAL);
    // The field starts with a flags byte whose bit 0 says that a modification time follows, as
    // four little-endian bytes; hence the minimum of 5 and the read at offset 1. Otherwise
    // hasUnixTime stays false.
    if (ut != nullptr && len >= 5 && (ut[0] & 1)) {
        e.hasUnixTime = true;
        e.unixTime = le32(std::string(reinterpret_cast<const char *>(ut), len), 1);
    }
    return readEntryData(za, index, e.data);
}

} // namespace

std::string sampleText(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"archive ", "folder ", "entry ", "deflate ", "stored ", "name\n", "zip "};
    std::string text;
    text.reserve(bytes + 16);
    // The last word may overshoot by up to 7 bytes, which the reserve covers, and resize cuts it
    // off. For 10 bytes, "archive " and "zip " make 12 and end as "archive zi". The same seed
    // repeats the same text, as the standard fixes mt19937's sequence.
    while (text.size() < bytes)
        text += words[rng() % 7];
    text.resize(bytes);
    return text;
}

void setMtime(const std::string &path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> filesIn(const std::string &folder, const std::string &prefix) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Matches at position 0 only; an empty prefix accepts every name, hidden files and
        // subfolders included.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    // Directory iteration has no defined order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

EngineResult runEngine(const EngineCall &call) {
    EngineResult result;
    g_result = &result;
    g_call = &call;
    g_progress = ZPPROGRESS{};
    ZIPUSERFUNCTIONS hooks = {recordPrint, refusePassword, keepComment,
                              call.onHeartbeat ? &g_progress : nullptr};
    // Without hooks nothing reaches recordPrint, so `printed` stays empty and emptyPrints 0.
    ZpInit(call.withHooks ? &hooks : nullptr);

    ZPOPT options{};
    options.fJunkDir = call.junkDirs ? 1 : 0;
    options.fRecurse = call.recurse ? 1 : 0;
    options.fLevel = call.level;
    options.fDeleteEntries = call.deleteEntries ? 1 : 0;
    std::string root = call.rootDir != nullptr ? call.rootDir : "";
    options.szRootDir = call.rootDir != nullptr ? root.data() : nullptr;
    std::string encoding = call.nameEncoding != nullptr ? call.nameEncoding : "";
    options.szNameEncoding = call.nameEncoding != nullptr ? encoding.data() : nullptr;
    ZpSetOptions(&options);
    // The caller's copies are gone once the options are set.
    std::fill(root.begin(), root.end(), 'X');

    std::vector<std::string> files = call.files;
    // The array has at least 100 slots, the unused ones null: 3 files leave 97 null pointers. The
    // pointers lead into `files`, which must not change until ZpArchive returns.
    std::vector<char *> names(std::max<size_t>(100, files.size()), nullptr);
    for (size_t i = 0; i < files.size(); ++i)
        names[i] = files[i].data();
    std::string archive = call.archive;
    result.code = ZpArchive(ZCL{int(files.size()), archive.data(), names.data()});
    g_result = nullptr;
    g_call = nullptr;
    return result;
}

UnzipListing listWithEngine(const std::string &archive) {
    UnzipListing listing;
    listing.code = runUnzip(archive, nullptr, true, &listing.printed, &listing.names);
    return listing;
}

int extractWithEngine(const std::string &archive, const std::string &folder, std::string *printed) {
    std::string ignored;
    return runUnzip(archive, folder.c_str(), false, printed != nullptr ? printed : &ignored, nullptr);
}

std::string journalOf(const std::string &archive) {
    struct stat st {};
    // The journal's name is worked out from the path and the archive's stat record, so the archive
    // must exist when this is called. Without one, the result is a stand-alone name that marks the
    // case.
    if (stat(archive.c_str(), &st) != 0)
        return archive + ".no-archive-no-journal";
    return kzrecover::journalPathFor(archive, st);
}

std::string legacyJournalOf(const std::string &archive) {
    const auto slash = archive.rfind('/');
    // For a bare name rfind gives npos, and npos + 1 wraps to 0, so "a.zip" becomes
    // ".a.zip.kzjournal", and "/t/a.zip" becomes "/t/.a.zip.kzjournal".
    return archive.substr(0, slash + 1) + "." + archive.substr(slash + 1) + ".kzjournal";
}

std::vector<std::string> hiddenFiles(const std::string &folder) {
    return filesIn(folder, ".");
}

ScopedEnv::ScopedEnv(const char *name, const std::string &value) : name_(name) {
    if (const char *old = std::getenv(name)) {
        // Tells a variable that was set but empty from one that was not set, which the destructor
        // must unset again. The old value is copied because setenv may invalidate getenv's
        // pointer.
        had_ = true;
        previous_ = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), previous_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::vector<std::string> Listing::names() const {
    std::vector<std::string> list;
    for (const Entry &e : entries)
        list.push_back(e.name);
    return list;
}

Listing readArchive(const std::string &path, bool strict) {
    Listing listing;
    int error = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY | (strict ? ZIP_CHECKCONS : 0), &error);
    if (za == nullptr)
        return listing;
    listing.ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // Stops at the first entry that fails, which is still appended with whatever was read of it.
    // An archive without entries is ok.
    for (zip_int64_t i = 0; i < count && listing.ok; ++i) {
        Entry e;
        listing.ok = readEntry(za, zip_uint64_t(i), e);
        listing.entries.push_back(std::move(e));
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    return listing;
}

DirectoryPlace centralDirectory(const std::string &s) {
    // Searches from the end, where the end record lies. Its fixed part is 22 bytes, with the
    // directory's size at offset 12 and its position at 16.
    const size_t eocd = s.rfind(std::string("PK\5\6", 4));
    if (eocd == std::string::npos || eocd + 22 > s.size())
        return {};
    // 0xFFFFFFFF in either field means that the real value is in the Zip64 end record.
    if (le32(s, eocd + 16) != 0xFFFFFFFF && le32(s, eocd + 12) != 0xFFFFFFFF)
        return {le32(s, eocd + 16), le32(s, eocd + 12)};
    // The Zip64 locator takes the 20 bytes right before the end record. When there is no room for
    // one, position 0 merely keeps the read inside the string.
    const size_t locator = eocd >= 20 ? eocd - 20 : 0;
    if (le32(s, locator) != 0x07064b50)
        return {};
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Halves of 0x10 and 1 give 0x100000010.
    const auto record = size_t(le32(s, locator + 8) | uint64_t(le32(s, locator + 12)) << 32);
    if (record + 56 > s.size())
        return {};
    const auto le64 = [&](size_t at) { return le32(s, at) | uint64_t(le32(s, at + 4)) << 32; };
    return {le64(record + 48), le64(record + 40)};
}

std::map<std::string, uint16_t> centralFlags(const std::string &path) {
    const std::string s = readFile(path);
    std::map<std::string, uint16_t> flags;
    const size_t eocd = s.rfind(std::string("PK\5\6", 4));
    if (eocd == std::string::npos || eocd + 22 > s.size())
        return flags;
    size_t at = le32(s, eocd + 16);
    // Walks the headers until one lacks the signature or its 46 fixed bytes would not fit. The
    // start is the 32-bit offset only, so a Zip64 marker there gives an empty map for any file
    // smaller than that.
    while (at + 46 <= s.size() && le32(s, at) == 0x02014b50) {
        const size_t nameLen = le16(s, at + 28);
        const size_t extraLen = le16(s, at + 30);
        const size_t commentLen = le16(s, at + 32);
        // When a name occurs twice, the later header's flags replace the earlier ones.
        flags[s.substr(at + 46, nameLen)] = le16(s, at + 8);
        // The three variable parts follow the fixed one: a 5-byte name, 9 bytes of extra data and
        // no comment make a step of 60.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return flags;
}

bool haveTool(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string toolsRefusal(const std::string &archive) {
    const std::vector<std::vector<std::string>> checks = {
        {"unzip", "-tqq", archive}, {"7zz", "t", archive}, {"bsdtar", "-tf", archive}};
    for (const auto &check : checks) {
        if (!haveTool(check[0]))
            continue;
        const ToolRun run = runTool(check);
        // Any non-zero exit counts, so a mere warning from unzip (exit 1) is a refusal too.
        if (run.exitCode != 0)
            return check[0] + " (exit " + std::to_string(run.exitCode) + "): " + run.output;
    }
    return {};
}

// The old directory is read before the change. If the change throws, the destructor does not run,
// and the directory is still the old one.
ScopedCwd::ScopedCwd(const std::string &dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::filesystem::current_path(previous_);
}

void ZipTest::SetUp() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/zip32-XXXXXX";
    // mkdtemp writes the final name into the string itself. On failure the assertion leaves SetUp
    // with dir_ empty, so TearDown has no folder to remove.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
}

std::string otherUsersUnavailable() {
    if (geteuid() != 0)
        return "playing other local users needs root (setpriv to unprivileged ids)";
    if (!haveTool("setpriv"))
        return "setpriv is not installed";
    return "";
}

bool copyProgramFor(const std::string &folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return false;
    // Both engine libraries are expected beside the running program; if one is missing, the result
    // is false.
    for (const fs::path &file :
         {self, self.parent_path() / "libzip32.so", self.parent_path() / "libunzip32.so"}) {
        fs::copy_file(file, fs::path(folder) / file.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec)
            return false;
        chmod((fs::path(folder) / file.filename()).c_str(), 0755);
    }
    // Every folder on the way must let the other user through.
    for (fs::path p = fs::path(folder); p.has_relative_path(); p = p.parent_path()) {
        struct stat st {};
        // Adds only the right to pass through, not to list: 0700 becomes 0701. This matters
        // because main and mkdtemp create their folders closed to others.
        if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
    return true;
}

AsUser runAsUser(unsigned id, const std::vector<std::string> &call, const std::string &programFolder) {
    namespace fs = std::filesystem;
    AsUser result;
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    const std::string out = programFolder + "/out-" + std::to_string(id);
    const std::string err = programFolder + "/err-" + std::to_string(id);
    std::vector<std::string> args = {"setpriv",
                                     "--reuid=" + std::to_string(id),
                                     "--regid=" + std::to_string(id),
                                     "--clear-groups",
                                     "--",
                                     programFolder + "/" + self,
                                     "--act"};
    args.insert(args.end(), call.begin(), call.end());
    const pid_t child = fork();
    if (child == 0) {
        // Opened before setpriv drops root, so the other user needs no right to write in this
        // folder; the descriptors survive the exec.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        setenv("LD_LIBRARY_PATH", programFolder.c_str(), 1);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("setpriv", argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and the stdio buffers
        // inherited from the parent; the status of 127 leaves result.code at -1.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Read after the wait, when the output is complete, and before the checks below, so that a
    // failed run still brings its error text.
    result.stderrText = readFile(err);
    std::istringstream lines(readFile(out));
    std::string line;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::getline(lines, line) ||
        line.rfind("code ", 0) != 0)
        return result;
    // "code " is 5 characters long, so "code 12" gives 12; the lines after it are names.
    result.code = std::stoi(line.substr(5));
    while (std::getline(lines, line))
        result.names.push_back(line);
    return result;
}

int actAsUser(int argc, char **argv) {
    const std::vector<std::string> call(argv, argv + argc);
    int code = -1;
    std::vector<std::string> names;
    std::string printed;
    if (call.size() == 2 && call[0] == "list") {
        const UnzipListing listing = listWithEngine(call[1]);
        code = listing.code;
        names = listing.names;
        printed = listing.printed;
    } else if (call.size() == 3 && call[0] == "add") {
        // Only the archive and one file are given; the other settings keep EngineCall's defaults,
        // such as hooks on and folders junked.
        const EngineResult r = runEngine({call[1], {call[2]}});
        code = r.code;
        for (const std::string &line : r.printed)
            printed += line;
    } else if (call.size() == 3 && call[0] == "extract") {
        code = extractWithEngine(call[1], call[2], &printed);
    } else {
        return 2;
    }
    // What the engine printed goes to stderr, since the parent expects only the code line and the
    // names on stdout.
    std::fprintf(stderr, "%s", printed.c_str());
    std::printf("code %d\n", code);
    for (const std::string &name : names)
        std::printf("%s\n", name.c_str());
    // Zero even when the engine failed: its result travels in the code line, and the exit status
    // tells only whether the call was understood.
    return 0;
}

void ZipTest::TearDown() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

} // namespace zt

// Every test runs with its own HOME, XDG folders and TMPDIR, so nothing touches the user's files.
int main(int argc, char **argv) {
    // Comes before any setup, so the child creates no folders of its own and its arguments never
    // reach GoogleTest.
    if (argc > 1 && std::string(argv[1]) == "--act")
        return zt::actAsUser(argc - 2, argv + 2);
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/kz-zip32-test-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        return 1;
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string folder = tmpl + "/" + var;
        mkdir(folder.c_str(), 0700);
        setenv(var, folder.c_str(), 1);
    }
    const std::string tmp = tmpl + "/tmp";
    mkdir(tmp.c_str(), 0700);
    // Set after the outer folder's name is built from the old value and before the tests run, so
    // each test's folder lands inside it.
    setenv("TMPDIR", tmp.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    // The error code overload does not throw, so a failed removal cannot change the tests' result.
    std::filesystem::remove_all(tmpl, ec);
    return result;
}
