// libzip decrypts and decodes the entries the engine does not read itself (encrypted ones, and methods
// other than stored and deflated). It reads a one-entry archive made up here: the entry's own span of
// the file, from its local header to the end of its data, then a central directory written from the
// catalogue's facts. It never sees another byte of the file, so it reads exactly what the overlap check
// measured, with the offset, sizes, method and flags of the catalogue.
#pragma once

#include "Catalog.h"

#include <zip.h>

namespace kzunzip {

// The one-entry archive of e, whose local header and data take spanLength bytes from e.offset in fd.
// Its entry has index 0. Null with a libzip error code on failure; free it with zip_discard.
zip_t *openSingleEntryArchive(int fd, const Entry &e, uint64_t spanLength, int &zipError);

} // namespace kzunzip
