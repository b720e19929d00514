// The journal of an add made in place, and its recovery.
//
// An add in place overwrites the archive from the end of its entries on (the old central directory and
// whatever follows it) with the new entries and a new directory. Before the first byte is overwritten,
// the journal ".<archive>.kzjournal" beside the archive receives everything needed to restore the old
// archive: its old length, the bytes from that point to its end, and checksums. The journal and its name
// in the folder are flushed before the archive is touched. Once the archive's new content is flushed, the
// journal is marked complete, removed, and the folder flushed again; only then does the add report
// success. Whoever opens the archive next and finds a journal finishes the work: a journal that is not
// complete itself is dropped (the archive was not touched yet); a journal marked complete is dropped
// (the new archive is on disk); otherwise the old archive is restored from it.
#ifndef KAZMO_JOURNAL_H
#define KAZMO_JOURNAL_H

#include "DurableFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kzrecover {

// Where the journal of the archive at `archivePath` lives.
std::string journalPathFor(const std::string &archivePath);
// A regular file in the journal's place (links are not followed; anything else is not ours).
bool journalExists(const std::string &archivePath);

// The journal of one add in place, from before the first write to the archive until the add is
// complete or undone.
class Journal {
public:
    Journal() = default;
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Saves bytes [keep, oldLength) of the archive open (read-write) at `archiveFd` and makes the journal
    // durable. On failure no journal is left and `why` says what failed.
    bool begin(const std::string &archivePath, int archiveFd, uint64_t keep, uint64_t oldLength,
               std::string &why);
    // The archive's new content has been flushed: marks the journal complete and removes it durably.
    // When this fails, restore() can still undo the add.
    bool retire(std::string &why);
    // The first half of retire(): from here on a recovery keeps the new archive.
    void markComplete();
    // The add failed: puts the old bytes back, flushes the archive and removes the journal. When this
    // fails, the journal stays for the next opener to finish.
    bool restore(std::string &why);

    // Begun and neither retired nor restored.
    bool active() const { return begun_ && !finished_; }
    // The archive's bytes from `keep` to its old end, as saved.
    const std::vector<char> &savedBytes() const { return tail_; }

private:
    bool removeDurably(std::string &why);

    bool begun_ = false;
    bool finished_ = false;
    std::string path_;
    UniqueFd file_;
    int archiveFd_ = -1;
    uint64_t keep_ = 0;
    uint64_t oldLength_ = 0;
    std::vector<char> tail_;
};

enum class Recovery {
    None,       // no journal
    Restored,   // the old archive was put back
    KeptNew,    // the add had completed; the journal was dropped
    Incomplete, // the journal itself was not complete (the archive was never touched); dropped
    Foreign,    // the journal does not belong to the archive now at the path; dropped
    Failed,     // the old archive must be restored but could not be: `why` says why; the journal stays
};

// Finishes the work of a journal found beside the archive. The caller holds the archive's exclusive lock
// (an add in progress holds it too, so a live writer's journal is never touched); `archiveFd` is the
// archive open read-write, or read-only when it cannot be written, or -1 when there is no archive.
Recovery recoverJournal(const std::string &archivePath, int archiveFd, std::string &why);

} // namespace kzrecover

#endif
