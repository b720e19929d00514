#include "ReadingLock.h"

#include "Journal.h"

namespace kzrecover {
namespace {

// Each round either finds no journal or finishes one; a writer that dies mid-add while we wait leaves a
// new one, so a few rounds may be needed, never many.
constexpr int kRounds = 8;

std::string busyLine(const std::string &path) {
    return path + ": the archive is being changed by another program; try again later";
}

} // namespace

ReadingLock::ReadingLock(const char *archivePath, const LockWait &wait) {
    if (archivePath == nullptr || *archivePath == '\0')
        return;
    const std::string path = resolvedPath(archivePath);
    for (int round = 0; round < kRounds; ++round) {
        const bool pending = journalExists(path);
        lock_.release(); // our own shared lock would stand in the way of the exclusive one
        lock_ = ArchiveLock::acquire(path, pending ? LockKind::Exclusive : LockKind::Shared, pending, wait);
        if (lock_.state() == ArchiveLock::State::Busy) {
            busy_ = true;
            problem_ = busyLine(path);
            return;
        }
        if (lock_.state() != ArchiveLock::State::Held)
            return; // nothing to protect: the reader finds out for itself what is there
        if (!journalExists(path))
            return;
        if (!pending)
            continue; // a writer died while we waited: come back with the exclusive lock
        std::string why;
        if (recoverJournal(path, lock_.fd(), why) == Recovery::Failed) {
            problem_ = path + ": an interrupted change could not be undone: " + why;
            return;
        }
        if (!lock_.share(wait)) {
            busy_ = true;
            problem_ = busyLine(path);
            return;
        }
        if (!journalExists(path))
            return;
    }
    busy_ = true;
    problem_ = busyLine(path);
}

} // namespace kzrecover
