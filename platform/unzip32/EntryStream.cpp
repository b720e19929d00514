#include "EntryStream.h"

#include "Reporter.h"

#include <memory>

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

zip_flags_t EntryStream::openFlags(const Entry &e) {
    return e.realMethod == kStored || e.realMethod == kDeflated ? ZIP_FL_COMPRESSED : 0;
}

EntryStream::EntryStream(zip_file_t *file, const Entry &e) : file_(file), entry_(e), raw_(openFlags(e) != 0) {
    if (raw_ && e.realMethod == kDeflated)
        inflating_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
}

EntryStream::~EntryStream() {
    if (inflating_)
        inflateEnd(&z_);
}

long EntryStream::fail(int code, const std::string &reason) {
    code_ = code;
    reason_ = reason;
    return -1;
}

long EntryStream::failFromZip() {
    zip_error_t *error = zip_file_get_error(file_);
    const int code = codeForZipError(zip_error_code_zip(error), entry_.encrypted());
    return fail(code, code == kBadPassword ? "wrong password or damaged data" : zip_error_strerror(error));
}

long EntryStream::finish() {
    if (entry_.hasCrc() && crc_ != entry_.crc)
        return fail(entry_.encrypted() ? kBadPassword : kDamagedEntry,
                    entry_.encrypted() ? "wrong password or damaged data (CRC error)" : "CRC error");
    return 0;
}

long EntryStream::readStored(const char *&data) {
    unsigned char *out = outBuffer();
    const zip_int64_t got = zip_fread(file_, out, kOutSize);
    if (got < 0)
        return failFromZip();
    if (got == 0)
        return finish();
    crc_ = crc32(crc_, out, uInt(got));
    data = reinterpret_cast<const char *>(out);
    return long(got);
}

long EntryStream::readDeflated(const char *&data) {
    if (!inflating_)
        return fail(kDamagedEntry, "cannot start decompressing");
    unsigned char *out = outBuffer();
    while (!streamEnd_) {
        if (z_.avail_in == 0 && !inputDone_) {
            const zip_int64_t got = zip_fread(file_, inBuffer(), kInSize);
            if (got < 0)
                return failFromZip();
            inputDone_ = got == 0;
            z_.next_in = inBuffer();
            z_.avail_in = uInt(got);
        }
        z_.next_out = out;
        z_.avail_out = uInt(kOutSize);
        const int r = inflate(&z_, Z_NO_FLUSH);
        const size_t produced = kOutSize - z_.avail_out;
        if (r == Z_STREAM_END)
            streamEnd_ = true;
        else if (r != Z_OK && !(r == Z_BUF_ERROR && !inputDone_))
            return fail(entry_.encrypted() ? kBadPassword : kDamagedEntry,
                        entry_.encrypted() ? "wrong password or damaged data" : "damaged compressed data");
        if (produced > 0) {
            crc_ = crc32(crc_, out, uInt(produced));
            data = reinterpret_cast<const char *>(out);
            return long(produced);
        }
        if (inputDone_ && !streamEnd_)
            return fail(kDamagedEntry, "compressed data ends early");
    }
    return finish();
}

long EntryStream::read(const char *&data) {
    if (!raw_) {
        unsigned char *out = outBuffer();
        const zip_int64_t got = zip_fread(file_, out, kOutSize);
        if (got < 0)
            return failFromZip();
        data = reinterpret_cast<const char *>(out);
        return long(got);
    }
    return entry_.realMethod == kStored ? readStored(data) : readDeflated(data);
}

} // namespace kzunzip
