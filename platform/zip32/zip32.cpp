// Only the three entry points leave the library; everything else is built hidden.
#pragma GCC visibility push(default)
#include "zip32.h"
#pragma GCC visibility pop

#include "EntryName.h"
#include "InputSource.h"
#include "ReplacingFileSource.h"
#include "StoredFacts.h"

#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zip32;

// Result codes in the classic zip numbering.
constexpr int kOk = 0;
constexpr int kNothingToDo = 12;
constexpr int kBadArchive = 13;
constexpr int kWriteFailed = 15;
constexpr int kCannotRead = 18;

// While a file is read into the archive, the caller's print hook is called with no text after each
// piece of this size, so it can keep its window alive.
constexpr uint64_t kYieldEvery = 1 << 20;

// Info-ZIP extended timestamp extra field.
constexpr zip_uint16_t kExtendedTimestamp = 0x5455;

struct Settings {
    ZIPUSERFUNCTIONS hooks{};
    ZPOPT options{};
    std::string rootDir;
    bool hasRootDir = false;
};

Settings g_settings;
// The print hook may run the caller's event loop, so a second add can arrive from inside the first.
std::recursive_mutex g_mutex;
bool g_busy = false;

void print(std::string text) {
    if (g_settings.hooks.print != nullptr)
        g_settings.hooks.print(text.data(), text.size());
}

int fail(int code, const std::string &line) {
    print(line + "\n");
    return code;
}

std::string describe(const char *what, const std::string &path, int err) {
    return std::string("zip error: ") + what + " (" + path + "): " + std::strerror(err);
}

// Owns an open archive; an archive that was not committed is discarded, leaving the file as it was.
class Archive {
public:
    explicit Archive(zip_t *za) : za_(za) {}
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    ~Archive() {
        if (za_ != nullptr)
            zip_discard(za_);
    }
    zip_t *get() const { return za_; }

    // Writes the changes; on failure `why` says what libzip reported and the archive stays open.
    bool commit(std::string &why) {
        if (zip_close(za_) == 0) {
            za_ = nullptr;
            return true;
        }
        why = zip_error_strerror(zip_get_error(za_));
        return false;
    }

private:
    zip_t *za_;
};

// A file to add, opened before the archive is touched so that an unreadable file changes nothing.
struct Input {
    std::string path;
    std::string name;
    struct stat st {};
    FILE *file = nullptr;
    bool replaces = false;
};

using Inputs = std::vector<Input>;

void closeInputs(Inputs &inputs) {
    for (Input &in : inputs) {
        if (in.file != nullptr)
            fclose(in.file);
        in.file = nullptr;
    }
}

int openInput(const std::string &path, Input &in) {
    in.path = path;
    // Without O_NONBLOCK opening a named pipe would wait for a writer forever; it is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(kCannotRead, describe("could not open file to add", path, errno));
    if (fstat(fd, &in.st) != 0 || !S_ISREG(in.st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return fail(kCannotRead, "zip error: not a regular file (" + path + ")");
    }
    in.file = fdopen(fd, "rb");
    if (in.file == nullptr) {
        close(fd);
        return fail(kCannotRead, describe("could not open file to add", path, errno));
    }
    in.name = entryNameFor(path, g_settings.hasRootDir ? g_settings.rootDir.c_str() : nullptr,
                           g_settings.options.fJunkDir != 0);
    return kOk;
}

// Replacing the archive file itself keeps a symbolic link pointing at it intact.
std::string resolvedArchivePath(const char *path) {
    char *real = realpath(path, nullptr);
    if (real == nullptr)
        return path;
    std::string resolved = real;
    free(real);
    return resolved;
}

bool hasSuffix(const std::string &name, const char *suffix) {
    const size_t n = std::strlen(suffix);
    if (name.size() <= n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

// Deflating these gains nothing and costs time.
bool isCompressedType(const std::string &name) {
    static const char *const kSuffixes[] = {
        ".zip", ".gz",   ".tgz", ".bz2", ".xz",   ".zst", ".7z",  ".rar", ".jar", ".apk",  ".lz",  ".lzma",
        ".jpg", ".jpeg", ".png", ".gif", ".webp", ".mp3", ".mp4", ".m4a", ".ogg", ".flac", ".mkv", ".webm"};
    for (const char *suffix : kSuffixes) {
        if (hasSuffix(name, suffix))
            return true;
    }
    return false;
}

bool setCompression(zip_t *za, zip_uint64_t index, const Input &in) {
    const char level = g_settings.options.fLevel;
    // Deflating an empty file would store two bytes for nothing.
    if (level == '0' || in.st.st_size == 0 || isCompressedType(in.name))
        return zip_set_file_compression(za, index, ZIP_CM_STORE, 0) == 0;
    // libzip's own default is the best (and slowest) level; the classic tool's default is 6.
    const zip_uint32_t deflateLevel = (level >= '1' && level <= '9') ? zip_uint32_t(level - '0') : 6;
    return zip_set_file_compression(za, index, ZIP_CM_DEFLATE, deflateLevel) == 0;
}

// Modification time (DOS time and the exact Unix time) and Unix permissions. Extra fields of an entry
// being replaced describe the old file, so they go.
bool setFileFacts(zip_t *za, zip_uint64_t index, const struct stat &st) {
    const zip_flags_t both = ZIP_FL_LOCAL | ZIP_FL_CENTRAL;
    if (zip_file_set_mtime(za, index, st.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(st.st_mode & 0xffff) << 16) != 0 ||
        zip_file_extra_field_delete(za, index, ZIP_EXTRA_FIELD_ALL, both) != 0)
        return false;
    if (st.st_mtime < 0 || st.st_mtime > 0x7fffffff)
        return true;
    const auto t = zip_uint32_t(st.st_mtime);
    const zip_uint8_t field[5] = {1, zip_uint8_t(t), zip_uint8_t(t >> 8), zip_uint8_t(t >> 16),
                                  zip_uint8_t(t >> 24)};
    return zip_file_extra_field_set(za, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW, field, sizeof(field),
                                    both) == 0;
}

// Lets the caller's print hook yield to its window while a large file is written.
void yieldToCaller() {
    print(std::string());
}

// Hands the input's file to libzip, which closes it from then on.
int stageInput(zip_t *za, Input &in) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = openInputSource(in.file, in.st, kYieldEvery, yieldToCaller, &error);
    zip_error_fini(&error);
    in.file = nullptr;
    if (source == nullptr)
        return fail(kCannotRead, "zip error: out of memory (" + in.path + ")");

    // Names are matched byte for byte: the system hands us bytes, whatever their encoding.
    const zip_int64_t existing = zip_name_locate(za, in.name.c_str(), ZIP_FL_ENC_RAW);
    in.replaces = existing >= 0;
    zip_int64_t index = existing;
    if (in.replaces) {
        if (zip_file_replace(za, zip_uint64_t(existing), source, 0) != 0)
            index = -1;
    } else {
        // Guessing marks a name as UTF-8 exactly when it is valid UTF-8 and not plain ASCII.
        index = zip_file_add(za, in.name.c_str(), source, ZIP_FL_ENC_GUESS);
    }
    if (index < 0) {
        zip_source_free(source);
        return fail(kWriteFailed, "zip error: " + std::string(zip_strerror(za)) + " (" + in.name + ")");
    }
    if (!setCompression(za, zip_uint64_t(index), in) || !setFileFacts(za, zip_uint64_t(index), in.st))
        return fail(kWriteFailed, "zip error: " + std::string(zip_strerror(za)) + " (" + in.name + ")");
    return kOk;
}

int openArchive(const std::string &path, const std::shared_ptr<SourceReport> &report, zip_t *&za) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = openReplacingFileSource(path, report, &error);
    if (source != nullptr) {
        za = zip_open_from_source(source, ZIP_CREATE, &error);
        if (za == nullptr)
            zip_source_free(source);
    }
    const int zipError = zip_error_code_zip(&error);
    const int sysError = zip_error_code_system(&error);
    zip_error_fini(&error);
    if (za != nullptr)
        return kOk;
    if (zipError == ZIP_ER_OPEN || zipError == ZIP_ER_READ)
        return fail(kBadArchive, describe("could not open archive", path, sysError));
    return fail(kBadArchive, "zip error: not a zip file (" + path + ")");
}

int commitFailure(const std::string &path, SourceFailure failure, const std::string &why) {
    switch (failure) {
    case SourceFailure::Write:
        return fail(kWriteFailed, "zip error: could not write archive (" + path + "): " + why);
    case SourceFailure::Read:
        return fail(kBadArchive, "zip error: could not read archive (" + path + "): " + why);
    case SourceFailure::None:
        break;
    }
    return fail(kCannotRead, "zip error: could not read file to add: " + why);
}

std::string progressLine(const Input &in, const StoredFacts *facts) {
    std::string line = std::string(in.replaces ? "updating: " : "  adding: ") + in.name;
    if (facts == nullptr)
        return line + "\n";
    const bool stored = facts->method == ZIP_CM_STORE;
    long percent = 0;
    if (!stored && facts->size > 0)
        percent = std::lround(100.0 - 100.0 * double(facts->compressedSize) / double(facts->size));
    return line + (stored ? " (stored " : " (deflated ") + std::to_string(percent) + "%)\n";
}

// One line per file, as the classic tool prints it, read back from the archive just written.
void reportAdded(const std::string &path, const Inputs &inputs) {
    std::set<std::string> names;
    for (const Input &in : inputs)
        names.insert(in.name);
    const std::map<std::string, StoredFacts> facts = readStoredFacts(path, names);
    for (const Input &in : inputs) {
        const auto it = facts.find(in.name);
        print(progressLine(in, it != facts.end() ? &it->second : nullptr));
    }
}

int addInputs(const std::string &path, Inputs &inputs) {
    auto report = std::make_shared<SourceReport>();
    zip_t *za = nullptr;
    if (const int code = openArchive(path, report, za); code != kOk)
        return code;
    Archive archive(za);
    for (Input &in : inputs) {
        if (const int code = stageInput(archive.get(), in); code != kOk)
            return code;
    }
    std::string why;
    if (!archive.commit(why))
        return commitFailure(path, report->failure, why);
    reportAdded(path, inputs);
    return kOk;
}

// The archive is never added to itself, by whatever name or link it is given: like the classic tool,
// the engine passes over it, and with nothing else to add there is nothing to do.
void leaveOutArchive(const std::string &archivePath, Inputs &inputs) {
    struct stat archive {};
    if (stat(archivePath.c_str(), &archive) != 0)
        return;
    for (auto it = inputs.begin(); it != inputs.end();) {
        if (it->st.st_dev == archive.st_dev && it->st.st_ino == archive.st_ino) {
            fclose(it->file);
            it = inputs.erase(it);
        } else {
            ++it;
        }
    }
}

int archiveFiles(const ZCL &request) {
    const std::string shownPath = request.lpszZipFN != nullptr ? request.lpszZipFN : "";
    if (request.argc <= 0 || request.FNV == nullptr)
        return fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")");
    if (shownPath.empty())
        return fail(kBadArchive, "zip error: no archive name given");

    Inputs inputs(size_t(request.argc));
    for (int i = 0; i < request.argc; ++i) {
        const char *name = request.FNV[i];
        const int code = name != nullptr
                             ? openInput(name, inputs[size_t(i)])
                             : fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")");
        if (code != kOk) {
            closeInputs(inputs);
            return code;
        }
    }
    const std::string archivePath = resolvedArchivePath(shownPath.c_str());
    leaveOutArchive(archivePath, inputs);
    const int code = inputs.empty() ? fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")")
                                    : addInputs(archivePath, inputs);
    closeInputs(inputs);
    return code;
}

} // namespace

int ZpInit(ZIPUSERFUNCTIONS *hooks) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_settings.hooks = hooks != nullptr ? *hooks : ZIPUSERFUNCTIONS{};
    return 0;
}

int ZpSetOptions(ZPOPT *options) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_settings.options = options != nullptr ? *options : ZPOPT{};
    // The caller may free its texts as soon as this returns.
    g_settings.hasRootDir = options != nullptr && options->szRootDir != nullptr;
    g_settings.rootDir = g_settings.hasRootDir ? options->szRootDir : "";
    g_settings.options.szRootDir = nullptr;
    g_settings.options.Date = nullptr;
    return 0;
}

int ZpArchive(ZCL request) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_busy)
        return fail(kWriteFailed, "zip error: another add is still running");
    g_busy = true;
    int code = kWriteFailed;
    // No exception may cross into a C caller, and an add that failed must not leave the engine busy.
    try {
        code = archiveFiles(request);
    } catch (const std::exception &e) {
        code = fail(kWriteFailed, std::string("zip error: ") + e.what());
    } catch (...) {
        code = fail(kWriteFailed, "zip error: unexpected failure");
    }
    g_busy = false;
    return code;
}
