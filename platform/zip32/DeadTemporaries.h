// Clean-up of what killed rewrites left beside an archive.
#ifndef KAZMO_DEADTEMPORARIES_H
#define KAZMO_DEADTEMPORARIES_H

#include <string>

namespace zip32 {

// Removes the hidden temporary archives that rewrites of the archive at `path` left when their writer
// died. A writer holds a lock on its temporary file from its creation until it is renamed into place,
// so a file that can be locked has no writer any more; a locked one is left alone. The caller holds the
// archive's own lock, which every writer of it holds too. Journals of ours whose archive is no longer in
// the folder go as well. Only files of this user are removed.
void removeDeadTemporaries(const std::string &path);

} // namespace zip32

#endif
