// When an archive's dead space is worth a complete rewrite.
#ifndef KAZMO_COMPACTION_H
#define KAZMO_COMPACTION_H

#include "Catalog.h"

#include <cstdint>

namespace zip32 {

// True when the space between the entries of the archive open at `fd` (read as `catalog`) that no entry
// uses is at least a quarter of the archive and 1 MiB: then the next write rewrites every entry, which
// drops it. Archives with data in front of their first entry are never compacted (a complete rewrite
// would lose that data).
bool worthCompacting(const kzunzip::Catalog &catalog, int fd, uint64_t size);

} // namespace zip32

#endif
