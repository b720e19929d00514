// A libzip source for the archive file an add writes.
//
// An add that only adds entries is written in place: libzip sees no archive and writes one with the new
// entries only, which the source places where the old central directory begins; on commit the source
// puts the old directory's records (unchanged) in front of libzip's, moved to where the entries landed,
// and writes new end records. Nothing before the old directory is written, and all of it happens under a
// journal that restores the old archive after a crash (see Journal.h). Any other change goes through
// libzip over the whole archive: it writes the new archive to a hidden temporary file in the archive's
// folder (the unchanged head copied in the kernel), which is flushed, renamed over the archive and the
// folder flushed. Either way the archive on disk is the old one or the complete new one, also after a
// crash or a power loss.
#ifndef KAZMO_ARCHIVESOURCE_H
#define KAZMO_ARCHIVESOURCE_H

#include "DirectoryEnd.h"
#include "DurableFile.h"
#include "Journal.h"

#include <zip.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace zip32 {

// The archive as the add found it, locked by the caller.
struct ArchiveFile {
    std::string path;
    int fd = -1; // open on the archive, or -1 while there is none yet; not closed by the source
    bool writable = false;
    struct stat status {};
};

// How the archive is written.
struct WritePlan {
    // Set when the change only adds entries: the old directory, where they go in place.
    std::optional<DirectoryEnd> append;
    bool compact = false; // rewrite every entry, so that dead space between them goes
    // The stored bytes of the names that read otherwise in the archive's names encoding, by the name
    // as read: an entry is replaced under the name it is listed by.
    std::unordered_map<std::string, std::string> storedAs;
    // A delete: the rewrite must keep the archive's owner and group too, or fail, and a change that
    // leaves no entry writes an empty archive where libzip would remove the file.
    bool deletes = false;
    // Set for an add in place that is one of a run's (AddRun.h): the run's journal, which may already
    // hold the archive as it was at the run's last flush. The add then writes under it without flushing,
    // and undoes only its own change when it fails.
    kzrecover::Journal *runJournal = nullptr;
};

// Which side of the source failed, so the caller can tell a bad archive from a failed write.
enum class SourceFailure { None, Read, Write };

struct SourceReport {
    SourceFailure failure = SourceFailure::None;
    std::string detail; // what failed, when more is known than libzip's error says
    bool wroteInPlace = false;
    // In place: the directory records of the new entries, as written.
    std::string addedRecords;
    // The new archive file after a rename, still open and locked; the caller lets it go when done.
    kzrecover::UniqueFd renamedArchive;
    // Set when an add in place failed and the old bytes could not be put back; the journal then stays
    // for the next engine call to finish.
    std::string restoreProblem;
};

// The temporary names of rewrites of the archive at `path` begin with this, short whatever its name.
std::string temporaryPrefixFor(const std::string &path);
// What earlier versions began them with, so that what their killed writers left is cleaned up too.
std::string legacyTemporaryPrefixFor(const std::string &path);

// A source for `file`; a missing archive (and, for an append, the existing one) reads as "no archive
// yet". `beat` is called often during long copies. Returns null with `error` set when libzip cannot make the
// source.
zip_source_t *openArchiveSource(const ArchiveFile &file, std::shared_ptr<const WritePlan> plan,
                                std::shared_ptr<SourceReport> report, std::function<void()> beat,
                                zip_error_t *error);

} // namespace zip32

#endif
