// Deleting entries without libzip, for archives of the usual shape: the kept entries' bytes are copied in
// the kernel, in runs, to a temporary file beside the archive, followed by their directory records (only
// the offsets changed) and new end records; the file is flushed and renamed over the archive. libzip would
// parse every entry (a time conversion each) and copy each one piece by piece.
#ifndef KAZMO_DIRECTDELETE_H
#define KAZMO_DIRECTDELETE_H

#include "ArchiveSource.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zip32 {

struct DirectDeletion {
    enum class Outcome { Done, NothingMatched, NotPossible, Failed } outcome = Outcome::NotPossible;
    std::vector<std::string> deleted; // stored names, in directory order
    std::string why;                  // with Failed
};

// Deletes the entries named (byte for byte) from the locked archive. NotPossible, with nothing written,
// when the archive is not of the shape this handles (Zip64 records, entries out of order or overlapping,
// names that are neither ASCII nor marked UTF-8, and so listed in another form): libzip does those.
DirectDeletion deleteDirectly(const ArchiveFile &file, const std::unordered_set<std::string> &names,
                              const std::function<void()> &beat);

} // namespace zip32

#endif
