// Signatures and fixed lengths of the ZIP records that both engines read: the central directory
// headers and the end records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipformat {

inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kEnd64Sig = 0x06064b50;
inline constexpr uint32_t kLocator64Sig = 0x07064b50;
inline constexpr size_t kCentralHeader = 46;
inline constexpr size_t kEndRecord = 22;
inline constexpr size_t kEnd64Record = 56;
inline constexpr size_t kLocator64 = 20;

} // namespace zipformat
