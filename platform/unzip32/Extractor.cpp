#include "Extractor.h"

#include "EntryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kzunzip {

namespace {

constexpr uint64_t kMaxLinkTarget = 4095;
// Below this size a file is written without asking for the free space first.
constexpr uint64_t kCheckSpaceFrom = 16 << 20;
constexpr int kAnswerReplace = IDM_REPLACE_YES;
constexpr int kAnswerNone = IDM_REPLACE_NONE;

std::string errnoText() {
    return std::strerror(errno);
}

bool writeAll(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        n -= size_t(done);
    }
    return true;
}

// Stored times are local. mktime consults the time zone file on every call, so its offset is kept for
// the last hour of a day asked for: entries of an archive mostly share a few days.
time_t localTime(struct tm tm) {
    thread_local int lastKey = -1;
    thread_local time_t lastOffset = 0;
    const int key = ((tm.tm_year * 12 + tm.tm_mon) * 31 + tm.tm_mday) * 24 + tm.tm_hour;
    const time_t asUtc = timegm(&tm);
    if (key != lastKey) {
        struct tm probe = tm;
        probe.tm_isdst = -1;
        lastOffset = asUtc - mktime(&probe);
        lastKey = key;
    }
    return asUtc - lastOffset;
}

time_t entryTime(const Entry &e) {
    if (e.unixMtime >= 0)
        return time_t(e.unixMtime);
    struct tm tm {};
    tm.tm_year = ((e.dosDate >> 9) & 0x7F) + 80;
    tm.tm_mon = ((e.dosDate >> 5) & 0x0F) - 1;
    tm.tm_mday = e.dosDate & 0x1F;
    tm.tm_hour = (e.dosTime >> 11) & 0x1F;
    tm.tm_min = (e.dosTime >> 5) & 0x3F;
    tm.tm_sec = (e.dosTime & 0x1F) * 2;
    return localTime(tm);
}

// A temporary name beside the target; the target itself is replaced only by a rename.
std::string tempName() {
    thread_local unsigned long serial = std::random_device{}();
    char name[48];
    std::snprintf(name, sizeof name, ".kzunzip-%016lx.tmp", ++serial);
    return name;
}

// The process's file mode mask, read once without changing it (umask() can only be read by setting it).
mode_t processUmask() {
    static const mode_t mask = [] {
        mode_t m = 022;
        if (FILE *f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    m = mode_t(value);
                    break;
                }
            }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

bool linkTargetIsSafe(const std::string &target) {
    if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos ||
        target.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        if (target.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

struct Extractor::Target {
    int dirFd = -1;
    std::string leaf;
    std::string shown; // the path below the extraction folder, for messages and the replace hook
};

Extractor::Extractor(Archive &archive, const DCL &request, USERFUNCTIONS *hooks, Reporter &reporter)
    : archive_(archive), request_(request), hooks_(hooks), reporter_(reporter) {}

Extractor::~Extractor() {
    if (rootFd_ >= 0)
        close(rootFd_);
}

void Extractor::closeFolder(int fd) const {
    if (fd >= 0 && fd != rootFd_)
        close(fd);
}

bool Extractor::begin() {
    const char *dir = request_.lpszExtractDir && *request_.lpszExtractDir ? request_.lpszExtractDir : ".";
    rootFd_ = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        rootFd_ = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (rootFd_ < 0) {
        reporter_.fail(kDiskFull,
                       std::string("error: cannot use the extraction folder ") + dir + ": " + errnoText());
        return false;
    }
    return true;
}

// Walks the planned folders from the extraction folder down, never through a symbolic link.
// The result is the extraction folder's own descriptor when there are no folders; close it with
// closeFolder.
int Extractor::openFolders(const PathPlan &plan, const std::string &shown) {
    int fd = rootFd_;
    for (const std::string &part : plan.folders) {
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && mkdirat(fd, part.c_str(), 0777) == 0)
            next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int why = errno;
        closeFolder(fd);
        fd = next;
        if (fd < 0 && (why == ELOOP || why == ENOTDIR)) {
            reporter_.fail(kWarning, "error: " + shown + ": refused, the folder \"" + part +
                                         "\" on its path is a link or a file");
            return -1;
        }
        if (fd < 0) {
            reporter_.fail(kDiskFull, "error: " + shown + ": cannot create the folder \"" + part +
                                          "\": " + std::strerror(why));
            return -1;
        }
    }
    return fd;
}

// Plans the target and creates its folders. False when there is no file to write: a refusal, a failure,
// or a folder entry (whose folders now exist).
bool Extractor::prepare(const Entry &e, Target &t) {
    const PathPlan plan = planPath(e.name, request_.ndflag != 0, request_.SpaceToUnderscore != 0);
    if (!plan.refusal.empty()) {
        reporter_.fail(kWarning, "error: " + e.name + ": refused, " + plan.refusal);
        return false;
    }
    for (const std::string &note : plan.notes)
        reporter_.fail(kWarning, "warning: " + e.name + ": " + note);
    t.shown.clear();
    for (const std::string &part : plan.folders)
        t.shown += part + "/";
    t.shown += plan.leaf;
    if (plan.leaf.empty() && plan.folders.empty())
        return false;
    t.dirFd = openFolders(plan, t.shown);
    t.leaf = plan.leaf;
    return t.dirFd >= 0 && !t.leaf.empty();
}

bool Extractor::mayReplace(const Target &t, const Entry &e) {
    if (request_.noflag && !request_.ExtractOnlyNewer)
        return true; // the write itself finds out whether a file is there
    struct stat st;
    if (fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        reporter_.fail(kDiskFull, "error: " + t.shown + ": a folder of that name is in the way");
        return false;
    }
    if (request_.ExtractOnlyNewer && st.st_mtime >= entryTime(e))
        return false;
    if (request_.noflag)
        return true;
    if (!request_.PromptToOverwrite || !hooks_ || !hooks_->replace || replaceNone_)
        return false;
    // The hook may read a fixed 256 bytes of the name (up to its zero byte): the buffer always has them.
    std::string name = t.shown;
    name.resize(std::max<size_t>(name.size(), 256), '\0');
    const int answer = hooks_->replace(name.data());
    if (answer == kAnswerNone)
        replaceNone_ = true;
    return answer == kAnswerReplace;
}

bool Extractor::tryPassword(zip_t *za, size_t index, const char *password, zip_file_t *&file, int &zipError) {
    file = zip_fopen_index_encrypted(za, index, EntryStream::openFlags(archive_.catalog().entries[index]),
                                     password);
    if (file)
        return true;
    zipError = zip_error_code_zip(zip_get_error(za));
    zip_error_clear(za);
    return false;
}

zip_file_t *Extractor::openData(zip_t *za, size_t index, const Entry &e) {
    zip_file_t *file = nullptr;
    int zipError = 0;
    if (!e.encrypted()) {
        if (tryPassword(za, index, nullptr, file, zipError))
            return file;
    } else if (havePassword_ && tryPassword(za, index, password_.c_str(), file, zipError)) {
        return file;
    } else {
        // Asked at most three times, so a hook that keeps giving wrong answers cannot hold us forever.
        for (int attempt = 0; attempt < 3 && hooks_ && hooks_->password; ++attempt) {
            char buf[256] = {};
            if (hooks_->password(buf, int(sizeof buf), "Enter password for", e.name.c_str()) != 0)
                break;
            buf[sizeof buf - 1] = '\0';
            if (tryPassword(za, index, buf, file, zipError)) {
                password_ = buf;
                havePassword_ = true;
                return file;
            }
            if (zipError != ZIP_ER_WRONGPASSWD)
                break;
        }
        if (zipError == 0 || zipError == ZIP_ER_WRONGPASSWD)
            zipError = ZIP_ER_WRONGPASSWD;
    }
    const int code = codeForZipError(zipError, e.encrypted());
    zip_error_t ze;
    zip_error_init_with_code(&ze, zipError);
    const std::string why = code == kBadPassword ? "wrong or missing password" : zip_error_strerror(&ze);
    zip_error_fini(&ze);
    reporter_.fail(code, "error: " + e.name + ": " + why + ", skipped");
    return nullptr;
}

// Streams the entry's data into a file, a text, the print hook, or nowhere (test); never more than the
// entry declares.
bool Extractor::copyData(zip_file_t *file, const Entry &e, int outFd, std::string *into) {
    EntryStream stream(file, e);
    uint64_t total = 0;
    for (;;) {
        const char *data = nullptr;
        const long got = stream.read(data);
        if (got < 0) {
            reporter_.fail(stream.errorCode(), "error: " + e.name + ": " + stream.reason());
            return false;
        }
        if (got == 0)
            break;
        total += uint64_t(got);
        if (total > e.size) {
            reporter_.fail(kDamagedEntry, "error: " + e.name + ": holds more data than its stated size");
            return false;
        }
        if (into) {
            into->append(data, size_t(got));
        } else if (outFd >= 0 && !writeAll(outFd, data, size_t(got))) {
            const bool full = errno == ENOSPC || errno == EDQUOT;
            stopped_ = full;
            reporter_.fail(kDiskFull,
                           "error: " + e.name + (full ? ": disk full" : ": cannot write: " + errnoText()));
            return false;
        } else if (outFd < 0 && request_.ncflag) {
            reporter_.raw(data, size_t(got));
        }
    }
    if (total != e.size) {
        reporter_.fail(kDamagedEntry, "error: " + e.name + ": holds less data than its stated size");
        return false;
    }
    return true;
}

bool Extractor::commit(const Entry &e, const Target &t, const std::string &temp, int fd) {
    const timespec when{entryTime(e), 0};
    const timespec times[2] = {when, when};
    futimens(fd, times);
    const std::string &written = temp.empty() ? t.leaf : temp;
    if (close(fd) != 0) {
        reporter_.fail(kDiskFull, "error: " + t.shown + ": cannot write: " + errnoText());
        unlinkat(t.dirFd, written.c_str(), 0);
        return false;
    }
    if (!temp.empty() && renameat(t.dirFd, temp.c_str(), t.dirFd, t.leaf.c_str()) != 0) {
        reporter_.fail(kDiskFull, "error: " + t.shown + ": cannot replace: " + errnoText());
        unlinkat(t.dirFd, temp.c_str(), 0);
        return false;
    }
    return true;
}

// A new file is written under its own name and removed again if anything fails. An existing file is
// only ever replaced by renaming a complete, checked temporary file over it.
void Extractor::writeFile(zip_file_t *file, const Entry &e, const Target &t) {
    struct statvfs vfs;
    if (e.size >= kCheckSpaceFrom && fstatvfs(t.dirFd, &vfs) == 0 && e.size / vfs.f_frsize > vfs.f_bavail) {
        reporter_.fail(kDiskFull,
                       "error: " + t.shown + ": disk full, " + std::to_string(e.size) + " bytes do not fit");
        return;
    }
    const unsigned perms = e.unixMode() & 0777;
    const mode_t mode = perms ? perms : 0666;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    std::string temp;
    int fd = openat(t.dirFd, t.leaf.c_str(), flags, mode);
    for (int attempt = 0; attempt < 100 && fd < 0 && errno == EEXIST; ++attempt) {
        temp = tempName();
        fd = openat(t.dirFd, temp.c_str(), flags, mode);
    }
    if (fd < 0) {
        stopped_ = errno == ENOSPC || errno == EDQUOT;
        reporter_.fail(kDiskFull, "error: " + t.shown + ": cannot create: " + errnoText());
        return;
    }
    const std::string &written = temp.empty() ? t.leaf : temp;
    if (!copyData(file, e, fd, nullptr)) {
        close(fd);
        unlinkat(t.dirFd, written.c_str(), 0);
        return;
    }
    if (perms && (perms & ~processUmask()) != perms)
        fchmod(fd, perms);
    commit(e, t, temp, fd);
}

// Links are made only when their target cannot lead out of the extraction folder: relative and
// without "..". Nothing is ever written through a link, so a link made here cannot be abused later.
void Extractor::writeLink(zip_file_t *file, const Entry &e, const Target &t) {
    if (e.size > kMaxLinkTarget) {
        reporter_.fail(kDamagedEntry, "error: " + e.name + ": link target too long, skipped");
        return;
    }
    std::string target;
    if (!copyData(file, e, -1, &target))
        return;
    if (!linkTargetIsSafe(target)) {
        reporter_.fail(kWarning,
                       "error: " + e.name + ": refused, the link points outside the folder (" + target + ")");
        return;
    }
    const std::string temp = tempName();
    if (symlinkat(target.c_str(), t.dirFd, temp.c_str()) != 0 ||
        renameat(t.dirFd, temp.c_str(), t.dirFd, t.leaf.c_str()) != 0) {
        reporter_.fail(kDiskFull, "error: " + t.shown + ": cannot create the link: " + errnoText());
        unlinkat(t.dirFd, temp.c_str(), 0);
    }
}

void Extractor::process(size_t index, const Entry &e, const Target *t) {
    if (e.overlaps) {
        reporter_.fail(kDamaged,
                       "error: " + e.name +
                           ": its data overlaps other data of the archive (damaged or a zip bomb), skipped");
        return;
    }
    std::string reason;
    zip_t *za = archive_.zip(reason);
    const char *raw = za ? zip_get_name(za, index, ZIP_FL_ENC_RAW) : nullptr;
    if (!za || !raw || e.rawName != raw) {
        reporter_.fail(kDamaged, "error: " + e.name + ": cannot read the archive: " +
                                     (za ? "its directory is inconsistent" : reason));
        return;
    }
    zip_file_t *file = openData(za, index, e);
    if (!file)
        return;
    if (!t)
        copyData(file, e, -1, nullptr);
    else if (e.isUnixLink())
        writeLink(file, e, *t);
    else
        writeFile(file, e, *t);
    zip_fclose(file);
}

void Extractor::run(size_t index) {
    const Entry &e = archive_.catalog().entries[index];
    if (request_.ncflag || request_.ntflag) {
        if (!e.isFolder())
            process(index, e, nullptr);
        return;
    }
    Target t;
    if (prepare(e, t) && mayReplace(t, e))
        process(index, e, &t);
    closeFolder(t.dirFd);
}

} // namespace kzunzip
