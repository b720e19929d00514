#include "EntryStream.h"

#include "Reporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kzunzip {

namespace {

constexpr size_t kInSize = 256 << 10;
constexpr size_t kOutSize = 1 << 20;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// Buffers per thread, so a request never allocates by what an entry declares.
unsigned char *inBuffer() {
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kInSize]);
    return buffer.get();
}

unsigned char *outBuffer() {
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kOutSize]);
    return buffer.get();
}

bool isStoredOrDeflated(const Entry &e) {
    return e.realMethod == kStored || e.realMethod == kDeflated;
}

} // namespace

int codeForZipError(int zipError, bool encrypted) {
    switch (zipError) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD:
        return kBadPassword;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
        return kUnsupported;
    default:
        // With a wrong traditional password the data decodes to garbage and fails its check.
        return encrypted ? kBadPassword : kDamagedEntry;
    }
}

bool EntryStream::readsItself(const Entry &e) {
    return !e.encrypted() && isStoredOrDeflated(e);
}

zip_flags_t EntryStream::openFlags(const Entry &e) {
    return isStoredOrDeflated(e) ? ZIP_FL_COMPRESSED : 0;
}

EntryStream::EntryStream(int fd, uint64_t dataStart, const Entry &e, std::string_view head)
    : fd_(fd), next_(dataStart + head.size()), left_(e.csize - head.size()), head_(head), entry_(e) {
    if (e.realMethod == kDeflated)
        inflating_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
}

EntryStream::EntryStream(zip_file_t *file, const Entry &e) : file_(file), entry_(e) {
    if (e.realMethod == kDeflated)
        inflating_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
}

EntryStream::~EntryStream() {
    if (inflating_)
        inflateEnd(&z_);
}

long EntryStream::fail(int code, const std::string &reason) {
    error_ = entryError(code, reason);
    return -1;
}

long EntryStream::failFromZip() {
    zip_error_t *error = zip_file_get_error(file_);
    const int code = codeForZipError(zip_error_code_zip(error), entry_.encrypted());
    return fail(code, code == kBadPassword ? "wrong password or damaged data" : zip_error_strerror(error));
}

long EntryStream::failDamaged(const char *reason) {
    if (entry_.encrypted())
        return fail(kBadPassword, std::string("wrong password or damaged data (") + reason + ")");
    return fail(kDamagedEntry, reason);
}

long EntryStream::fetch(const unsigned char *&data, unsigned char *buf, size_t cap) {
    data = buf;
    if (file_) {
        const zip_int64_t got = zip_fread(file_, buf, cap);
        return got < 0 ? failFromZip() : long(got);
    }
    if (!head_.empty()) {
        data = reinterpret_cast<const unsigned char *>(head_.data());
        const size_t n = std::min(cap, head_.size());
        head_.remove_prefix(n);
        return long(n);
    }
    const size_t want = size_t(std::min<uint64_t>(cap, left_));
    for (;;) {
        if (want == 0)
            return 0;
        const ssize_t got = pread(fd_, buf, want, off_t(next_));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(kDamaged, std::string("cannot read the archive: ") + std::strerror(errno));
        if (got == 0)
            return fail(kDamaged, "the archive ends inside the entry's data");
        next_ += uint64_t(got);
        left_ -= uint64_t(got);
        return long(got);
    }
}

long EntryStream::finish() {
    if (entry_.hasCrc() && crc_ != entry_.crc)
        return failDamaged("CRC error");
    return 0;
}

// Stored data, or data libzip decoded: passed on as it comes, its CRC summed here.
long EntryStream::readDecoded(const char *&data) {
    const unsigned char *chunk = nullptr;
    const long got = fetch(chunk, outBuffer(), kOutSize);
    if (got < 0)
        return got;
    if (got == 0)
        return finish();
    crc_ = crc32(crc_, chunk, uInt(got));
    data = reinterpret_cast<const char *>(chunk);
    return got;
}

long EntryStream::readDeflated(const char *&data) {
    if (!inflating_)
        return fail(kDamagedEntry, "cannot start decompressing");
    unsigned char *out = outBuffer();
    while (!streamEnd_) {
        if (z_.avail_in == 0 && !inputDone_) {
            const unsigned char *chunk = nullptr;
            const long got = fetch(chunk, inBuffer(), kInSize);
            if (got < 0)
                return got;
            inputDone_ = got == 0;
            z_.next_in = const_cast<unsigned char *>(chunk); // zlib only reads its input
            z_.avail_in = uInt(got);
        }
        z_.next_out = out;
        z_.avail_out = uInt(kOutSize);
        const int r = inflate(&z_, Z_NO_FLUSH);
        const size_t produced = kOutSize - z_.avail_out;
        if (r == Z_STREAM_END)
            streamEnd_ = true;
        else if (r != Z_OK && !(r == Z_BUF_ERROR && !inputDone_))
            return failDamaged("damaged compressed data");
        if (produced > 0) {
            crc_ = crc32(crc_, out, uInt(produced));
            data = reinterpret_cast<const char *>(out);
            return long(produced);
        }
        if (inputDone_ && !streamEnd_)
            return failDamaged("compressed data ends early");
    }
    return finish();
}

long EntryStream::read(const char *&data) {
    // Deflated data always comes raw, from the file or decrypted by libzip.
    return entry_.realMethod == kDeflated ? readDeflated(data) : readDecoded(data);
}

} // namespace kzunzip
