/*
 * Hands out one archive entry's decoded data chunk by chunk: read() returns a length and points
 * data at the bytes, or returns 0 at the end once the CRC is checked, or -1 with the reason in
 * error_. Input comes through fetch, either straight from the archive by pread or from an open
 * libzip file. Stored data passes through, deflated data goes through an Inflater, and other
 * methods arrive already decoded by libzip. Unless out_ is set, a chunk can lie in a buffer shared
 * by the thread's streams, so it must be used before the next read.
 */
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
    // Compressed input not yet used stays here between two read() calls, so deflated streams on
    // one thread must be read one after the other, not in turns.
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

// Only the default case looks at encrypted: an unsupported method is reported as such even on an
// encrypted entry.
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

// A buffer given as out_ must hold this many bytes, since the decoders are told they may fill all
// of it.
size_t EntryStream::chunkSize() {
    return kOutSize;
}

bool EntryStream::readsItself(const Entry &e) {
    return !e.encrypted() && isStoredOrDeflated(e);
}

// ZIP_FL_COMPRESSED has libzip hand over the data still compressed, so inflating and the CRC sum
// are done here.
zip_flags_t EntryStream::openFlags(const Entry &e) {
    return isStoredOrDeflated(e) ? ZIP_FL_COMPRESSED : 0;
}

// The head is data already read from dataStart on, and must not exceed csize or left_ would wrap.
// With dataStart 100, csize 50 and a head of 30 bytes, reading goes on at 130 with 20 left.
EntryStream::EntryStream(int fd, uint64_t dataStart, const Entry &e, std::string_view head)
    : fd_(fd), next_(dataStart + head.size()), left_(e.csize - head.size()), head_(head), entry_(e) {}

EntryStream::EntryStream(zip_file_t *file, const Entry &e) : file_(file), entry_(e) {}

EntryStream::~EntryStream() = default;

Inflater &EntryStream::inflater() {
    if (!inflater_)
        inflater_.emplace();
    return *inflater_;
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
    // These bytes are served in place, so data then points into head_ and not into buf; callers
    // must go by data.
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
    // AES version 2 entries store no CRC, so nothing is compared for them.
    if (entry_.hasCrc() && crc_ != entry_.crc)
        return failDamaged("CRC error");
    return 0;
}

// Stored data, or data libzip decoded: passed on as it comes, its CRC summed here.
long EntryStream::readDecoded(const char *&data) {
    const unsigned char *chunk = nullptr;
    const long got = fetch(chunk, out_ ? out_ : outBuffer(), kOutSize);
    if (got < 0)
        return got;
    if (got == 0)
        return finish();
    crc_ = crc32Of(crc_, chunk, size_t(got));
    data = reinterpret_cast<const char *>(chunk);
    return got;
}

// An entry whose data fits the buffers is decoded in one call, which beats streaming on small entries;
// when its data turns out longer or damaged, the streaming decoder goes on from the bytes read so far
// and tells which.
long EntryStream::readDeflatedWhole(const char *&data) {
    unsigned char *in = inBuffer();
    size_t have = 0;
    for (;;) {
        const unsigned char *chunk = nullptr;
        const long got = fetch(chunk, in + have, kInSize - have);
        if (got < 0)
            return got;
        if (got == 0) {
            inputDone_ = true;
            break;
        }
        if (chunk != in + have)
            std::memcpy(in + have, chunk, size_t(got));
        have += size_t(got);
        // Input of exactly 256 KiB stops here before its end is seen, so inputDone_ stays false
        // and the streaming decoder takes over.
        if (have == kInSize)
            break;
    }
    size_t produced = 0;
    unsigned char *out = out_ ? out_ : outBuffer();
    // crc_ is still untouched here, so streaming can start again from the first byte without
    // counting any output twice.
    if (!inputDone_ || !Inflater::decodeWhole(in, have, out, kOutSize, produced)) {
        inflater().setInput(in, have);
        return readDeflated(data);
    }
    // The next read() call then skips the loop in readDeflated and goes straight to the CRC check.
    streamEnd_ = true;
    if (produced == 0)
        return finish();
    crc_ = crc32Of(crc_, out, produced);
    data = reinterpret_cast<const char *>(out);
    return long(produced);
}

long EntryStream::readDeflated(const char *&data) {
    if (!inflater().ok())
        return fail(kDamagedEntry, "cannot start decompressing");
    unsigned char *out = out_ ? out_ : outBuffer();
    while (!streamEnd_) {
        if (inflater_->inputUsed() && !inputDone_) {
            const unsigned char *chunk = nullptr;
            const long got = fetch(chunk, inBuffer(), kInSize);
            if (got < 0)
                return got;
            inputDone_ = got == 0;
            inflater_->setInput(chunk, size_t(got));
        }
        size_t produced = 0;
        const Inflater::Step step = inflater_->run(out, kOutSize, produced);
        if (step == Inflater::Step::Damaged)
            return failDamaged("damaged compressed data");
        streamEnd_ = step == Inflater::Step::End;
        // Output is handed over even when the stream has just ended; the CRC check waits for the
        // following call.
        if (produced > 0) {
            crc_ = crc32Of(crc_, out, produced);
            data = reinterpret_cast<const char *>(out);
            return long(produced);
        }
        // Tested only after a run without output, so what the decoder still held at the end of
        // input is delivered first.
        if (inputDone_ && !streamEnd_)
            return failDamaged("compressed data ends early");
    }
    return finish();
}

long EntryStream::read(const char *&data) {
    // Deflated data always comes raw, from the file or decrypted by libzip.
    if (entry_.realMethod != kDeflated)
        return readDecoded(data);
    if (!started_) {
        started_ = true;
        // The declared size only picks the way to decode, and only on the first call, since later
        // ones must continue from the decoder's state.
        if (entry_.size <= kOutSize)
            return readDeflatedWhole(data);
    }
    return readDeflated(data);
}

} // namespace kzunzip
