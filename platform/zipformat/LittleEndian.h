// Little-endian numbers as ZIP (and the add journal) store them: read from bytes, written over bytes, or
// appended to a record being built.
#pragma once

#include <cstdint>
#include <string>

namespace zipformat {

// Works byte by byte, so `at` needs no alignment and the host's byte order does not matter: bytes
// 50 4b give 0x4b50.
inline uint16_t le16(const void *at) {
    const auto *p = static_cast<const uint8_t *>(at);
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t le32(const void *at) {
    const auto *p = static_cast<const uint8_t *>(at);
    // The upper half is widened before the shift; as a promoted int, 0x8000 or more would overflow
    // into the sign bit.
    return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16);
}
inline uint64_t le64(const void *at) {
    const auto *p = static_cast<const uint8_t *>(at);
    // Shifting a 32-bit value by 32 is undefined, hence the cast first.
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

inline void put16(void *at, uint16_t v) {
    auto *p = static_cast<uint8_t *>(at);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Low half first: 0x04034b50 is written as 50 4b 03 04.
inline void put32(void *at, uint32_t v) {
    auto *p = static_cast<uint8_t *>(at);
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}
inline void put64(void *at, uint64_t v) {
    auto *p = static_cast<uint8_t *>(at);
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

inline void append16(std::string &out, uint16_t v) {
    char bytes[2];
    put16(bytes, v);
    // The explicit length keeps zero bytes, which would otherwise end the text.
    out.append(bytes, sizeof bytes);
}
inline void append32(std::string &out, uint32_t v) {
    char bytes[4];
    put32(bytes, v);
    out.append(bytes, sizeof bytes);
}
inline void append64(std::string &out, uint64_t v) {
    char bytes[8];
    put64(bytes, v);
    out.append(bytes, sizeof bytes);
}

} // namespace zipformat
