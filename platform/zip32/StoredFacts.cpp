#include "StoredFacts.h"

#include "Catalog.h"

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
    for (const kzunzip::Entry &e : catalog.entries)
        if (names.count(e.rawName) != 0)
            found[e.rawName] = StoredFacts{e.method, e.size, e.csize};
    return found;
}

} // namespace zip32
