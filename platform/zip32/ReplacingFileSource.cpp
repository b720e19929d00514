/*
 * Lets libzip read an archive through one descriptor while the changed archive goes to a temporary
 * file, which takes the archive's name on commit. libzip's commands arrive at callback() and
 * handle() passes them on to one Source object per libzip source. A write runs from beginWrite()
 * through write() and seekWrite() to commitWrite(), or to discardTemp() on a rollback or when the
 * source is freed. Reading and writing keep separate positions and name the offset in each call,
 * so neither relies on a descriptor's own file offset. The shared report tells the caller which
 * side failed last.
 */
#include "ReplacingFileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zip32 {
namespace {

// libzip writes headers in pieces of a few bytes; collecting them saves a system call per piece.
constexpr size_t kWriteBuffer = 256 * 1024;

// Never gives an empty string for a file in the root: "/data/a.zip" gives "/data", "/a.zip" gives
// "/", and a bare "a.zip" gives ".".
std::string folderOf(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// pwrite may take fewer bytes than asked, so pointer, count and offset move on together until
// nothing is left. A result of zero counts as a failure, as retrying it might never end.
bool writeAll(int fd, const char *data, size_t len, off_t at) {
    while (len > 0) {
        const ssize_t n = pwrite(fd, data, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
        at += n;
    }
    return true;
}

// Copies the first `len` bytes of `from` into `to`, in the kernel where it can.
bool copyHead(int from, int to, off_t len) {
    off_t in = 0, out = 0;
    while (in < len) {
        // The kernel moves `in` and `out` on by what it copied. Both start at 0 and stay equal, so
        // the fallback below can carry on from `in` alone, even after a partial copy.
        const ssize_t n = copy_file_range(from, &in, to, &out, size_t(len - in), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the old file ended before `len`, and is tested first because errno says
        // nothing then. Of the errors, the four named here lead to the fallback; any other fails
        // the copy.
        if (n == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return false;
        // No kernel copy between these files: fall back to reading and writing.
        std::vector<char> buf(kWriteBuffer);
        while (in < len) {
            const ssize_t r = pread(from, buf.data(), std::min<size_t>(buf.size(), size_t(len - in)), in);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0 || !writeAll(to, buf.data(), size_t(r), in))
                return false;
            in += r;
        }
    }
    return true;
}

// The file mode mask, read without setting it: umask() can only be read by changing it for a moment, and
// a file another thread creates in that moment would get the wrong mode.
mode_t processUmask() {
    // This value holds when /proc cannot be read or has no Umask line; a new archive then gets
    // 0666 & ~022 = 0644.
    mode_t mask = 022;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

// A rename or an unlink changes the folder, not the file, so it takes an fsync of the folder
// itself to make it last.
bool syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Belongs to libzip once the source exists: ZIP_SOURCE_FREE deletes it, and the destructor then
// also removes a temporary file that was never committed.
class Source {
public:
    Source(std::string path, std::shared_ptr<SourceReport> report)
        : path_(std::move(path)), report_(std::move(report)) {
        zip_error_init(&error_);
    }
    ~Source() {
        discardTemp();
        if (readFd_ >= 0)
            close(readFd_);
        zip_error_fini(&error_);
    }

    bool openForReading(zip_error_t *error);
    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd);

private:
    // Takes the system error from errno, so nothing that may change errno can run between the
    // failing call and this one.
    zip_int64_t fail(SourceFailure side, int zipError) {
        zip_error_set(&error_, zipError, errno);
        report_->failure = side;
        return -1;
    }
    zip_int64_t readFail(int zipError = ZIP_ER_READ) { return fail(SourceFailure::Read, zipError); }
    zip_int64_t writeFail(int zipError = ZIP_ER_WRITE) { return fail(SourceFailure::Write, zipError); }

    zip_int64_t stat(void *data, zip_uint64_t len);
    zip_int64_t read(void *data, zip_uint64_t len);
    zip_int64_t beginWrite(zip_uint64_t keep);
    zip_int64_t write(const void *data, zip_uint64_t len);
    zip_int64_t seekWrite(void *data, zip_uint64_t len);
    zip_int64_t commitWrite();
    zip_int64_t remove();
    bool flush();
    void discardTemp();

    std::string path_;
    std::shared_ptr<SourceReport> report_;
    zip_error_t error_;

    int readFd_ = -1; // -1 while there is no archive yet
    struct stat readStat_ {};
    // The position libzip sees; pread leaves the descriptor's own offset alone.
    zip_uint64_t readPos_ = 0;

    int tempFd_ = -1;
    std::string tempPath_;
    // Together with pendingAt_ this describes one unbroken run of bytes, from pendingAt_ to
    // pendingAt_ + pending_.size(), never longer than kWriteBuffer.
    std::vector<char> pending_; // bytes to go at pendingAt_
    zip_uint64_t pendingAt_ = 0;
    zip_uint64_t writePos_ = 0;
    // The furthest position written so far, which seeks relative to the end are counted from.
    // Seeking back to rewrite a header does not lower it.
    zip_uint64_t writeEnd_ = 0;
};

// A missing file counts as success with readFd_ left at -1, which stat(), commitWrite() and others
// take as "no archive yet".
bool Source::openForReading(zip_error_t *error) {
    // O_NONBLOCK: a named pipe in the archive's place must not hold us; it is refused below.
    readFd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (readFd_ < 0) {
        if (errno == ENOENT)
            return true;
        zip_error_set(error, ZIP_ER_OPEN, errno);
        return false;
    }
    // Once the file is known to be a regular one, O_NONBLOCK has done its work and is cleared
    // again.
    if (fstat(readFd_, &readStat_) != 0 || !S_ISREG(readStat_.st_mode) ||
        fcntl(readFd_, F_SETFL, fcntl(readFd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        zip_error_set(error, ZIP_ER_NOZIP, 0);
        return false;
    }
    return true;
}

zip_int64_t Source::stat(void *data, zip_uint64_t len) {
    auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
    if (st == nullptr)
        return -1;
    if (readFd_ < 0) {
        // libzip takes a read error with ENOENT as "create a new archive".
        errno = ENOENT;
        return readFail();
    }
    zip_stat_init(st);
    st->size = zip_uint64_t(readStat_.st_size);
    st->mtime = readStat_.st_mtime;
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(*st);
}

// Zero at the end of the file is passed on as the end of the data. The bytes come from the file
// opened at the start, even if another one has since been renamed over the path.
zip_int64_t Source::read(void *data, zip_uint64_t len) {
    for (;;) {
        const ssize_t n = pread(readFd_, data, len, off_t(readPos_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return readFail();
        readPos_ += zip_uint64_t(n);
        return n;
    }
}

// The temporary file lies beside the archive because rename() works only within one file system.
// For "/data/a.zip" the name is "/data/.a.zip.kz-" and six characters that mkostemp writes into
// tempPath_ itself.
zip_int64_t Source::beginWrite(zip_uint64_t keep) {
    tempPath_ = folderOf(path_) + "/." + baseOf(path_) + ".kz-XXXXXX";
    tempFd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
    if (tempFd_ < 0) {
        tempPath_.clear();
        return writeFail(ZIP_ER_TMPOPEN);
    }
    if (keep > 0 && !copyHead(readFd_, tempFd_, off_t(keep))) {
        // discardTemp() makes system calls that may overwrite errno, and writeFail() must report
        // the one from the copy.
        const int saved = errno;
        discardTemp();
        errno = saved;
        return writeFail();
    }
    pending_.clear();
    pending_.reserve(kWriteBuffer);
    // Writing goes on right after the copied head: with 5000 bytes kept, the first new byte lands
    // at 5000.
    pendingAt_ = writePos_ = writeEnd_ = keep;
    return 0;
}

// Leaves pendingAt_ as it was, so a caller that goes on writing must set it anew.
bool Source::flush() {
    if (pending_.empty())
        return true;
    if (!writeAll(tempFd_, pending_.data(), pending_.size(), off_t(pendingAt_)))
        return false;
    pending_.clear();
    return true;
}

// Pending bytes go out first when the new ones do not follow on from them or would overfill the
// buffer. With 30 bytes pending at 1000, a seek to 14 and a write of 4 bytes flushes the 30 at
// 1000 and starts a new run at 14.
zip_int64_t Source::write(const void *data, zip_uint64_t len) {
    if (writePos_ != pendingAt_ + pending_.size() || pending_.size() + len > kWriteBuffer) {
        if (!flush())
            return writeFail();
        pendingAt_ = writePos_;
    }
    // A piece this large gains nothing from the buffer and is written directly. The buffer is
    // empty here, since the test above flushed whatever was in it, so no older bytes can land on
    // top later.
    if (len >= kWriteBuffer) {
        if (!writeAll(tempFd_, static_cast<const char *>(data), len, off_t(writePos_)))
            return writeFail();
        pendingAt_ = writePos_ + len;
    } else {
        const auto *bytes = static_cast<const char *>(data);
        pending_.insert(pending_.end(), bytes, bytes + len);
    }
    writePos_ += len;
    writeEnd_ = std::max(writeEnd_, writePos_);
    return zip_int64_t(len);
}

// Moves only the position; pending bytes stay until the next write() sees the gap or commitWrite()
// flushes them.
zip_int64_t Source::seekWrite(void *data, zip_uint64_t len) {
    const zip_int64_t to = zip_source_seek_compute_offset(writePos_, writeEnd_, data, len, &error_);
    if (to < 0)
        return -1;
    writePos_ = zip_uint64_t(to);
    return 0;
}

// The order matters: all bytes written, mode set, file synced, and only then renamed. With the
// rename before the fsync, a power loss could leave the archive's name on a file whose data never
// reached the disk.
zip_int64_t Source::commitWrite() {
    if (!flush())
        return writeFail();
    // The new archive keeps the old one's permissions; a new one gets what the umask allows.
    mode_t mode = readStat_.st_mode & 07777;
    if (readFd_ < 0)
        mode = 0666 & ~processUmask();
    if (fchmod(tempFd_, mode) != 0 || fsync(tempFd_) != 0)
        return writeFail();
    // Linux gives up the descriptor even when close() reports an error, so it is forgotten in both
    // cases; closing it again could hit a file another thread has just opened.
    if (close(tempFd_) != 0) {
        tempFd_ = -1;
        return writeFail();
    }
    tempFd_ = -1;
    if (rename(tempPath_.c_str(), path_.c_str()) != 0)
        return writeFail();
    // The temporary name no longer exists, so discardTemp() must have nothing left to unlink.
    // Failures before this point keep the name, and the file goes on rollback or free.
    tempPath_.clear();
    // Until the folder is synced the rename itself may be lost.
    if (!syncFolder(folderOf(path_)))
        return writeFail();
    return 0;
}

zip_int64_t Source::remove() {
    if (unlink(path_.c_str()) != 0 || !syncFolder(folderOf(path_)))
        return writeFail(ZIP_ER_REMOVE);
    return 0;
}

// Can be called at any time and more than once: both members are reset, so a second call does
// nothing.
void Source::discardTemp() {
    if (tempFd_ >= 0)
        close(tempFd_);
    tempFd_ = -1;
    if (!tempPath_.empty())
        unlink(tempPath_.c_str());
    tempPath_.clear();
}

zip_int64_t Source::handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        readPos_ = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return read(data, len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
        return stat(data, len);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
        delete this;
        return 0;
    // Seeks are measured against the size taken when the archive was opened, which is 0 when there
    // is none.
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(readPos_, zip_uint64_t(readStat_.st_size), data, len, &error_);
        if (to < 0)
            return -1;
        readPos_ = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(readPos_);
    case ZIP_SOURCE_BEGIN_WRITE:
        return beginWrite(0);
    // For this command `len` is not a buffer size but the number of leading bytes of the old
    // archive to keep.
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
        return beginWrite(len);
    case ZIP_SOURCE_WRITE:
        return write(data, len);
    case ZIP_SOURCE_SEEK_WRITE:
        return seekWrite(data, len);
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(writePos_);
    case ZIP_SOURCE_COMMIT_WRITE:
        return commitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
        discardTemp();
        return 0;
    case ZIP_SOURCE_REMOVE:
        return remove();
    case ZIP_SOURCE_ACCEPT_EMPTY:
        // An empty file, such as one just made by a file chooser, is taken as a new archive.
        return 1;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               zip_source_make_command_bitmap(ZIP_SOURCE_BEGIN_WRITE_CLONING, ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

zip_int64_t callback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<Source *>(userdata)->handle(data, len, cmd);
}

} // namespace

zip_source_t *openReplacingFileSource(const std::string &path, std::shared_ptr<SourceReport> report,
                                      zip_error_t *error) {
    auto *state = new Source(path, std::move(report));
    if (!state->openForReading(error)) {
        delete state;
        return nullptr;
    }
    // libzip takes over the state only when this succeeds; on failure no free command comes, so it
    // is deleted here.
    zip_source_t *source = zip_source_function_create(callback, state, error);
    if (source == nullptr)
        delete state;
    return source;
}

} // namespace zip32
