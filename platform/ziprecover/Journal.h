// The journal of an add made in place, and its recovery.
//
// An add in place overwrites the archive from the end of its entries on (the old central directory and
// whatever follows it) with the new entries and a new directory. Before the first byte is overwritten,
// a journal beside the archive receives everything needed to restore the old archive: its old length,
// the bytes from that point to its end, checksums, and a stamp of the bytes the add writes first. The
// journal and its name in the folder are flushed before the archive is touched. Once the archive's new
// content is flushed, the journal is marked complete, removed, and the folder flushed again; only then
// does the add report success.
//
// Whoever opens the archive next and finds a journal finishes the work, but only with a journal that
// could not grant its writer anything: a regular file with one link, owned by a user who may write the
// archive anyway, made for this very file (its device and inode), whose stamp matches what the archive
// now holds where the add began. Anything else at a journal's name is passed over (one line on stderr)
// and never read past its header. A journal that is not complete itself, or whose archive was never
// touched, is dropped; one marked complete is dropped (the new archive is on disk); otherwise the old
// archive is restored from it.
//
// Names: ".kzj-<device>-<inode>" in the archive's folder, short whatever the archive's name, and the same
// for every hard link to the archive in that folder. When something that is not ours holds that name,
// the journal goes to ".kzj-<device>-<inode>-XXXXXX" (random) instead. Journals of earlier versions,
// ".<archive>.kzjournal", are still read.
#ifndef KAZMO_JOURNAL_H
#define KAZMO_JOURNAL_H

#include "DurableFile.h"
#include "EngineError.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kzrecover {

// Where the journal of the archive at `archivePath`, whose status is `archive`, is made first.
std::string journalPathFor(const std::string &archivePath, const struct stat &archive);
// A name a journal of ours has (not one of an earlier version), and the device and inode it names.
bool parseJournalName(const std::string &name, uint64_t &device, uint64_t &inode);
// Something at one of the archive's usual journal names: a quick test before the archive is looked at
// more closely. A journal under a random name is only made while the usual one is taken, and changes
// the folder; a caller that skips the closer look compares the folder's status too.
bool journalMayExist(const std::string &archivePath, const struct stat &archive);

// The journal of one add in place, from before the first write to the archive until the add is
// complete or undone.
class Journal {
public:
    Journal() = default;
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Reads bytes [keep, oldLength) of the archive open (read-write) at `archiveFd`, which the add will
    // overwrite. Nothing is written yet. On failure `why` says what failed.
    bool begin(const std::string &archivePath, int archiveFd, uint64_t keep, uint64_t oldLength,
               std::string &why);
    // Called before the add's first write to the archive, with what it writes and where (an offset in
    // the archive, at or after `keep`): writes the journal, stamped with those bytes, and makes it and its
    // name durable. On failure no journal is left, the archive must not be touched, and `why` says why.
    bool recordFirstWrite(uint64_t at, const void *data, size_t len, std::string &why);
    // The journal is on disk: the archive may be written.
    bool written() const { return file_.valid(); }
    // The archive's new content has been flushed: marks the journal complete and removes it durably.
    // When this fails, restore() can still undo the add.
    bool retire(std::string &why);
    // The first half of retire(): from here on a recovery keeps the new archive.
    void markComplete();
    // The add failed: puts the old bytes back, flushes the archive and removes the journal. When this
    // fails, the journal stays for the next opener to finish. Nothing to do when it was never written.
    bool restore(std::string &why);

    // Begun and neither retired nor restored.
    bool active() const { return begun_ && !finished_; }
    // The archive's bytes from `keep` to its old end, as saved.
    const std::vector<char> &savedBytes() const { return tail_; }
    // Where the journal is, once written.
    const std::string &path() const { return path_; }

private:
    bool create(std::string &why);
    bool removeDurably(std::string &why);

    bool begun_ = false;
    bool finished_ = false;
    std::string archivePath_;
    std::string path_;
    UniqueFd file_;
    int archiveFd_ = -1;
    struct stat archive_ {};
    uint64_t keep_ = 0;
    uint64_t oldLength_ = 0;
    uint32_t fingerprintLength_ = 0, fingerprintCrc_ = 0;
    std::vector<char> tail_;
};

enum class Recovery {
    None,       // no journal to act on
    Restored,   // the old archive was put back
    KeptNew,    // the add had completed; the journal was dropped
    Incomplete, // the journal itself was not whole, or the archive was never touched; dropped
    Foreign,    // the journal does not belong to the archive now at the path; dropped
    Failed,     // the old archive must be restored but could not be: `error` says why; the journal stays
};

// What a reader holding the archive's shared lock does with the journals beside it: drops those that
// need no change to the archive, passes over those that are not to be trusted, and tells whether one
// needs the archive restored (which takes the exclusive lock and write access). `archiveFd` may be
// read-only.
bool journalNeedsRestore(const std::string &archivePath, int archiveFd);

// Finishes the work of the journals found beside the archive. The caller holds the archive's exclusive
// lock (an add in progress holds it too, so a live writer's journal is never touched); `archiveFd` is
// the archive open read-write, or read-only when it cannot be written, or -1 when there is no archive.
// When the old archive cannot be restored, `error` has the whole archive fail with `failureCode` (the
// engines number this failure differently) and the reason.
Recovery recoverJournal(const std::string &archivePath, int archiveFd, int failureCode,
                        zipformat::EngineError &error);

} // namespace kzrecover

#endif
