// The central directory's end records, and the few edits an add in place makes to a directory: it keeps
// the old records as they are, moves libzip's records for the new entries to where those entries landed,
// and writes new end records.
#ifndef KAZMO_DIRECTORYEND_H
#define KAZMO_DIRECTORYEND_H

#include <cstdint>
#include <string>
#include <vector>

namespace zip32 {

struct DirectoryEnd {
    uint64_t entries = 0;
    uint64_t offset = 0; // where the central directory begins
    uint64_t size = 0;
    std::string comment;
};

// Reads the end records of an archive that fills bytes [base, base + length) of the file open at `fd`
// (offsets in `end` count from base). True only for the usual shape: one disk, the directory right
// before its end records, the end record (with its comment) the last thing in the archive.
bool readDirectoryEnd(int fd, uint64_t base, uint64_t length, DirectoryEnd &end);

// True when `records` are exactly the central directory records of entries named `names` (raw bytes), in
// that order, and nothing else.
bool recordsAre(const std::string &records, const std::vector<std::string> &names);

// Moves every record's local header offset on by `base`, with a Zip64 field where the offset needs it.
// False when a record is not one libzip writes.
bool moveRecords(std::string &records, uint64_t base);

// End records for a directory of `entries` records, `size` bytes at `offset`, with Zip64 ones when a
// value does not fit the classic record.
std::string endRecords(uint64_t entries, uint64_t offset, uint64_t size, const std::string &comment);

} // namespace zip32

#endif
