#include "SingleEntryArchive.h"

#include "FileIo.h"
#include "LittleEndian.h"
#include "Records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kzunzip {

namespace {

using namespace zipformat;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// libzip looks for the end record in the last 64 KiB or so of an archive. Zero bytes of this length
// between the entry's span and the directory keep the entry's own data out of that search, so no end
// record hidden in the data can be taken for the one written here.
constexpr uint64_t kPadding = 1 << 17;

uint32_t field32(uint64_t v) {
    return v >= kFull32 ? kFull32 : uint32_t(v);
}

std::string extraFields(const Entry &e) {
    std::string extra;
    if (e.size >= kFull32 || e.csize >= kFull32) {
        append16(extra, kZip64Field);
        append16(extra, uint16_t(8 * ((e.size >= kFull32) + (e.csize >= kFull32))));
        if (e.size >= kFull32)
            append64(extra, e.size);
        if (e.csize >= kFull32)
            append64(extra, e.csize);
    }
    if (e.isAes() && e.aesVersion != 0) {
        append16(extra, kAesField);
        append16(extra, 7);
        append16(extra, e.aesVersion);
        extra += "AE";
        extra += char(e.aesStrength);
        // libzip checks the CRC of stored data even where AES stores none (version 2): told the data
        // is deflated, it only decrypts, and the engine reads the result as the stored data it is.
        append16(extra, e.realMethod == kStored ? kDeflated : e.realMethod);
    }
    return extra;
}

// The central directory with the one entry at offset 0, and the end records, for a directory that
// starts at cdOffset.
std::string directory(const Entry &e, uint64_t cdOffset) {
    const std::string extra = extraFields(e);
    std::string out;
    append32(out, kCentralSig);
    append16(out, 0x0300 | 63); // made on Unix, version 6.3
    append16(out, 20);
    append16(out, uint16_t(e.flags & ~0x0800)); // the name below is plain ASCII
    append16(out, e.method);
    append16(out, e.dosTime);
    append16(out, e.dosDate);
    append32(out, e.crc);
    append32(out, field32(e.csize));
    append32(out, field32(e.size));
    append16(out, 1); // name length
    append16(out, uint16_t(extra.size()));
    append32(out, 0); // comment length, disk number
    append16(out, 0); // internal attributes
    append32(out, 0); // external attributes
    append32(out, 0); // local header offset
    out += 'e';
    out += extra;
    const uint64_t cdSize = out.size();
    if (cdOffset >= kFull32) {
        const uint64_t recordAt = cdOffset + cdSize;
        append32(out, kEnd64Sig);
        append64(out, 44);
        append16(out, kZip64Version);
        append16(out, kZip64Version);
        append32(out, 0);
        append32(out, 0);
        append64(out, 1);
        append64(out, 1);
        append64(out, cdSize);
        append64(out, cdOffset);
        append32(out, kLocator64Sig);
        append32(out, 0);
        append64(out, recordAt);
        append32(out, 1);
    }
    append32(out, kEndSig);
    append32(out, 0); // disk numbers
    append16(out, 1);
    append16(out, 1);
    append32(out, uint32_t(cdSize));
    append32(out, field32(cdOffset));
    append16(out, 0);
    return out;
}

// The made-up archive as a libzip source: the span read from the file, the padding, the directory.
struct Source {
    int fd;
    uint64_t start;      // of the span in the file
    uint64_t spanLength; // local header and data
    std::string tail;    // the directory and end records, after the padding
    uint64_t pos = 0;
    zip_error_t error;

    uint64_t size() const { return spanLength + kPadding + tail.size(); }

    zip_int64_t read(char *out, uint64_t len) {
        uint64_t done = 0;
        while (done < len && pos < size()) {
            const uint64_t n = std::min(len - done, chunkAt(pos));
            if (pos < spanLength) {
                if (!readAt(fd, out + done, size_t(n), start + pos)) {
                    zip_error_set(&error, ZIP_ER_READ, errno != 0 ? errno : EIO);
                    return -1;
                }
                pos += n;
                done += n;
                continue;
            }
            if (pos < spanLength + kPadding)
                std::memset(out + done, 0, size_t(n));
            else
                std::memcpy(out + done, tail.data() + (pos - spanLength - kPadding), size_t(n));
            pos += n;
            done += n;
        }
        return zip_int64_t(done);
    }

    // Bytes from p to the end of the part that holds p.
    uint64_t chunkAt(uint64_t p) const {
        if (p < spanLength)
            return spanLength - p;
        if (p < spanLength + kPadding)
            return spanLength + kPadding - p;
        return size() - p;
    }
};

zip_int64_t callback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    Source *s = static_cast<Source *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return s->read(static_cast<char *>(data), len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = s->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(s->pos, s->size(), data, len, &s->error);
        if (to < 0)
            return -1;
        s->pos = uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(s->pos);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_t *openSingleEntryArchive(int fd, const Entry &e, uint64_t spanLength, int &zipError) {
    Source *s = new Source{fd, e.offset, spanLength, directory(e, spanLength + kPadding), 0, {}};
    zip_error_init(&s->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src = zip_source_function_create(callback, s, &error);
    if (!src) {
        zipError = zip_error_code_zip(&error);
        zip_error_fini(&s->error);
        delete s;
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!za) {
        zipError = zip_error_code_zip(&error);
        zip_source_free(src); // frees s through the callback
    }
    zip_error_fini(&error);
    return za;
}

} // namespace kzunzip
