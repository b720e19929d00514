#include "SingleEntryArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kzunzip {

namespace {

constexpr uint32_t k32Max = 0xFFFFFFFF;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// libzip looks for the end record in the last 64 KiB or so of an archive. Zero bytes of this length
// between the entry's span and the directory keep the entry's own data out of that search, so no end
// record hidden in the data can be taken for the one written here.
constexpr uint64_t kPadding = 1 << 17;

void put16(std::string &out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string &out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}
void put64(std::string &out, uint64_t v) {
    put32(out, uint32_t(v & k32Max));
    put32(out, uint32_t(v >> 32));
}
uint32_t field32(uint64_t v) {
    return v >= k32Max ? k32Max : uint32_t(v);
}

std::string extraFields(const Entry &e) {
    std::string extra;
    if (e.size >= k32Max || e.csize >= k32Max) {
        put16(extra, 0x0001);
        put16(extra, uint16_t(8 * ((e.size >= k32Max) + (e.csize >= k32Max))));
        if (e.size >= k32Max)
            put64(extra, e.size);
        if (e.csize >= k32Max)
            put64(extra, e.csize);
    }
    if (e.isAes() && e.aesVersion != 0) {
        put16(extra, 0x9901);
        put16(extra, 7);
        put16(extra, e.aesVersion);
        extra += "AE";
        extra += char(e.aesStrength);
        // libzip checks the CRC of stored data even where AES stores none (version 2): told the data
        // is deflated, it only decrypts, and the engine reads the result as the stored data it is.
        put16(extra, e.realMethod == kStored ? kDeflated : e.realMethod);
    }
    return extra;
}

// The central directory with the one entry at offset 0, and the end records, for a directory that
// starts at cdOffset.
std::string directory(const Entry &e, uint64_t cdOffset) {
    const std::string extra = extraFields(e);
    std::string out;
    put32(out, 0x02014b50);
    put16(out, 0x0300 | 63); // made on Unix, version 6.3
    put16(out, 20);
    put16(out, uint16_t(e.flags & ~0x0800)); // the name below is plain ASCII
    put16(out, e.method);
    put16(out, e.dosTime);
    put16(out, e.dosDate);
    put32(out, e.crc);
    put32(out, field32(e.csize));
    put32(out, field32(e.size));
    put16(out, 1); // name length
    put16(out, uint16_t(extra.size()));
    put32(out, 0); // comment length, disk number
    put16(out, 0); // internal attributes
    put32(out, 0); // external attributes
    put32(out, 0); // local header offset
    out += 'e';
    out += extra;
    const uint64_t cdSize = out.size();
    if (cdOffset >= k32Max) {
        const uint64_t recordAt = cdOffset + cdSize;
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, 1);
        put64(out, 1);
        put64(out, cdSize);
        put64(out, cdOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordAt);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put32(out, 0); // disk numbers
    put16(out, 1);
    put16(out, 1);
    put32(out, uint32_t(cdSize));
    put32(out, field32(cdOffset));
    put16(out, 0);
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
                const ssize_t got = pread(fd, out + done, size_t(n), off_t(start + pos));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    zip_error_set(&error, ZIP_ER_READ, got < 0 ? errno : EIO);
                    return -1;
                }
                pos += uint64_t(got);
                done += uint64_t(got);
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
