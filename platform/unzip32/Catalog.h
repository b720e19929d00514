// The central directory of an archive, read once into a compact list of entries.
#pragma once

#include "EngineError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kzunzip {

constexpr uint16_t kAesMethod = 99;

// Why an entry's data must not be read although its directory record was listed.
enum class Flaw : uint8_t {
    None,
    Overlaps,       // its data shares bytes with another entry or the directory
    DuplicateZip64, // two Zip64 fields, which readers may take differently
};

// The names live in their catalog's arena, valid as long as the catalog.
struct Entry {
    std::string_view name;    // UTF-8, "/" between folders, as listed and as matched
    std::string_view rawName; // the stored bytes; the same bytes as name when they read as themselves
    uint64_t size = 0;        // uncompressed
    uint64_t csize = 0;       // compressed
    uint64_t offset = 0;      // of the local header
    // Where the entry's slot ends (the next local header, or the directory): its local header and data
    // must end there. The overlap check measured exactly this span.
    uint64_t dataLimit = 0;
    uint32_t crc = 0;
    uint32_t externalAttributes = 0;
    int64_t unixMtime = -1;  // from the extended timestamp, -1 when absent
    uint16_t method = 0;     // as stored (99 for AES)
    uint16_t realMethod = 0; // the compression method, also below AES
    uint16_t aesVersion = 0; // 1 or 2 for AES entries; version 2 stores no CRC
    uint16_t flags = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint8_t madeBy = 0;      // host system of the external attributes
    uint8_t aesStrength = 0; // 1 to 3: 128, 192 or 256-bit keys
    Flaw flaw = Flaw::None;

    bool encrypted() const { return flags & 1; }
    // WinZip AES: method 99 on an encrypted entry; only there does its extra field count.
    bool isAes() const { return method == kAesMethod && encrypted(); }
    bool hasCrc() const { return !(isAes() && aesVersion == 2); }
    bool isFolder() const { return !name.empty() && name.back() == '/'; }
    bool isUnixLink() const;
    unsigned unixMode() const; // permission and type bits, 0 when the host stored none
};

// Keeps the names of a catalog in large blocks: a directory of a million entries would otherwise make
// two small allocations per entry. Moving the arena keeps every name where it is.
class NameArena {
public:
    std::string_view keep(std::string_view bytes);
    void clear();

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = kBlock; // in the last block; a full block until the first one exists
};

struct Catalog {
    NameArena names;            // holds every entry's names
    std::vector<Entry> entries; // central directory order
    // Bytes in front of the archive that its offsets do not count (a self-extracting archive whose
    // offsets were not adjusted); already added to every entry's offset.
    uint64_t extraBytes = 0;
    // The end record gives the directory's offset as 0 while the directory is elsewhere: it is read from
    // where it really is, the entries' offsets as they stand.
    bool directoryOffsetMissing = false;
    uint16_t commentLength = 0;
    std::string comment;
};

// Reads the central directory from an open archive file of the given size. Memory grows with the
// directory actually present in the file, never with the sizes or counts it declares. When it cannot be
// read, `error` has the whole archive fail, with a result code and the reason. Names are read with the
// encoding, as NameDecoder takes it ("" automatic).
bool readCatalog(int fd, uint64_t fileSize, Catalog &catalog, zipformat::EngineError &error,
                 const std::string &encoding = {});

} // namespace kzunzip
