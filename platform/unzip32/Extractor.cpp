#include "Extractor.h"

#include "BackgroundWriter.h"

#include "FileIo.h"
#include "LittleEndian.h"
#include "PendingFile.h"
#include "Records.h"
#include "SingleEntryArchive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kzunzip {

namespace {

using namespace zipformat;

constexpr uint64_t kMaxLinkTarget = 4095;
// Below this size a file is written without asking for the free space first.
constexpr uint64_t kCheckSpaceFrom = 16 << 20;
// From this size on, writing on a second thread pays for the thread.
constexpr uint64_t kWriteBehindFrom = 32 << 20;
constexpr int kAnswerReplace = IDM_REPLACE_YES;
constexpr int kAnswerNone = IDM_REPLACE_NONE;

// Read with the local header: all of a small entry's data, the start of a large one's.
constexpr size_t kHeadBytes = 64 << 10;
constexpr uint16_t kStrongEncryption = 0x40;

// A password answer, wiped once it is no longer needed.
struct PasswordBuffer {
    char text[256] = {};
    ~PasswordBuffer() { explicit_bzero(text, sizeof text); }
};

bool isDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

// The bytes an encrypted entry's data starts with before any of its content: the traditional 12-byte
// header, or the AES salt and password check; an entry shorter than that holds no data at all.
uint64_t encryptionHeaderSize(const Entry &e) {
    if (!e.encrypted() || (e.flags & kStrongEncryption))
        return 0;
    if (!e.isAes())
        return 12;
    constexpr uint64_t kCheck = 2, kMac = 10;
    return e.aesStrength >= 1 && e.aesStrength <= 3 ? 4 + 4 * e.aesStrength + kCheck + kMac : 0;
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

// The request's name rule, the same for writing and for looking.
PathPlan planFor(const DCL &request, const std::string &storedName) {
    return planPath(storedName, request.ndflag != 0, request.SpaceToUnderscore != 0);
}

std::string extractionFolder(const DCL &request) {
    return request.lpszExtractDir && *request.lpszExtractDir ? request.lpszExtractDir : ".";
}

// Opens the folder part in dirFd, never through a symbolic link; with create, makes it first when
// missing. -1 with errno set.
int openFolder(int dirFd, const std::string &part, bool create) {
    int fd = openat(dirFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create && mkdirat(dirFd, part.c_str(), 0777) == 0)
        fd = openat(dirFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// The extraction folder of a reading run's last request, open for its next one: a dialog extracts entry
// after entry into one folder, and opening it costs as much as a tenth of writing a small file.
struct KeptFolder {
    std::mutex mutex;
    uint64_t hold = 0;
    std::string path;
    int fd = -1;
    struct stat status {};
};

KeptFolder &keptFolder() {
    static KeptFolder folder;
    return folder;
}

void closeKept(KeptFolder &k) {
    if (k.fd >= 0)
        close(k.fd);
    k.fd = -1;
    k.hold = 0;
}

// Where the kernel has no such call (or a sandbox forbids it), every later walk goes part by part.
std::atomic<bool> resolveBeneathMissing{false};

// The whole folder path opened from dirFd in one call, with the walk's rules: never through a link,
// never above dirFd. -1 when that fails for any reason; the walk part by part then says why, or creates
// what is missing.
int openExistingFolders(int dirFd, const std::vector<std::string> &folders) {
    if (resolveBeneathMissing.load(std::memory_order_relaxed))
        return -1;
    std::string joined;
    for (const std::string &part : folders) {
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = int(syscall(SYS_openat2, dirFd, joined.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        resolveBeneathMissing.store(true, std::memory_order_relaxed);
    return fd;
}

} // namespace

// Walks as extraction walks, one folder at a time from the extraction folder, so no path is ever longer
// than one name: a target far below PATH_MAX is found as surely as one near the top.
int lookUpTarget(const DCL &request, const std::string &storedName, std::string &shown) {
    const PathPlan plan = planFor(request, storedName);
    shown = plan.path();
    if (!plan.refusal.empty() || plan.leaf.empty())
        return UZ_TARGET_NONE;
    const std::string folder = extractionFolder(request);
    // Most targets are new, and one look along the whole path says so: it passes every folder the walk
    // would enter (and linked ones besides), so where it finds nothing the walk finds nothing either.
    struct stat st;
    if (fstatat(AT_FDCWD, (folder + "/" + shown).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return UZ_TARGET_NEW;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < plan.folders.size(); ++i) {
        const int next = openFolder(fd, plan.folders[i], false);
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return UZ_TARGET_NEW;
    const bool taken = fstatat(fd, plan.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(fd);
    return taken ? UZ_TARGET_TAKEN : UZ_TARGET_NEW;
}

struct Extractor::Target {
    int dirFd = -1;
    std::string leaf;
    std::string shown; // the path below the extraction folder, for messages and the replace hook
};

// An entry's data opened for reading: straight from the archive file, or through libzip's archive of
// that entry alone.
class Extractor::Data {
public:
    Data(int fd, uint64_t dataStart, const Entry &e, std::string_view head)
        : stream_(std::in_place, fd, dataStart, e, head) {}
    Data(zip_t *za, zip_file_t *file, const Entry &e) : za_(za), file_(file) { stream_.emplace(file, e); }
    ~Data() {
        stream_.reset();
        if (file_)
            zip_fclose(file_);
        if (za_)
            zip_discard(za_);
    }
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    EntryStream &stream() { return *stream_; }

private:
    zip_t *za_ = nullptr;
    zip_file_t *file_ = nullptr;
    std::optional<EntryStream> stream_;
};

void dropKeptFolder() {
    KeptFolder &k = keptFolder();
    std::lock_guard<std::mutex> guard(k.mutex);
    closeKept(k);
}

Extractor::Extractor(Archive &archive, const DCL &request, USERFUNCTIONS *hooks, Reporter &reporter,
                     uint64_t hold)
    : archive_(archive), request_(request), hooks_(hooks), reporter_(reporter), hold_(hold) {}

Extractor::~Extractor() {
    explicit_bzero(password_.data(), password_.size());
    if (rootFd_ < 0)
        return;
    // A folder taken from the kept one is still the folder it was when kept.
    if (hold_ == 0 || (!rootStatusKnown_ && fstat(rootFd_, &rootStatus_) != 0)) {
        close(rootFd_);
        return;
    }
    KeptFolder &k = keptFolder();
    std::lock_guard<std::mutex> guard(k.mutex);
    closeKept(k);
    k.hold = hold_;
    k.path = rootPath_;
    k.fd = rootFd_;
    k.status = rootStatus_;
}

// The folder kept from the hold's last request serves while the path still leads to that very folder:
// then opening the path would give it again. A folder renamed away, or replaced by another or by a link
// to another, is a different one at the path, and is opened anew.
bool Extractor::takeKeptFolder(const std::string &dir) {
    KeptFolder &k = keptFolder();
    std::lock_guard<std::mutex> guard(k.mutex);
    if (k.fd < 0 || hold_ == 0 || k.hold != hold_ || k.path != dir)
        return false;
    struct stat now;
    if (stat(dir.c_str(), &now) != 0 || !S_ISDIR(now.st_mode) || now.st_dev != k.status.st_dev ||
        now.st_ino != k.status.st_ino) {
        closeKept(k);
        return false;
    }
    rootFd_ = k.fd;
    rootStatus_ = k.status;
    rootStatusKnown_ = true;
    k.fd = -1;
    k.hold = 0;
    return true;
}

void Extractor::closeFolder(int fd) const {
    if (fd >= 0 && fd != rootFd_)
        close(fd);
}

// A failure on the side of the files written: a full disk stops the request (50); anything else skips
// only this entry (1), with the system's reason.
void Extractor::failTarget(int err, const std::string &shown, const std::string &action) {
    if (isDiskFull(err)) {
        fail(archiveError(kDiskFull, "error: " + shown + ": disk full"));
    } else if (err == EISDIR) {
        fail(entryError(kWarning, "error: " + shown + ": refused, a folder of that name is in the way"));
    } else {
        fail(entryError(kWarning, "error: " + shown + ": cannot " + action + ": " + std::strerror(err)));
    }
}

void Extractor::fail(const EngineError &error) {
    reporter_.fail(error);
    if (error.scope == EngineError::Scope::Archive)
        stopped_ = true;
}

void Extractor::failTooLong(const std::string &shown, const std::string &part) {
    fail(entryError(kWarning, "error: " + shown + ": refused, the name \"" + part +
                                  "\" is too long for the file system (" + std::to_string(part.size()) +
                                  " bytes)"));
}

bool Extractor::begin() {
    const std::string dir = extractionFolder(request_);
    rootPath_ = dir;
    if (takeKeptFolder(dir))
        return true;
    rootFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int why = errno;
    if (rootFd_ < 0 && why == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        rootFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        why = ec ? ec.value() : errno;
    }
    if (rootFd_ >= 0)
        return true;
    struct stat st;
    if (why == ENOTDIR && stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        fail(archiveError(kBadRequest, "error: the extraction folder " + dir + " is a file"));
    else if (isDiskFull(why))
        fail(archiveError(kDiskFull, "error: cannot create the extraction folder " + dir + ": disk full"));
    else
        fail(archiveError(kBadRequest,
                          "error: cannot use the extraction folder " + dir + ": " + std::strerror(why)));
    return false;
}

// Walks the planned folders from the extraction folder down, never through a symbolic link.
// The result is the extraction folder's own descriptor when there are no folders; close it with
// closeFolder.
int Extractor::openFolders(const PathPlan &plan, const std::string &shown) {
    // Past the first entry of a folder its path exists: one call instead of one per part.
    if (plan.folders.size() > 1) {
        const int existing = openExistingFolders(rootFd_, plan.folders);
        if (existing >= 0)
            return existing;
    }
    int fd = rootFd_;
    for (const std::string &part : plan.folders) {
        const int next = openFolder(fd, part, true);
        const int why = errno;
        closeFolder(fd);
        fd = next;
        if (fd >= 0)
            continue;
        if (why == ELOOP || why == ENOTDIR || why == EEXIST)
            fail(entryError(kWarning, "error: " + shown + ": refused, the folder \"" + part +
                                          "\" on its path is a link or a file"));
        else if (why == ENAMETOOLONG)
            failTooLong(shown, part);
        else
            failTarget(why, shown, "create the folder \"" + part + "\"");
        return -1;
    }
    return fd;
}

// Plans the target and creates its folders. False when there is no file to write: a refusal, a failure,
// or a folder entry (whose folders now exist).
bool Extractor::prepare(const Entry &e, Target &t) {
    const PathPlan plan = planFor(request_, std::string(e.name));
    if (!plan.refusal.empty()) {
        fail(entryError(kWarning, "error: " + std::string(e.name) + ": refused, " + plan.refusal));
        return false;
    }
    for (const std::string &note : plan.notes)
        fail(entryError(kWarning, "warning: " + std::string(e.name) + ": " + note));
    t.shown = plan.path();
    if (plan.leaf.empty() && plan.folders.empty())
        return false;
    t.dirFd = openFolders(plan, t.shown);
    t.leaf = plan.leaf;
    return t.dirFd >= 0 && !t.leaf.empty();
}

bool Extractor::mayReplace(const Target &t, const Entry &e) {
    if (request_.noflag && !request_.ExtractOnlyNewer)
        return true; // the write itself finds out what is in the way
    struct stat st;
    if (fstatat(t.dirFd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENAMETOOLONG)
            return true; // nothing there yet
        failTooLong(t.shown, t.leaf);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        failTarget(EISDIR, t.shown, "replace");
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

// What must hold before an entry's data is read: the directory record is sound, a local header is
// where it points and agrees with it on method and encryption, and header and data end within the
// span the overlap check gave the entry. Gives where the data starts, and the first of its bytes,
// read together with the local header.
bool Extractor::checkEntry(const Entry &e, uint64_t &dataStart, std::string_view &head) {
    if (e.flaw == Flaw::DuplicateZip64) {
        fail(entryError(kDamaged, "error: " + std::string(e.name) +
                                      ": its directory record holds two Zip64 fields, skipped"));
        return false;
    }
    const std::string overlap =
        "error: " + std::string(e.name) +
        ": its data overlaps other data of the archive (damaged or a zip bomb), skipped";
    if (e.flaw == Flaw::Overlaps) {
        fail(entryError(kDamaged, overlap));
        return false;
    }
    const size_t slot = size_t(std::min<uint64_t>(e.dataLimit - e.offset, kHeadBytes));
    // Only what is read: zeroing the whole head for every small entry showed in profiles.
    head_.resize(slot);
    const uint8_t *h = head_.data();
    if (slot < kLocalHeader || !archive_.readNear(head_.data(), slot, e.offset) || le32(h) != kLocalSig) {
        fail(entryError(kDamaged, "error: " + std::string(e.name) +
                                      ": no local header where the directory points, skipped"));
        return false;
    }
    if (le16(h + 8) != e.method || ((le16(h + 6) ^ e.flags) & 1) != 0) {
        fail(entryError(kDamaged,
                        "error: " + std::string(e.name) +
                            ": its local header disagrees with the directory on method or encryption, "
                            "skipped"));
        return false;
    }
    const uint64_t headerSize = kLocalHeader + le16(h + 26) + le16(h + 28);
    dataStart = e.offset + headerSize;
    if (dataStart > e.dataLimit || e.dataLimit - dataStart < e.csize) {
        fail(entryError(kDamaged, overlap));
        return false;
    }
    if (e.csize < encryptionHeaderSize(e)) {
        fail(entryError(kDamagedEntry,
                        "error: " + std::string(e.name) +
                            ": damaged, its encrypted data is shorter than its encryption header, "
                            "skipped"));
        return false;
    }
    const size_t first = headerSize < slot ? size_t(std::min<uint64_t>(slot - headerSize, e.csize)) : 0;
    head = std::string_view(reinterpret_cast<const char *>(h) + (first ? headerSize : 0), first);
    return true;
}

zip_file_t *Extractor::openEncrypted(zip_t *za, const Entry &e) {
    const zip_flags_t flags = EntryStream::openFlags(e);
    const auto attempt = [&](const char *password, int &zipError) -> zip_file_t * {
        // No tool encrypts with an empty password, and libzip takes one for no password at all.
        if (!*password) {
            zipError = ZIP_ER_WRONGPASSWD;
            return nullptr;
        }
        zip_file_t *file = zip_fopen_index_encrypted(za, 0, flags, password);
        zipError = file ? 0 : zip_error_code_zip(zip_get_error(za));
        zip_error_clear(za);
        return file;
    };
    int zipError = 0;
    if (havePassword_) {
        if (zip_file_t *file = attempt(password_.c_str(), zipError))
            return file;
    }
    // Asked at most three times, so a hook that keeps giving wrong answers cannot hold us forever.
    bool given = false;
    for (int turn = 0; turn < 3 && hooks_ && hooks_->password && zipError != ZIP_ER_ENCRNOTSUPP; ++turn) {
        PasswordBuffer buf;
        if (hooks_->password(buf.text, int(sizeof buf.text), "Enter password for",
                             std::string(e.name).c_str()) != 0)
            break;
        buf.text[sizeof buf.text - 1] = '\0';
        given = true;
        if (zip_file_t *file = attempt(buf.text, zipError)) {
            password_ = buf.text;
            havePassword_ = true;
            return file;
        }
        if (zipError != ZIP_ER_WRONGPASSWD && zipError != ZIP_ER_NOPASSWD)
            break;
    }
    if (zipError == 0 || zipError == ZIP_ER_WRONGPASSWD || zipError == ZIP_ER_NOPASSWD) {
        fail(entryError(kBadPassword,
                        "error: " + std::string(e.name) +
                            (given || havePassword_ ? ": wrong password, skipped"
                                                    : ": wrong password (none given), skipped")));
        return nullptr;
    }
    zip_error_t ze;
    zip_error_init_with_code(&ze, zipError);
    fail(entryError(codeForZipError(zipError, true),
                    "error: " + std::string(e.name) + ": " + zip_error_strerror(&ze) + ", skipped"));
    zip_error_fini(&ze);
    return nullptr;
}

std::unique_ptr<Extractor::Data> Extractor::openData(const Entry &e, uint64_t dataStart,
                                                     std::string_view head) {
    if (EntryStream::readsItself(e))
        return std::make_unique<Data>(archive_.fd(), dataStart, e, head);
    int zipError = 0;
    zip_t *za = openSingleEntryArchive(archive_.fd(), e, dataStart - e.offset + e.csize, zipError);
    zip_file_t *file = nullptr;
    if (za) {
        file = e.encrypted() ? openEncrypted(za, e) : zip_fopen_index(za, 0, EntryStream::openFlags(e));
        if (!file && !e.encrypted())
            zipError = zip_error_code_zip(zip_get_error(za));
    }
    if (!file) {
        if (zipError != 0) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, zipError);
            fail(entryError(codeForZipError(zipError, false),
                            "error: " + std::string(e.name) + ": " + zip_error_strerror(&ze) + ", skipped"));
            zip_error_fini(&ze);
        }
        if (za)
            zip_discard(za);
        return nullptr;
    }
    return std::make_unique<Data>(za, file, e);
}

// Streams the entry's data into a file, a text, the print hook, or nowhere (test); never more than the
// entry declares. Large files are written on a second thread while the decoder goes on.
bool Extractor::copyData(EntryStream &stream, const Entry &e, int outFd, std::string *into) {
    std::optional<BackgroundWriter> writer;
    if (outFd >= 0 && e.size >= kWriteBehindFrom)
        writer.emplace(outFd, EntryStream::chunkSize());
    uint64_t total = 0;
    for (;;) {
        unsigned char *buffer = nullptr;
        if (writer) {
            if (!(buffer = writer->freeBuffer())) {
                failTarget(errno, std::string(e.name), "write");
                return false;
            }
            stream.useOutput(buffer);
        }
        const char *data = nullptr;
        const long got = stream.read(data);
        if (got < 0) {
            fail(entryError(stream.error().code,
                            "error: " + std::string(e.name) + ": " + stream.error().message));
            return false;
        }
        if (got == 0)
            break;
        total += uint64_t(got);
        if (total > e.size) {
            fail(entryError(kDamagedEntry,
                            "error: " + std::string(e.name) + ": holds more data than its stated size"));
            return false;
        }
        if (into) {
            into->append(data, size_t(got));
        } else if (writer) {
            writer->submit(buffer, data, size_t(got));
        } else if (outFd >= 0 && !writeAll(outFd, data, size_t(got))) {
            failTarget(errno, std::string(e.name), "write");
            return false;
        } else if (outFd < 0 && request_.ncflag) {
            reporter_.raw(data, size_t(got));
        }
    }
    if (writer && !writer->finish()) {
        failTarget(errno, std::string(e.name), "write");
        return false;
    }
    if (total != e.size) {
        fail(entryError(kDamagedEntry,
                        "error: " + std::string(e.name) + ": holds less data than its stated size"));
        return false;
    }
    return true;
}

void Extractor::clearLeftovers(int dirFd) {
    struct stat st;
    if (fstat(dirFd, &st) == 0 && archive_.firstVisit(st))
        removeLeftovers(dirFd);
}

// The file is written unnamed (or under a locked temporary name) and named only once its data checked
// out, so nobody ever sees a partial file under the entry's name, and an existing file stays as it was
// unless it is replaced whole.
void Extractor::writeFile(EntryStream &stream, const Entry &e, const Target &t) {
    struct statvfs vfs;
    if (e.size >= kCheckSpaceFrom && fstatvfs(t.dirFd, &vfs) == 0 && e.size / vfs.f_frsize > vfs.f_bavail) {
        fail(entryError(kDiskFull, "error: " + t.shown + ": disk full, " + std::to_string(e.size) +
                                       " bytes do not fit"));
        return;
    }
    clearLeftovers(t.dirFd);
    // The stored mode asks no more than a new file's creator would: the umask limits it, and set-id
    // and sticky bits are never taken from an archive.
    const unsigned perms = e.unixMode() & 0777;
    PendingFile file;
    if (!file.create(t.dirFd, perms ? perms : 0666)) {
        failTarget(errno, t.shown, "create");
        return;
    }
    if (!copyData(stream, e, file.fd(), nullptr))
        return;
    const timespec when{entryTime(e), 0};
    const timespec times[2] = {when, when};
    futimens(file.fd(), times);
    if (file.publish(t.leaf))
        return;
    if (errno == ENAMETOOLONG)
        failTooLong(t.shown, t.leaf);
    else
        failTarget(errno, t.shown, "write");
}

// Links are made only when their target cannot lead out of the extraction folder: relative and
// without "..". Nothing is ever written through a link, so a link made here cannot be abused later.
void Extractor::writeLink(EntryStream &stream, const Entry &e, const Target &t) {
    if (e.size > kMaxLinkTarget) {
        fail(entryError(kDamagedEntry, "error: " + std::string(e.name) + ": link target too long, skipped"));
        return;
    }
    std::string target;
    if (!copyData(stream, e, -1, &target))
        return;
    if (!linkTargetIsSafe(target)) {
        fail(entryError(kWarning, "error: " + std::string(e.name) +
                                      ": refused, the link points outside the folder (" + target + ")"));
        return;
    }
    clearLeftovers(t.dirFd);
    const std::string temp = temporaryName();
    if (symlinkat(target.c_str(), t.dirFd, temp.c_str()) != 0 ||
        renameat(t.dirFd, temp.c_str(), t.dirFd, t.leaf.c_str()) != 0) {
        const int why = errno;
        unlinkat(t.dirFd, temp.c_str(), 0);
        if (why == ENAMETOOLONG)
            failTooLong(t.shown, t.leaf);
        else
            failTarget(why, t.shown, "create the link");
    }
}

void Extractor::process(const Entry &e, const Target *t) {
    uint64_t dataStart = 0;
    std::string_view head;
    if (!checkEntry(e, dataStart, head))
        return;
    const std::unique_ptr<Data> data = openData(e, dataStart, head);
    if (!data)
        return;
    if (!t)
        copyData(data->stream(), e, -1, nullptr);
    else if (e.isUnixLink())
        writeLink(data->stream(), e, *t);
    else
        writeFile(data->stream(), e, *t);
}

void Extractor::run(size_t index) {
    const Entry &e = archive_.catalog().entries[index];
    if (request_.ncflag || request_.ntflag) {
        if (!e.isFolder())
            process(e, nullptr);
        return;
    }
    Target t;
    if (prepare(e, t) && mayReplace(t, e))
        process(e, &t);
    closeFolder(t.dirFd);
}

} // namespace kzunzip
