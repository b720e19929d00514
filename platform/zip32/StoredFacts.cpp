#include "StoredFacts.h"

#include "Catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zip32 {

// The unzip engine's central-directory reader serves here too; it reads no DOS times.
std::map<std::string, StoredFacts> readStoredFacts(const std::string &path,
                                                   const std::set<std::string> &names) {
    std::map<std::string, StoredFacts> found;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    struct stat st {};
    kzunzip::Catalog catalog;
    kzunzip::CatalogError error;
    const bool ok = fstat(fd, &st) == 0 && kzunzip::readCatalog(fd, uint64_t(st.st_size), catalog, error);
    close(fd);
    if (!ok)
        return found;
    for (const kzunzip::Entry &e : catalog.entries)
        if (names.count(e.rawName) != 0)
            found[e.rawName] = StoredFacts{e.method, e.size, e.csize};
    return found;
}

} // namespace zip32
