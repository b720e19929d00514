// What the central directory says about some entries, read without libzip.
#ifndef KAZMO_STOREDFACTS_H
#define KAZMO_STOREDFACTS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zip32 {

struct StoredFacts {
    uint16_t method = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
};

// The facts of the entries named in `names` (byte for byte), from the archive open at `fd`; names not
// found are missing from the result. libzip's reader would do, but it converts every entry's DOS time, and
// without TZ in the environment each conversion makes the C library re-read the zone file: for an archive
// of thousands of entries that costs more than the add itself.
std::map<std::string, StoredFacts> readStoredFacts(int fd, const std::set<std::string> &names);

// The same from central directory records alone (those an add just wrote), so that a run's adds need
// not read the whole directory for their lines. False when a record is not of the plain kind (sizes in a
// Zip64 field, a record cut short): the caller then reads the directory.
bool storedFactsOf(const std::string &records, std::map<std::string, StoredFacts> &facts);

} // namespace zip32

#endif
