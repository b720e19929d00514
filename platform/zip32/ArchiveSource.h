// A libzip source for the archive file an add writes.
//
// libzip writes a changed archive through the source's write commands, after the unchanged part at its
// start (for an add: all existing entries). When the plan allows it, the source writes in place: the new
// entries and the new central directory go straight after the existing entries, under a journal that
// restores the old archive after a crash (see Journal.h), and nothing before that point is written.
// Otherwise the new archive goes to a hidden temporary file in the archive's folder (the unchanged head
// copied in the kernel), which is flushed, renamed over the archive and the folder flushed. Either way
// the archive on disk is the old one or the complete new one, also after a crash or a power loss.
#ifndef KAZMO_ARCHIVESOURCE_H
#define KAZMO_ARCHIVESOURCE_H

#include "DurableFile.h"

#include <zip.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace zip32 {

// The archive as the add found it, locked by the caller.
struct ArchiveFile {
    std::string path;
    int fd = -1; // open on the archive, or -1 while there is none yet; not closed by the source
    bool writable = false;
    struct stat status {};
};

// How the archive may be written; set by the caller before it commits.
struct WritePlan {
    bool inPlace = false; // the change only adds entries: write them in place
    bool compact = false; // rewrite every entry, so that dead space between them goes
};

// Which side of the source failed, so the caller can tell a bad archive from a failed write.
enum class SourceFailure { None, Read, Write };

struct SourceReport {
    SourceFailure failure = SourceFailure::None;
    std::string detail; // what failed, when more is known than libzip's error says
    bool wroteInPlace = false;
    // The new archive file after a rename, still open and locked; the caller lets it go when done.
    kzrecover::UniqueFd renamedArchive;
    // Set when an add in place failed and the old bytes could not be put back; the journal then stays
    // for the next engine call to finish.
    std::string restoreProblem;
};

// The temporary names of rewrites of the archive at `path` begin with this.
std::string temporaryPrefixFor(const std::string &path);

// A source for `file`; a missing archive reads as "no archive yet". `beat` is called often during long
// copies. Returns null with `error` set when libzip cannot make the source.
zip_source_t *openArchiveSource(const ArchiveFile &file, std::shared_ptr<const WritePlan> plan,
                                std::shared_ptr<SourceReport> report, std::function<void()> beat,
                                zip_error_t *error);

} // namespace zip32

#endif
