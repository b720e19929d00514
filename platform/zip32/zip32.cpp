// Only the entry points leave the library; everything else is built hidden.
#pragma GCC visibility push(default)
#include "zip32.h"
#pragma GCC visibility pop

#include "AddRun.h"
#include "ArchiveLock.h"
#include "ArchiveSource.h"
#include "Catalog.h"
#include "Compaction.h"
#include "DeadTemporaries.h"
#include "DirectDelete.h"
#include "DirectoryEnd.h"
#include "EntryName.h"
#include "FileIo.h"
#include "Heartbeat.h"
#include "InputSource.h"
#include "Journal.h"
#include "ParallelDeflate.h"
#include "Records.h"
#include "StoredFacts.h"
#include "TrialDeflate.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>
#include <zlib.h>

namespace {

using namespace zip32;
using kzrecover::ArchiveLock;

// Result codes in the classic zip numbering.
constexpr int kOk = 0;
constexpr int kStopped = 9; // the classic "interrupted by the user"
constexpr int kNothingToDo = 12;
constexpr int kBadArchive = 13;
constexpr int kWriteFailed = 15;
constexpr int kCannotRead = 18;

// The old directory and what follows it are kept in memory and in the journal during an add in place; a
// directory larger than this (millions of entries) is rewritten instead.
constexpr uint64_t kLargestInPlaceTail = 256 << 20;

// Files up to this size are deflated once on trial, and stored when deflate would not make them smaller.
constexpr size_t kTrialDeflateBytes = 64 << 10;
// The trials' output kept for one call at most; a large folder's files beyond it are deflated again.
constexpr size_t kMostKeptTrials = 64 << 20;

struct Settings {
    ZIPUSERFUNCTIONS hooks{};
    ZPOPT options{};
    std::string rootDir;
    bool hasRootDir = false;
    std::string nameEncoding; // how stored names without the UTF-8 flag read ("" automatic)
};

Settings g_settings;

// What the caller hears of the file being read, and whether it asked to stop, for one ZpArchive call.
struct Run {
    ZPPROGRESS progress{};
    bool stopRequested = false;
};
Run g_run;
// The print hook may run the caller's event loop, so a second add can arrive from inside the first.
std::recursive_mutex g_mutex;
bool g_busy = false;
// The open run of adds, if any (ZpBeginRun); ended while an add was running, it is finished after it.
AddRun g_addRun;
bool g_finishRunAfterAdd = false;
size_t g_keptTrials = 0; // bytes of trial output the files of this call hold

int print(std::string text) {
    return g_settings.hooks.print != nullptr ? g_settings.hooks.print(text.data(), text.size()) : 0;
}

// A heartbeat: the caller's progress record first, then the print hook with no text, whose answer may
// ask for a stop.
void signalCaller() {
    if (g_settings.hooks.progress != nullptr)
        *g_settings.hooks.progress = g_run.progress;
    if (print(std::string()) != 0)
        g_run.stopRequested = true;
}

// An add changes all of its files or none, so each failure is the whole archive's.
int fail(int code, const std::string &line) {
    const zipformat::EngineError error = zipformat::archiveError(code, line);
    print(error.message + "\n");
    return error.code;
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

// A file to add, opened before the archive is touched so that an unreadable file changes nothing. A
// folder's entry has no content; the files of a folder are opened again when they are read.
struct Input {
    std::string path;
    std::string name;
    struct stat st {};
    kzrecover::UniqueFd file;
    std::shared_ptr<InputReport> report = std::make_shared<InputReport>();
    bool replaces = false;
    bool folder = false;
    bool deflateGains = true;
    // A small file's trial deflate, written as it is instead of deflating the file again.
    std::shared_ptr<const TrialDeflate> deflated;
};

using Inputs = std::vector<Input>;

// Deflates a small file on trial, with the settings libzip uses, to see whether it gets any smaller.
bool deflateMakesSmaller(int fd, uint64_t size, int level, std::shared_ptr<const TrialDeflate> &kept) {
    if (size == 0 || size > kTrialDeflateBytes)
        return size != 0;
    std::string data(size_t(size), '\0');
    if (!zipformat::readAt(fd, data.data(), data.size(), 0))
        return true; // the real read reports what is wrong
    bool failed = false;
    kept = trialDeflate(data.data(), data.size(), level, failed);
    return failed || kept != nullptr;
}

int deflateLevel() {
    const char level = g_settings.options.fLevel;
    // libzip's own default is the best (and slowest) level; the classic tool's default is 6.
    return (level >= '1' && level <= '9') ? level - '0' : 6;
}

int openInput(const std::string &path, const std::string &name, Input &in) {
    in.path = path;
    // Without O_NONBLOCK opening a named pipe would wait for a writer forever; it is refused below.
    in.file.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.file.valid())
        return fail(kCannotRead, describe("could not open file to add", path, errno));
    const int fd = in.file.get();
    if (fstat(fd, &in.st) != 0 || !S_ISREG(in.st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return fail(kCannotRead, "zip error: not a regular file (" + path + ")");
    in.name = name;
    if (g_settings.options.fLevel != '0')
        in.deflateGains = deflateMakesSmaller(fd, uint64_t(in.st.st_size), deflateLevel(), in.deflated);
    if (in.deflated != nullptr && (g_keptTrials += in.deflated->data.size()) > kMostKeptTrials)
        in.deflated.reset();
    return kOk;
}

std::string entryNameOf(const std::string &path) {
    return entryNameFor(path, g_settings.hasRootDir ? g_settings.rootDir.c_str() : nullptr,
                        g_settings.options.fJunkDir != 0);
}

// --- folders -----------------------------------------------------------------------------------------

// The names in a folder, sorted so that an archive of the same folder comes out the same.
bool folderNames(const std::string &folder, std::vector<std::string> &names) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

class FolderWalk {
public:
    // `nameRoot`: the folder the stored names are relative to, or null for the names single files get.
    FolderWalk(Inputs &inputs, std::optional<std::string> nameRoot)
        : inputs_(inputs), nameRoot_(std::move(nameRoot)) {
        if (nameRoot_ && stat(nameRoot_->c_str(), &root_) != 0)
            root_ = {};
    }

    int add(const std::string &folder, const struct stat &st) {
        // The root of the stored names has no name of its own to store.
        if (!nameRoot_ || st.st_dev != root_.st_dev || st.st_ino != root_.st_ino) {
            Input &entry = inputs_.emplace_back();
            entry.path = folder;
            entry.name = nameOf(folder) + "/";
            entry.st = st;
            entry.folder = true;
        }
        std::vector<std::string> names;
        if (!folderNames(folder, names))
            return fail(kCannotRead, describe("could not read folder to add", folder, errno));
        for (const std::string &name : names) {
            if (const int code = addMember(folder + "/" + name); code != kOk)
                return code;
        }
        return kOk;
    }

private:
    std::string nameOf(const std::string &path) const {
        return nameRoot_ ? entryNameFor(path, nameRoot_->c_str(), false) : entryNameFor(path, nullptr, false);
    }

    // Links are followed to files, not to folders, so that a link cannot lead the walk in a circle.
    int addMember(const std::string &path) {
        struct stat link {};
        struct stat st {};
        if (lstat(path.c_str(), &link) != 0)
            return fail(kCannotRead, describe("could not open file to add", path, errno));
        if (S_ISDIR(link.st_mode))
            return add(path, link);
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return kOk;
        Input &in = inputs_.emplace_back();
        if (const int code = openInput(path, nameOf(path), in); code != kOk)
            return code;
        in.file.reset(); // opened again when it is read
        return kOk;
    }

    Inputs &inputs_;
    std::optional<std::string> nameRoot_;
    struct stat root_ {};
};

// The folder the names of a folder's files are relative to when its own name is kept: its parent.
std::string parentOf(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

// A name given by the caller: a file, or with fRecurse a folder and all below it.
int collectInput(const std::string &path, Inputs &inputs) {
    struct stat st {};
    if (g_settings.options.fRecurse != 0 && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::optional<std::string> nameRoot;
        if (g_settings.options.fJunkDir != 0)
            nameRoot = parentOf(path);
        else if (g_settings.hasRootDir)
            nameRoot = g_settings.rootDir;
        return FolderWalk(inputs, nameRoot).add(path, st);
    }
    return openInput(path, entryNameOf(path), inputs.emplace_back());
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

bool deflates(const Input &in) {
    // Deflating an empty file would store two bytes for nothing, and a tiny one grows.
    return !(g_settings.options.fLevel == '0' || in.folder || !in.deflateGains || isCompressedType(in.name));
}

bool setCompression(zip_t *za, zip_uint64_t index, const Input &in) {
    if (!deflates(in))
        return zip_set_file_compression(za, index, ZIP_CM_STORE, 0) == 0;
    return zip_set_file_compression(za, index, ZIP_CM_DEFLATE, zip_uint32_t(deflateLevel())) == 0;
}

// Modification time (DOS time and the exact Unix time) and Unix permissions. Extra fields of an entry
// being replaced describe the old file, so they go.
bool setFileFacts(zip_t *za, zip_uint64_t index, const struct stat &st) {
    const zip_flags_t both = ZIP_FL_LOCAL | ZIP_FL_CENTRAL;
    // Readers that look only at the DOS attributes see a folder by its directory bit.
    const zip_uint32_t dosAttributes = S_ISDIR(st.st_mode) ? 0x10 : 0;
    if (zip_file_set_mtime(za, index, st.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(st.st_mode & 0xffff) << 16 | dosAttributes) != 0 ||
        zip_file_extra_field_delete(za, index, ZIP_EXTRA_FIELD_ALL, both) != 0)
        return false;
    if (st.st_mtime < 0 || st.st_mtime > 0x7fffffff)
        return true;
    const auto t = zip_uint32_t(st.st_mtime);
    const zip_uint8_t field[5] = {1, zip_uint8_t(t), zip_uint8_t(t >> 8), zip_uint8_t(t >> 16),
                                  zip_uint8_t(t >> 24)};
    return zip_file_extra_field_set(za, index, zipformat::kExtendedTimestampField, ZIP_EXTRA_FIELD_NEW, field,
                                    sizeof(field), both) == 0;
}

// Each piece read tells the caller's progress record how far this file has got, and hears whether the
// caller asked to stop.
ReadBeat readBeat(const Input &in, const std::function<void()> &beat) {
    const char *name = in.name.c_str();
    return [name, &beat](uint64_t bytesRead, uint64_t size) {
        g_run.progress = ZPPROGRESS{name, bytesRead, size};
        beat();
        return !g_run.stopRequested;
    };
}

zip_source_t *sourceFor(zip_t *za, Input &in, const std::function<void()> &beat) {
    if (in.folder)
        return zip_source_buffer(za, nullptr, 0, 0);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        in.deflated != nullptr && !isCompressedType(in.name)
            ? deflatedSource(in.file.release(), in.path, in.st, in.deflated, in.report, readBeat(in, beat),
                             &error)
            : openInputSource(in.file.release(), in.path, in.st, in.report, readBeat(in, beat), &error);
    zip_error_fini(&error);
    if (source == nullptr || !deflates(in) || uint64_t(in.st.st_size) < kParallelDeflateFrom)
        return source;
    // Asked only for the large files, not for each of a run's thousand small ones.
    const unsigned threads = parallelDeflateThreads();
    if (threads > 1)
        return openParallelDeflateSource(za, source, deflateLevel(), threads, [&in, &beat] {
            // The caller hears from the engine while the file is deflated, and may stop it.
            beat();
            if (g_run.stopRequested)
                in.report->stopped = true;
            return !g_run.stopRequested;
        });
    return source;
}

// libzip looks names up by its own reading of them (code page 437 where they are no UTF-8), whatever
// the flags say, so bytes read otherwise are found by going through the stored names.
zip_int64_t locateStoredBytes(zip_t *za, const std::string &stored) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (name != nullptr && stored == name)
            return i;
    }
    return -1;
}

// Hands the input's file to libzip, which closes it from then on.
int stageInput(zip_t *za, const WritePlan &plan, Input &in, const std::function<void()> &beat) {
    zip_source_t *source = sourceFor(za, in, beat);
    if (source == nullptr)
        return fail(kCannotRead, "zip error: out of memory (" + in.path + ")");

    // Names are matched byte for byte (the system hands us bytes, whatever their encoding), against the
    // stored bytes of the entry listed under the name.
    const auto storedAs = plan.storedAs.find(in.name);
    const std::string &stored = storedAs != plan.storedAs.end() ? storedAs->second : in.name;
    const zip_int64_t existing = stored == in.name ? zip_name_locate(za, stored.c_str(), ZIP_FL_ENC_RAW)
                                                   : locateStoredBytes(za, stored);
    in.replaces = existing >= 0;
    zip_int64_t index = existing;
    if (in.replaces) {
        // The entry takes the name as written here, flagged as UTF-8 where it is not plain ASCII.
        if (zip_file_replace(za, zip_uint64_t(existing), source, 0) != 0 ||
            (stored != in.name &&
             zip_file_rename(za, zip_uint64_t(existing), in.name.c_str(), ZIP_FL_ENC_GUESS) != 0))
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

int openArchive(const ArchiveFile &file, const std::shared_ptr<const WritePlan> &plan,
                const std::shared_ptr<SourceReport> &report, const std::function<void()> &beat, zip_t *&za) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = openArchiveSource(file, plan, report, beat, &error);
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
        return fail(kBadArchive, describe("could not open archive", file.path, sysError));
    return fail(kBadArchive, "zip error: not a zip file (" + file.path + ")");
}

int commitFailure(const std::string &path, const SourceReport &report, const Inputs &inputs,
                  const std::string &libzipWhy) {
    for (const Input &in : inputs) {
        if (!in.report->changed.empty())
            return fail(kCannotRead, "zip error: file to add changed while it was read (" + in.path +
                                         "): " + in.report->changed + "; the archive is as it was");
    }
    const std::string why = report.detail.empty() ? libzipWhy : report.detail;
    const auto stopped =
        std::find_if(inputs.begin(), inputs.end(), [](const Input &in) { return in.report->stopped; });
    if (stopped != inputs.end() && !report.restoreProblem.empty())
        return fail(kStopped, "  stopped: " + stopped->name + " (" + report.restoreProblem +
                                  ", so the archive is restored when next opened)");
    if (stopped != inputs.end())
        return fail(kStopped, "  stopped: " + stopped->name + " (the archive is as it was)");
    if (!report.restoreProblem.empty())
        return fail(kWriteFailed, "zip error: could not write archive (" + path + "): " + why + "; " +
                                      report.restoreProblem + ", so it is restored when next opened");
    switch (report.failure) {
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

// One line per file, as the classic tool prints it, read back from the archive just written (from the
// records the add wrote, when it went in place).
void reportAdded(int archiveFd, const SourceReport &report, const Inputs &inputs) {
    std::set<std::string> names;
    for (const Input &in : inputs)
        names.insert(in.name);
    std::map<std::string, StoredFacts> facts;
    if (!report.wroteInPlace || !storedFactsOf(report.addedRecords, facts))
        facts = readStoredFacts(archiveFd, names);
    for (const Input &in : inputs) {
        const auto it = facts.find(in.name);
        print(progressLine(in, it != facts.end() ? &it->second : nullptr));
    }
}

// The old central directory, when the add can go in place there: it only adds names the archive does
// not hold yet, and the archive has the usual shape, with the same entries for our directory reader as
// its records say. Anything else is rewritten by libzip.
std::optional<DirectoryEnd> appendPointFor(const ArchiveFile &file, const kzunzip::Catalog &catalog,
                                           const WritePlan &plan, const Inputs &inputs) {
    std::vector<std::string> names;
    names.reserve(catalog.entries.size());
    for (const kzunzip::Entry &e : catalog.entries)
        names.emplace_back(e.rawName);
    const std::unordered_set<std::string> existing(names.begin(), names.end());
    for (const Input &in : inputs) {
        if (existing.count(in.name) != 0 || plan.storedAs.count(in.name) != 0)
            return std::nullopt;
    }
    const auto size = uint64_t(file.status.st_size);
    DirectoryEnd end;
    if (!readDirectoryEnd(file.fd, 0, size, end) || end.entries != names.size() ||
        size - end.offset > kLargestInPlaceTail)
        return std::nullopt;
    std::string records(size_t(end.size), '\0');
    if (!zipformat::readAt(file.fd, records.data(), records.size(), end.offset) ||
        !recordsAre(records, names))
        return std::nullopt;
    return end;
}

std::shared_ptr<WritePlan> planFor(const ArchiveFile &file, const Inputs &inputs) {
    auto plan = std::make_shared<WritePlan>();
    const auto size = uint64_t(file.status.st_size);
    kzunzip::Catalog catalog;
    zipformat::EngineError error;
    // A damaged archive is left to libzip, which refuses it as it always has.
    if (file.fd < 0 || size == 0 ||
        !kzunzip::readCatalog(file.fd, size, catalog, error, g_settings.nameEncoding))
        return plan;
    for (const kzunzip::Entry &e : catalog.entries) {
        if (e.name != e.rawName)
            plan->storedAs.emplace(e.name, e.rawName); // the first of duplicate names wins, as in listing
    }
    plan->compact = worthCompacting(catalog, file.fd, size);
    if (!plan->compact)
        plan->append = appendPointFor(file, catalog, *plan, inputs);
    return plan;
}

int joinRun(AddRun *run, const std::string &path, WritePlan &plan);
std::shared_ptr<WritePlan> planInRun(AddRun *run, const ArchiveFile &file, const Inputs &inputs);
void learnFromAdd(AddRun *run, int archiveFd, const SourceReport &report, const Inputs &inputs);

int addInputs(const ArchiveFile &file, Inputs &inputs, const std::function<void()> &beat, AddRun *run) {
    const std::shared_ptr<WritePlan> plan = planInRun(run, file, inputs);
    if (const int code = joinRun(run, file.path, *plan); code != kOk)
        return code;
    auto report = std::make_shared<SourceReport>();
    zip_t *za = nullptr;
    if (const int code = openArchive(file, plan, report, beat, za); code != kOk)
        return code;
    Archive archive(za);
    for (Input &in : inputs) {
        if (const int code = stageInput(archive.get(), *plan, in, beat); code != kOk)
            return code;
    }
    std::string why;
    if (!archive.commit(why)) {
        if (run != nullptr && !report->restoreProblem.empty())
            run->abandon();
        return commitFailure(file.path, *report, inputs, why);
    }
    learnFromAdd(run, file.fd, *report, inputs);
    reportAdded(report->renamedArchive.valid() ? report->renamedArchive.get() : file.fd, *report, inputs);
    return kOk;
}

// An archive nobody may write (no write permission at all, which stops even the superuser here) or that
// this user may not open for writing.
bool isReadOnly(const ArchiveLock &lock) {
    return (lock.status().st_mode & 0222) == 0 || !lock.writable();
}

// Takes the archive's lock and finishes an interrupted add; on failure the result is the code to give.
int prepareArchive(const std::string &path, ArchiveLock &lock, const std::function<void()> &beat) {
    lock = ArchiveLock::acquire(path, kzrecover::LockKind::Exclusive, true,
                                {kzrecover::defaultLockBound(), beat});
    switch (lock.state()) {
    case ArchiveLock::State::Busy:
        return fail(kWriteFailed,
                    "zip error: the archive is in use by another program (" + path + "); try again later");
    case ArchiveLock::State::Failed:
        return fail(kBadArchive, describe("could not open archive", path, lock.error()));
    case ArchiveLock::State::NotRegular:
        return fail(kBadArchive, "zip error: not a zip file (" + path + ")");
    case ArchiveLock::State::Held:
        if (isReadOnly(lock))
            return fail(kWriteFailed, "zip error: the archive is read-only (" + path + ")");
        break;
    case ArchiveLock::State::Missing:
        break;
    }
    zipformat::EngineError undo;
    if (kzrecover::recoverJournal(path, lock.fd(), kWriteFailed, undo) == kzrecover::Recovery::Failed)
        return fail(undo.code,
                    "zip error: an interrupted add could not be undone (" + path + "): " + undo.message);
    lock.refresh(); // recovery may have changed the archive's size
    removeDeadTemporaries(path);
    return kOk;
}

// The archive is never added to itself, by whatever name or link it is given: like the classic tool,
// the engine passes over it.
void leaveOutArchive(const struct stat &archive, Inputs &inputs) {
    std::erase_if(inputs, [&archive](const Input &in) {
        return in.st.st_dev == archive.st_dev && in.st.st_ino == archive.st_ino;
    });
}

int addLocked(const std::string &shownPath, const std::string &path, ArchiveLock &lock, Inputs &inputs,
              const std::function<void()> &beat, AddRun *run);
int lockForRun(AddRun &run, const std::function<void()> &beat);
int afterRunAdd(AddRun &run, int code);

// --- deleting entries --------------------------------------------------------------------------------

// A name as the caller gave it matches an entry byte for byte, or matches the name the unzip engine lists
// for an entry not stored as UTF-8; never as a pattern, so "*", "?" and "[" are plain characters.
bool isNamed(zip_t *za, zip_uint64_t index, const std::unordered_set<std::string> &names) {
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (raw != nullptr && names.count(raw) != 0)
        return true;
    const char *listed = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    return listed != nullptr && names.count(listed) != 0;
}

struct Deletion {
    std::vector<zip_uint64_t> indexes;
    std::vector<std::string> names; // as stored, for the progress lines
};

Deletion entriesNamed(zip_t *za, const std::unordered_set<std::string> &names,
                      std::unordered_set<std::string> &matched) {
    Deletion found;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_uint64_t i = 0; i < zip_uint64_t(std::max<zip_int64_t>(count, 0)); ++i) {
        if (!isNamed(za, i, names))
            continue;
        found.indexes.push_back(i);
        const char *raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
        const char *listed = zip_get_name(za, i, ZIP_FL_ENC_GUESS);
        found.names.emplace_back(raw != nullptr ? raw : "");
        matched.insert(found.names.back());
        if (listed != nullptr)
            matched.insert(listed);
    }
    return found;
}

int deleteFailure(const std::string &path, const SourceReport &report, const std::string &libzipWhy) {
    const std::string why = report.detail.empty() ? libzipWhy : report.detail;
    if (report.failure == SourceFailure::Read)
        return fail(kBadArchive, "zip error: could not read archive (" + path + "): " + why);
    return fail(kWriteFailed, "zip error: could not write archive (" + path + "): " + why);
}

void warnUnmatched(const std::unordered_set<std::string> &names,
                   const std::unordered_set<std::string> &matched) {
    for (const std::string &name : names) {
        if (matched.count(name) == 0)
            print("zip warning: name not matched: " + name + "\n");
    }
}

// The names as the caller gave them, and the stored bytes of the entries listed under them in the
// archive's names encoding; a stored form counts as its listed name matched.
struct NamesToDelete {
    std::unordered_set<std::string> wanted;
    std::unordered_map<std::string, std::string> listedAs; // stored bytes -> the name given
};

NamesToDelete storedFormsOf(const ArchiveFile &file, const std::unordered_set<std::string> &names) {
    NamesToDelete forms{names, {}};
    kzunzip::Catalog catalog;
    zipformat::EngineError error;
    if (file.fd < 0 || !kzunzip::readCatalog(file.fd, uint64_t(file.status.st_size), catalog, error,
                                             g_settings.nameEncoding))
        return forms;
    for (const kzunzip::Entry &e : catalog.entries) {
        if (e.name != e.rawName && names.count(std::string(e.name)) != 0) {
            forms.wanted.emplace(e.rawName);
            forms.listedAs.emplace(e.rawName, e.name);
        }
    }
    return forms;
}

std::unordered_set<std::string> matchedNames(const NamesToDelete &forms,
                                             const std::unordered_set<std::string> &matched) {
    std::unordered_set<std::string> all = matched;
    for (const std::string &stored : matched) {
        const auto listed = forms.listedAs.find(stored);
        if (listed != forms.listedAs.end())
            all.insert(listed->second);
    }
    return all;
}

int deleteNamed(const ArchiveFile &file, const std::unordered_set<std::string> &givenNames,
                const std::function<void()> &beat) {
    const NamesToDelete forms = storedFormsOf(file, givenNames);
    const std::unordered_set<std::string> &names = forms.wanted;
    const DirectDeletion direct = deleteDirectly(file, names, beat);
    if (direct.outcome != DirectDeletion::Outcome::NotPossible) {
        warnUnmatched(givenNames, matchedNames(forms, std::unordered_set<std::string>(direct.deleted.begin(),
                                                                                      direct.deleted.end())));
        if (direct.outcome == DirectDeletion::Outcome::NothingMatched)
            return fail(kNothingToDo, "zip error: Nothing to do! (" + file.path + ")");
        if (direct.outcome == DirectDeletion::Outcome::Failed)
            return fail(kWriteFailed,
                        "zip error: could not write archive (" + file.path + "): " + direct.why);
        for (const std::string &name : direct.deleted)
            print("deleting: " + name + "\n");
        return kOk;
    }
    auto plan = std::make_shared<WritePlan>();
    plan->deletes = true;
    auto report = std::make_shared<SourceReport>();
    zip_t *za = nullptr;
    if (const int code = openArchive(file, plan, report, beat, za); code != kOk)
        return code;
    Archive archive(za);
    std::unordered_set<std::string> matched;
    const Deletion found = entriesNamed(archive.get(), names, matched);
    warnUnmatched(givenNames, matchedNames(forms, matched));
    if (found.indexes.empty())
        return fail(kNothingToDo, "zip error: Nothing to do! (" + file.path + ")");
    for (const zip_uint64_t index : found.indexes) {
        if (zip_delete(archive.get(), index) != 0)
            return fail(kWriteFailed, "zip error: " + std::string(zip_strerror(archive.get())));
    }
    std::string why;
    if (!archive.commit(why))
        return deleteFailure(file.path, *report, why);
    for (const std::string &name : found.names)
        print("deleting: " + name + "\n");
    return kOk;
}

int deleteEntries(const ZCL &request) {
    const std::string shownPath = request.lpszZipFN != nullptr ? request.lpszZipFN : "";
    if (shownPath.empty())
        return fail(kBadArchive, "zip error: no archive name given");
    std::unordered_set<std::string> names;
    for (int i = 0; request.FNV != nullptr && i < request.argc; ++i) {
        if (request.FNV[i] != nullptr)
            names.insert(request.FNV[i]);
    }
    if (names.empty())
        return fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")");
    g_run = Run{};
    Heartbeat heartbeat(signalCaller);
    const std::function<void()> beat = [&heartbeat] { heartbeat.beat(); };
    const std::string path = kzrecover::resolvedPath(shownPath);
    ArchiveLock lock;
    if (const int code = prepareArchive(path, lock, beat); code != kOk)
        return code;
    if (lock.state() != ArchiveLock::State::Held || lock.status().st_size == 0)
        return fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")");
    return deleteNamed(ArchiveFile{path, lock.fd(), lock.writable(), lock.status()}, names, beat);
}

int archiveFiles(const ZCL &request) {
    const std::string shownPath = request.lpszZipFN != nullptr ? request.lpszZipFN : "";
    if (request.argc <= 0 || request.FNV == nullptr)
        return fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")");
    if (shownPath.empty())
        return fail(kBadArchive, "zip error: no archive name given");

    Inputs inputs;
    g_keptTrials = 0;
    for (int i = 0; i < request.argc; ++i) {
        const char *name = request.FNV[i];
        const int code = name != nullptr
                             ? collectInput(name, inputs)
                             : fail(kNothingToDo, "zip error: Nothing to do! (" + shownPath + ")");
        if (code != kOk)
            return code;
    }
    g_run = Run{};
    // While the engine waits for the archive or works through a large file, the caller's print hook
    // hears from it with no text, so the caller's window stays alive.
    Heartbeat heartbeat(signalCaller);
    const std::function<void()> beat = [&heartbeat] { heartbeat.beat(); };
    const std::string path = kzrecover::resolvedPath(shownPath);
    AddRun *run = g_addRun.covers(path) ? &g_addRun : nullptr;
    ArchiveLock single;
    ArchiveLock &lock = run != nullptr ? run->lock() : single;
    int code = run != nullptr ? lockForRun(*run, beat) : prepareArchive(path, lock, beat);
    if (code == kOk)
        code = addLocked(shownPath, path, lock, inputs, beat, run);
    return run != nullptr ? afterRunAdd(*run, code) : code;
}

int addLocked(const std::string &shownPath, const std::string &path, ArchiveLock &lock, Inputs &inputs,
              const std::function<void()> &beat, AddRun *run) {
    if (lock.state() == ArchiveLock::State::Held)
        leaveOutArchive(lock.status(), inputs);
    if (inputs.empty())
        return fail(kNothingToDo,
                    "zip error: Nothing to do! The archive cannot be added to itself (" + shownPath + ")");
    if (g_run.stopRequested)
        return fail(kStopped, "  stopped: " + inputs.front().name + " (the archive is as it was)");
    return addInputs(ArchiveFile{path, lock.fd(), lock.writable(), lock.status()}, inputs, beat, run);
}

// --- runs of adds (AddRun.h) --------------------------------------------------------------------------

int runFlushFailed(const std::string &path, const std::string &why) {
    return fail(kWriteFailed, "zip error: could not write archive (" + path + "): " + why +
                                  "; it is as it was at the run's last flush");
}

// The run's lock serves again while no reader waits for it; otherwise a flush point lets it go and the
// lock is taken anew, as for a single add, with a waiting reader going first.
int lockForRun(AddRun &run, const std::function<void()> &beat) {
    if (run.lockServes()) {
        run.lock().refresh();
        return kOk;
    }
    std::string why;
    if (!run.flush(true, why))
        return runFlushFailed(run.path(), why);
    return prepareArchive(run.path(), run.lock(), beat);
}

// An add in place writes under the run's journal; any other change rewrites the archive durably as a
// single add does, after a flush point, so that the run's journal never outlives its file.
int joinRun(AddRun *run, const std::string &path, WritePlan &plan) {
    if (run == nullptr)
        return kOk;
    if (plan.append) {
        plan.runJournal = &run->journal();
        return kOk;
    }
    std::string why;
    return run->flush(false, why) ? kOk : runFlushFailed(path, why);
}

// The run's archive is as its last add in place left it: that add's directory is where the next one
// goes, without the whole directory read again.
std::shared_ptr<WritePlan> planInRun(AddRun *run, const ArchiveFile &file, const Inputs &inputs) {
    const std::optional<KnownArchive> *known = run != nullptr ? &run->known() : nullptr;
    if (known == nullptr || !*known || (*known)->size != uint64_t(file.status.st_size))
        return planFor(file, inputs);
    for (const Input &in : inputs) {
        if ((*known)->names.count(in.name) != 0)
            return planFor(file, inputs);
    }
    auto plan = std::make_shared<WritePlan>();
    plan->append = (*known)->end;
    return plan;
}

void learnFromAdd(AddRun *run, int archiveFd, const SourceReport &report, const Inputs &inputs) {
    if (run == nullptr)
        return;
    std::optional<KnownArchive> &known = run->known();
    struct stat st {};
    DirectoryEnd end;
    if (!report.wroteInPlace || fstat(archiveFd, &st) != 0 ||
        !readDirectoryEnd(archiveFd, 0, uint64_t(st.st_size), end)) {
        known.reset();
        return;
    }
    if (!known) {
        kzunzip::Catalog catalog;
        zipformat::EngineError error;
        if (!kzunzip::readCatalog(archiveFd, uint64_t(st.st_size), catalog, error))
            return;
        known.emplace();
        for (const kzunzip::Entry &e : catalog.entries)
            known->names.emplace(e.rawName);
    }
    for (const Input &in : inputs)
        known->names.insert(in.name);
    known->size = uint64_t(st.st_size);
    known->end = end;
}

int afterRunAdd(AddRun &run, int code) {
    std::string why;
    if (!run.afterAdd(why) && code == kOk)
        return runFlushFailed(run.path(), why);
    return code;
}

int finishRun() {
    const std::string path = g_addRun.path();
    std::string why;
    return g_addRun.finish(why) ? kOk : runFlushFailed(path, why);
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
    g_settings.nameEncoding =
        options != nullptr && options->szNameEncoding != nullptr ? options->szNameEncoding : "";
    g_settings.options.szRootDir = nullptr;
    g_settings.options.Date = nullptr;
    g_settings.options.szNameEncoding = nullptr;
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
        code = g_settings.options.fDeleteEntries != 0 ? deleteEntries(request) : archiveFiles(request);
    } catch (const std::exception &e) {
        code = fail(kWriteFailed, std::string("zip error: ") + e.what());
    } catch (...) {
        code = fail(kWriteFailed, "zip error: unexpected failure");
    }
    g_busy = false;
    if (g_finishRunAfterAdd) {
        g_finishRunAfterAdd = false;
        finishRun();
    }
    return code;
}

int ZpBeginRun(const char *lpszZipFN) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (lpszZipFN == nullptr || *lpszZipFN == '\0')
        return fail(kBadArchive, "zip error: no archive name given");
    if (!g_addRun.begin(kzrecover::resolvedPath(lpszZipFN)))
        return fail(kWriteFailed, "zip error: a run of adds to another archive is open");
    return kOk;
}

int ZpEndRun(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_addRun.leave())
        return kOk;
    // Ended from the print hook, in the middle of an add: the add finishes first.
    if (g_busy) {
        g_finishRunAfterAdd = true;
        return kOk;
    }
    try {
        return finishRun();
    } catch (const std::exception &e) {
        return fail(kWriteFailed, std::string("zip error: ") + e.what());
    } catch (...) {
        return fail(kWriteFailed, "zip error: unexpected failure");
    }
}
