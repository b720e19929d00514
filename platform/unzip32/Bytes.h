// Little-endian numbers as ZIP stores them, and whole reads at a file offset.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace kzunzip {

inline uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t *p) {
    return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16);
}
inline uint64_t le64(const uint8_t *p) {
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

// Reads exactly n bytes at offset; false when the file ends first or cannot be read.
inline bool readAt(int fd, uint64_t offset, uint8_t *buf, size_t n) {
    while (n > 0) {
        const ssize_t got = pread(fd, buf, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buf += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

} // namespace kzunzip
