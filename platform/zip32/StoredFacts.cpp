/*
 * Collects method and sizes of archive entries by their stored names, either from a whole archive
 * through the catalog reader or from a string of central directory records laid end to end. Both
 * ways fill the same kind of map, and a later entry of the same name replaces an earlier one.
 */
#include "StoredFacts.h"

#include "Catalog.h"
#include "LittleEndian.h"
#include "Records.h"

#include <sys/stat.h>

namespace zip32 {

// The unzip engine's central-directory reader serves here too; it reads no DOS times.
std::map<std::string, StoredFacts> readStoredFacts(int fd, const std::set<std::string> &names) {
    std::map<std::string, StoredFacts> found;
    struct stat st {};
    kzunzip::Catalog catalog;
    zipformat::EngineError error;
    if (fd < 0 || fstat(fd, &st) != 0 || !kzunzip::readCatalog(fd, uint64_t(st.st_size), catalog, error))
        return found;
    for (const kzunzip::Entry &e : catalog.entries) {
        const std::string stored(e.rawName);
        if (names.count(stored) != 0)
            found[stored] = StoredFacts{e.method, e.size, e.csize};
    }
    return found;
}

bool storedFactsOf(const std::string &records, std::map<std::string, StoredFacts> &facts) {
    constexpr size_t kFixed = 46; // a central record's fixed part
    for (size_t at = 0; at < records.size();) {
        const char *r = records.data() + at;
        // The length is tested first, so le32 never reads past the end.
        if (records.size() - at < kFixed || zipformat::le32(r) != zipformat::kCentralSig)
            return false;
        const uint32_t csize = zipformat::le32(r + 20), size = zipformat::le32(r + 24);
        const size_t name = zipformat::le16(r + 28), extra = zipformat::le16(r + 30),
                     comment = zipformat::le16(r + 32);
        if (csize == 0xffffffff || size == 0xffffffff ||
            records.size() - at < kFixed + name + extra + comment)
            return false;
        // Facts from earlier records stay in the map even if a later one returns false.
        facts[std::string(r + kFixed, name)] = StoredFacts{zipformat::le16(r + 10), size, csize};
        // A record with a 5-byte name, no extra field and no comment takes 46 + 5 = 51 bytes.
        at += kFixed + name + extra + comment;
    }
    return true;
}

} // namespace zip32
