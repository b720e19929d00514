/*
 * Feeds one file on disk to libzip and turns signs that it changed meanwhile into a read error.
 * handle() passes libzip's commands on: open() rewinds, read() gives out bytes up to the size
 * recorded at the start, and checkEnd() then decides whether that was a proper end. Failures are
 * told twice, in error_ for libzip and in the report shared with the caller, which can still be
 * read after libzip has freed the source.
 */
#include "InputSource.h"

#include "FunctionSource.h"

#include "DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zip32 {
namespace {

bool sameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class Input {
public:
    Input(int fd, std::string path, const struct stat &st, std::shared_ptr<InputReport> report, ReadBeat beat)
        : fd_(fd), path_(std::move(path)), reopened_(fd < 0), st_(st), report_(std::move(report)),
          beat_(std::move(beat)) {
        zip_error_init(&error_);
    }
    ~Input() { zip_error_fini(&error_); }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd);

private:
    uint64_t size() const { return uint64_t(st_.st_size); }
    zip_int64_t read(void *data, zip_uint64_t len);
    // Returns -1 so that callers can pass the result straight on to libzip.
    zip_int64_t changed(const std::string &what) {
        report_->changed = what;
        zip_error_set(&error_, ZIP_ER_READ, 0);
        return -1;
    }
    // At the end of the read: nothing more to read, and the file as it was when opened.
    zip_int64_t checkEnd();
    zip_int64_t open();

    kzrecover::UniqueFd fd_;
    std::string path_;
    bool reopened_; // opened by path for each read, closed after it
    struct stat st_;
    std::shared_ptr<InputReport> report_;
    ReadBeat beat_;
    zip_error_t error_;
    uint64_t pos_ = 0;
};

zip_int64_t Input::read(void *data, zip_uint64_t len) {
    if (pos_ >= size())
        return checkEnd();
    // Stops at the recorded size even if the file has grown; checkEnd() notices the growth.
    const size_t want = size_t(std::min<uint64_t>(len, size() - pos_));
    ssize_t n;
    do
        n = pread(fd_.get(), data, want, off_t(pos_));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
    }
    if (n == 0)
        return changed("it shrank while it was being added");
    pos_ += uint64_t(n);
    // Runs after pos_ has moved, so the last piece reports the full size. An answer of false fails
    // the read, though the bytes are already in `data`.
    if (beat_ && !beat_(pos_, size())) {
        report_->stopped = true;
        zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    return n;
}

zip_int64_t Input::open() {
    // Reads give pread their own offset, so resetting pos_ is all it takes to read the same
    // descriptor again.
    pos_ = 0;
    if (!reopened_)
        return 0;
    // O_NONBLOCK keeps the open from hanging if a pipe has taken the file's place; the inode check
    // below then refuses it.
    fd_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat now {};
    if (!fd_.valid() || fstat(fd_.get(), &now) != 0) {
        zip_error_set(&error_, ZIP_ER_OPEN, errno);
        return -1;
    }
    if (now.st_dev != st_.st_dev || now.st_ino != st_.st_ino)
        return changed("it was replaced while it was being added");
    return 0;
}

zip_int64_t Input::checkEnd() {
    char probe;
    ssize_t n;
    // Tries one byte past the recorded end: getting it proves growth. A failed probe decides
    // nothing, the fstat below does.
    do
        n = pread(fd_.get(), &probe, 1, off_t(size()));
    while (n < 0 && errno == EINTR);
    struct stat now {};
    if (n > 0 || fstat(fd_.get(), &now) != 0 || uint64_t(now.st_size) > size())
        return changed("it grew while it was being added");
    if (uint64_t(now.st_size) < size())
        return changed("it shrank while it was being added");
    // Catches a rewrite that left the size the same.
    if (!sameTime(now.st_mtim, st_.st_mtim))
        return changed("it was changed while it was being added");
    return 0;
}

zip_int64_t Input::handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return open();
    case ZIP_SOURCE_READ:
        return read(data, len);
    case ZIP_SOURCE_CLOSE:
        // A descriptor handed in stays open for a further read and closes with this object.
        if (reopened_)
            fd_.reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr)
            return -1;
        zip_stat_init(st);
        st->size = size();
        st->mtime = st_.st_mtime;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return commonCommand(this, error_, data, len, cmd);
    }
}

} // namespace

zip_source_t *openInputSource(int fd, const std::string &path, const struct stat &st,
                              std::shared_ptr<InputReport> report, ReadBeat beat, zip_error_t *error) {
    auto *state = new Input(fd, path, st, std::move(report), std::move(beat));
    return createFunctionSource(state, error);
}

} // namespace zip32
