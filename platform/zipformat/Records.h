// Signatures, fixed lengths and field values of the ZIP records the engines read and write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipformat {

inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kEnd64Sig = 0x06064b50;
inline constexpr uint32_t kLocator64Sig = 0x07064b50;
inline constexpr size_t kLocalHeader = 30;
inline constexpr size_t kCentralHeader = 46;
inline constexpr size_t kEndRecord = 22;
inline constexpr size_t kEnd64Record = 56;
inline constexpr size_t kLocator64 = 20;
// A data descriptor with its signature and 32-bit sizes, the form libzip writes.
inline constexpr size_t kDataDescriptor = 16;
inline constexpr size_t kLongestComment = 0xFFFF;

// A classic field at its largest: the value itself is in the Zip64 extra field or end record.
inline constexpr uint32_t kFull32 = 0xFFFFFFFF;
inline constexpr uint16_t kFull16 = 0xFFFF;
// The version a reader needs for Zip64 records.
inline constexpr uint16_t kZip64Version = 45;

// Extra field identifiers.
inline constexpr uint16_t kZip64Field = 0x0001;
inline constexpr uint16_t kExtendedTimestampField = 0x5455; // Info-ZIP: the exact Unix times
inline constexpr uint16_t kUnicodePathField = 0x7075;       // Info-ZIP: the name in UTF-8
inline constexpr uint16_t kAesField = 0x9901;               // WinZip AES

} // namespace zipformat
