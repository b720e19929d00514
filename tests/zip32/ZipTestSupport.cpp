#include "ZipTestSupport.h"

#include <zip.h>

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

EngineResult *g_result = nullptr;

int recordPrint(char *text, unsigned long n) {
    if (g_result == nullptr)
        return 0;
    if (n > 0)
        g_result->printed.emplace_back(text, strnlen(text, n));
    else
        ++g_result->yields;
    return 0;
}

int refusePassword(char *, int, const char *, const char *) {
    return 1;
}
char *keepComment(char *buf) {
    return buf;
}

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
    return zip_fclose(file) == 0 && n == 0;
}

bool readEntry(zip_t *za, zip_uint64_t index, Entry &e) {
    zip_stat_t st;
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
    if (ut != nullptr && len >= 5 && (ut[0] & 1)) {
        e.hasUnixTime = true;
        e.unixTime = le32(std::string(reinterpret_cast<const char *>(ut), len), 1);
    }
    return readEntryData(za, index, e.data);
}

} // namespace

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string sampleText(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"archive ", "folder ", "entry ", "deflate ", "stored ", "name\n", "zip "};
    std::string text;
    text.reserve(bytes + 16);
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
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

EngineResult runEngine(const EngineCall &call) {
    EngineResult result;
    g_result = &result;
    ZIPUSERFUNCTIONS hooks = {recordPrint, refusePassword, keepComment, nullptr};
    ZpInit(call.withHooks ? &hooks : nullptr);

    ZPOPT options{};
    options.fJunkDir = call.junkDirs ? 1 : 0;
    options.fLevel = call.level;
    std::string root = call.rootDir != nullptr ? call.rootDir : "";
    options.szRootDir = call.rootDir != nullptr ? root.data() : nullptr;
    ZpSetOptions(&options);
    // The caller's copies are gone once the options are set.
    std::fill(root.begin(), root.end(), 'X');

    std::vector<std::string> files = call.files;
    std::vector<char *> names(100, nullptr);
    for (size_t i = 0; i < files.size(); ++i)
        names[i] = files[i].data();
    std::string archive = call.archive;
    result.code = ZpArchive(ZCL{int(files.size()), archive.data(), names.data()});
    g_result = nullptr;
    return result;
}

std::vector<std::string> Listing::names() const {
    std::vector<std::string> list;
    for (const Entry &e : entries)
        list.push_back(e.name);
    return list;
}

Listing readArchive(const std::string &path) {
    Listing listing;
    int error = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (za == nullptr)
        return listing;
    listing.ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count && listing.ok; ++i) {
        Entry e;
        listing.ok = readEntry(za, zip_uint64_t(i), e);
        listing.entries.push_back(std::move(e));
    }
    zip_discard(za);
    return listing;
}

std::map<std::string, uint16_t> centralFlags(const std::string &path) {
    const std::string s = readFile(path);
    std::map<std::string, uint16_t> flags;
    const size_t eocd = s.rfind(std::string("PK\5\6", 4));
    if (eocd == std::string::npos || eocd + 22 > s.size())
        return flags;
    size_t at = le32(s, eocd + 16);
    while (at + 46 <= s.size() && le32(s, at) == 0x02014b50) {
        const size_t nameLen = le16(s, at + 28);
        const size_t extraLen = le16(s, at + 30);
        const size_t commentLen = le16(s, at + 32);
        flags[s.substr(at + 46, nameLen)] = le16(s, at + 8);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return flags;
}

ToolRun runTool(const std::vector<std::string> &args, const std::string &cwd) {
    ToolRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(out[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        run.output.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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

ScopedCwd::ScopedCwd(const std::string &dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::filesystem::current_path(previous_);
}

void ZipTest::SetUp() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/zip32-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
}

void ZipTest::TearDown() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

} // namespace zt

// Every test runs with its own HOME, XDG folders and TMPDIR, so nothing touches the user's files.
int main(int argc, char **argv) {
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
    setenv("TMPDIR", tmp.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return result;
}
