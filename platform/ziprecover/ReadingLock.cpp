#include "ReadingLock.h"

#include "Journal.h"

#include <mutex>

namespace kzrecover {
namespace {

using namespace zipformat::unzipcodes;
using zipformat::archiveError;

// Each round either finds no journal or finishes one; a writer that dies mid-add while we wait leaves a
// new one, so a few rounds may be needed, never many.
constexpr int kRounds = 8;

// The archive the last request read, kept open between requests: most requests read the archive the one
// before read, and opening it again costs more than locking it.
struct KeptArchive {
    std::mutex mutex;
    std::string path;     // as the caller named it
    std::string resolved; // where it is
    UniqueFd file;
    struct stat status {};
    struct stat folder {}; // as seen when the archive was kept
    bool inUse = false;
};

KeptArchive &kept() {
    static KeptArchive archive;
    return archive;
}

// A new file in the folder changes its modification time: a journal made under a random name among them.
bool sameFolderState(const std::string &resolved, const struct stat &seen) {
    struct stat now {};
    return stat(folderOf(resolved).c_str(), &now) == 0 && now.st_ino == seen.st_ino &&
           now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

} // namespace

// The quick way: the kept archive, if it is still the file the path names, free of writers and of an
// unfinished add. Anything else goes the long way.
bool ReadingLock::lockKept(const std::string &path) {
    KeptArchive &k = kept();
    {
        std::lock_guard<std::mutex> guard(k.mutex);
        if (k.inUse || !k.file.valid() || k.path != path)
            return false;
        k.inUse = true;
    }
    struct stat now {};
    // Checked after locking: a file replaced before that is a file this lock does not cover.
    if (tryLockArchive(k.file.get(), LockKind::Shared)) {
        if (stat(path.c_str(), &now) == 0 && now.st_dev == k.status.st_dev && now.st_ino == k.status.st_ino &&
            !journalMayExist(k.resolved, now) && sameFolderState(k.resolved, k.folder)) {
            usesKept_ = true;
            return true;
        }
        unlockArchive(k.file.get());
    }
    std::lock_guard<std::mutex> guard(k.mutex);
    k.inUse = false;
    return false;
}

// Keeps the archive just locked the long way for the next requests, unless another thread uses the kept
// one right now.
void ReadingLock::keep(const std::string &path, const std::string &resolved, const struct stat &folder) {
    KeptArchive &k = kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    if (k.inUse)
        return;
    k.status = lock_.status();
    k.folder = folder;
    k.file = lock_.takeFile();
    k.path = path;
    k.resolved = resolved;
    k.inUse = true;
    usesKept_ = true;
}

ReadingLock::~ReadingLock() {
    if (!usesKept_)
        return;
    KeptArchive &k = kept();
    unlockArchive(k.file.get());
    std::lock_guard<std::mutex> guard(k.mutex);
    k.inUse = false;
}

ReadingLock::ReadingLock(const char *archivePath, const LockWait &wait) {
    if (archivePath == nullptr || *archivePath == '\0' || lockKept(archivePath))
        return;
    const std::string path = resolvedPath(archivePath);
    const auto giveUp = [&] {
        error_ = archiveError(kNotFound,
                              path + ": the archive is being changed by another program; try again later");
    };
    for (int round = 0; round < kRounds; ++round) {
        lock_ = ArchiveLock::acquire(path, LockKind::Shared, false, wait);
        if (lock_.state() == ArchiveLock::State::Busy) {
            giveUp();
            return;
        }
        if (lock_.state() != ArchiveLock::State::Held)
            return; // nothing to protect: the reader finds out for itself what is there
        // Seen before the journals are looked for, so that one made after the look changes it.
        struct stat folder {};
        const bool folderKnown = stat(folderOf(path).c_str(), &folder) == 0;
        if (!journalNeedsRestore(path, lock_.fd())) {
            if (folderKnown)
                keep(archivePath, path, folder);
            return;
        }
        // An add did not finish: come back with the exclusive lock (our shared one would stand in its
        // way) and finish it. Only now is the archive opened for writing.
        lock_.release();
        lock_ = ArchiveLock::acquire(path, LockKind::Exclusive, true, wait);
        if (lock_.state() == ArchiveLock::State::Busy) {
            giveUp();
            return;
        }
        if (lock_.state() != ArchiveLock::State::Held)
            return;
        if (!lock_.writable()) {
            error_ = archiveError(kDamaged,
                                  path + ": an interrupted change could not be undone: this user may not "
                                         "write the archive");
            return;
        }
        zipformat::EngineError undo;
        if (recoverJournal(path, lock_.fd(), kDamaged, undo) == Recovery::Failed) {
            error_ = archiveError(undo.code,
                                  path + ": an interrupted change could not be undone: " + undo.message);
            return;
        }
        if (!lock_.share(wait)) {
            giveUp();
            return;
        }
        if (!journalNeedsRestore(path, lock_.fd()))
            return;
    }
    giveUp();
}

} // namespace kzrecover
