/*
 * Deflates a small file in memory and, if that made it smaller, feeds the result to libzip as data
 * that is already compressed. trialDeflate() runs the thread's Compressor and returns the bytes
 * with their CRC and level; deflatedSource() wraps them in a Deflated object that answers libzip's
 * commands. The file is not read again at that point, so open() first checks that it is still the
 * one the trial saw. The trial's result is shared and constant, and each source keeps only its own
 * position in it.
 */
#include "TrialDeflate.h"

#include "FunctionSource.h"

#include "DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace zip32 {
namespace {

// Copying is ruled out because zlib's state belongs to one z_stream, and two owners would both end
// it.
class Compressor {
public:
    Compressor() = default;
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;
    ~Compressor() {
        if (ready_)
            deflateEnd(&z_);
    }

    // Ready for a new stream at `level`.
    bool reset(int level) {
        // At an unchanged level the allocated state is reused. Another level ends the stream and
        // sets up a new one; if that fails, ready_ is false, so the destructor ends nothing and
        // the next call tries afresh.
        if (ready_ && level == level_)
            return deflateReset(&z_) == Z_OK;
        if (ready_)
            deflateEnd(&z_);
        z_ = z_stream{};
        // Negative window bits make zlib write raw deflate data, without its own header and
        // checksum, as zip entries hold it.
        ready_ = deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
        level_ = level;
        return ready_;
    }

    // The deflated bytes when they are fewer than the input's.
    bool deflateSmaller(const char *data, size_t size, std::string &out) {
        // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
        // complete the stream.
        out.resize(size_t(deflateBound(&z_, uLong(size))));
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z_.avail_in = uInt(size);
        z_.next_out = reinterpret_cast<Bytef *>(out.data());
        z_.avail_out = uInt(out.size());
        // An equal size counts as not smaller: 1000 bytes that deflate to 1000 give false. Empty
        // input does too, as even an empty stream takes some bytes. `out` then holds nothing of
        // use.
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END || z_.total_out >= size)
            return false;
        out.resize(size_t(z_.total_out));
        return true;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    int level_ = 0;
};

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The deflate level as libzip marks it in the general purpose flags (bits 1 and 2).
uint16_t levelFlags(int level) {
    // The two-bit value is shifted past bit 0: level 1 gives 4, level 6 gives 0 and level 9 gives
    // 2.
    if (level < 3)
        return 2 << 1;
    return level > 7 ? 1 << 1 : 0;
}

class Deflated {
public:
    Deflated(int fd, std::string path, const struct stat &st, std::shared_ptr<const TrialDeflate> trial,
             std::shared_ptr<InputReport> report, ReadBeat beat)
        : fd_(fd), path_(std::move(path)), st_(st), trial_(std::move(trial)), report_(std::move(report)),
          beat_(std::move(beat)) {
        zip_error_init(&error_);
    }
    ~Deflated() { zip_error_fini(&error_); }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd);

private:
    zip_int64_t open();
    // Leaves the reason in the report for the caller, as libzip itself only sees a general read
    // error.
    zip_int64_t changed(const char *what) {
        report_->changed = what;
        zip_error_set(&error_, ZIP_ER_READ, 0);
        return -1;
    }
    // Copies from memory and returns 0 once pos_ reaches the end, which libzip takes as the end of
    // the data.
    zip_int64_t read(void *data, zip_uint64_t len) {
        const size_t n = size_t(std::min<uint64_t>(len, trial_->data.size() - pos_));
        std::memcpy(data, trial_->data.data() + pos_, n);
        pos_ += n;
        return zip_int64_t(n);
    }
    zip_int64_t stat(void *data, zip_uint64_t len);
    zip_int64_t attributes(void *data, zip_uint64_t len);

    kzrecover::UniqueFd fd_;
    std::string path_;
    struct stat st_;
    std::shared_ptr<const TrialDeflate> trial_;
    std::shared_ptr<InputReport> report_;
    ReadBeat beat_;
    zip_error_t error_;
    size_t pos_ = 0;
};

// The file's bytes were read at the trial; what libzip writes must still be what the file holds.
zip_int64_t Deflated::open() {
    // Starts from the first byte again each time libzip opens the source.
    pos_ = 0;
    // A folder's files are not kept open meanwhile: the one at the path must be the same file.
    kzrecover::UniqueFd reopened;
    // O_NONBLOCK keeps a named pipe now at the path from holding up the open. The descriptor
    // serves only the checks below and is closed on return.
    if (!fd_.valid())
        reopened.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int fd = fd_.valid() ? fd_.get() : reopened.get();
    struct stat now {};
    if (fd < 0 || fstat(fd, &now) != 0) {
        zip_error_set(&error_, ZIP_ER_OPEN, errno);
        return -1;
    }
    // Device and inode together identify a file, so another file under the same name is noticed
    // even with equal size and time.
    if (now.st_dev != st_.st_dev || now.st_ino != st_.st_ino)
        return changed("it was replaced while it was being added");
    // Times are compared to the nanosecond, so a rewrite of the same length within one second can
    // still be told apart.
    if (now.st_size != st_.st_size || !sameTime(now.st_mtim, st_.st_mtim))
        return changed("it was changed while it was being added");
    const auto size = uint64_t(st_.st_size);
    // All bytes were read at the trial, so progress is reported once, as complete. A false answer
    // stops the add and is marked as a stop, not a read error.
    if (beat_ && !beat_(size, size)) {
        report_->stopped = true;
        zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    return 0;
}

// Size and CRC describe the file's own bytes, comp_size the deflated ones. Giving deflate as the
// method tells libzip that what it reads here is compressed already.
zip_int64_t Deflated::stat(void *data, zip_uint64_t len) {
    auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
    if (st == nullptr)
        return -1;
    zip_stat_init(st);
    st->size = uint64_t(st_.st_size);
    st->comp_size = trial_->data.size();
    st->comp_method = ZIP_CM_DEFLATE;
    st->crc = trial_->crc;
    st->mtime = st_.st_mtime;
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
    return sizeof(*st);
}

// What libzip's own deflate says of its output: the version it needs and the level's flags.
zip_int64_t Deflated::attributes(void *data, zip_uint64_t len) {
    auto *a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error_);
    if (a == nullptr)
        return -1;
    // Adds to `valid` without clearing what is set there. The mask 0x0006 covers bits 1 and 2, so
    // the other flags are left to libzip.
    a->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
    a->version_needed = 20;
    a->general_purpose_bit_mask = 0x0006;
    a->general_purpose_bit_flags = levelFlags(trial_->level);
    return sizeof(*a);
}

zip_int64_t Deflated::handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return open();
    case ZIP_SOURCE_READ:
        return read(data, len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
        return stat(data, len);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        return attributes(data, len);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_GET_FILE_ATTRIBUTES,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return commonCommand(this, error_, data, len, cmd);
    }
}

} // namespace

// Null with `failed` false means the file did not get smaller. The whole input goes to zlib in one
// call, so `size` must fit its uInt.
std::shared_ptr<const TrialDeflate> trialDeflate(const char *data, size_t size, int level, bool &failed) {
    thread_local Compressor compressor;
    failed = !compressor.reset(level);
    if (failed)
        return nullptr;
    auto trial = std::make_shared<TrialDeflate>();
    if (!compressor.deflateSmaller(data, size, trial->data))
        return nullptr;
    // Computed only now, so files that will not use the trial's result skip the extra pass over
    // their bytes.
    trial->crc = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data), uInt(size)));
    trial->level = level;
    return trial;
}

zip_source_t *deflatedSource(int fd, const std::string &path, const struct stat &st,
                             std::shared_ptr<const TrialDeflate> trial, std::shared_ptr<InputReport> report,
                             ReadBeat beat, zip_error_t *error) {
    auto *state = new Deflated(fd, path, st, std::move(trial), std::move(report), std::move(beat));
    return createFunctionSource(state, error);
}

} // namespace zip32
