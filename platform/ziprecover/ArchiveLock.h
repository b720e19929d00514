// The lock that serialises the writers of an archive and keeps them away from its readers.
//
// The lock is an advisory record lock (an open file description lock) on one byte of the archive file
// itself, far beyond its data: a read lock for a reader, a write lock for a writer or for finishing an
// interrupted change. Unlike flock, a write lock needs the archive open for writing, so a user who may
// only read the archive can never hold a lock that keeps other readers out. A reader that has to wait
// says so with a read lock on the byte after it, and a writer about to start a change lets such a reader
// go first, so a writer making change after change cannot starve it; a reader cannot hold a writer up that
// way for more than a moment per change. A writer that has to wait says so in the same way (a read lock on
// the byte after that), so a reader keeping its lock across several requests lets it go between two of them.
// An archive that is replaced by a rename is a new file, so the lock is taken again until it is held on the
// file the path names. While an archive does not exist yet, its creator locks the folder instead, so two
// programs creating it at once are serialised too. Waits are bounded; a caller may keep its window alive
// meanwhile.
#ifndef KAZMO_ARCHIVELOCK_H
#define KAZMO_ARCHIVELOCK_H

#include "DurableFile.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace kzrecover {

enum class LockKind { Shared, Exclusive };

enum class FlockResult { Locked, Unsupported, TimedOut };

struct LockWait {
    std::chrono::milliseconds bound;
    std::function<void()> tick; // called about every 25 ms while the lock is not free; may be empty
};

// How long a request waits for another program: KZ_LOCK_WAIT_MS when set, else 15 seconds.
std::chrono::milliseconds defaultLockBound();

class ArchiveLock {
public:
    enum class State {
        Held,       // the archive is open and locked
        Missing,    // no archive at the path; for an exclusive lock its folder is locked when possible
        NotRegular, // the path names a folder, a pipe or a device: nothing is locked
        Busy,       // another program held the lock for the whole wait
        Failed,     // the archive could not be opened: error() says why
    };

    // Opens the archive at `path` (read-write when `forWriting` and the file allows it, else read-only)
    // and locks it. An exclusive lock on an archive this user cannot open for writing is held as a shared
    // one: writable() tells the caller it may not change the archive.
    static ArchiveLock acquire(const std::string &path, LockKind kind, bool forWriting, const LockWait &wait);

    ArchiveLock() = default;
    ArchiveLock(ArchiveLock &&) = default;
    ArchiveLock &operator=(ArchiveLock &&) = default;

    State state() const { return state_; }
    // The open archive while Held, else -1.
    int fd() const { return file_.get(); }
    bool writable() const { return writable_; }
    const struct stat &status() const { return status_; }
    int error() const { return error_; }

    // Reads the archive's status again, after a change made under the lock.
    void refresh();
    // Turns a held exclusive lock into a shared one (not atomically: another writer may come between).
    bool share(const LockWait &wait);
    // Lets go of the lock and the file.
    void release();
    // Hands the open, locked archive to the caller, which takes over the lock with it.
    UniqueFd takeFile();

private:
    bool openArchive(const std::string &path, bool forWriting);
    bool lockFolder(const std::string &path, std::chrono::steady_clock::time_point deadline,
                    const LockWait &wait);
    FlockResult lockFile(LockKind kind, std::chrono::steady_clock::time_point deadline, const LockWait &wait);

    State state_ = State::Missing;
    UniqueFd file_;
    UniqueFd folder_;
    bool writable_ = false;
    struct stat status_ {};
    int error_ = 0;
};

// Takes the archive's lock on `fd` without waiting: true when it is held (or the file system has no
// locks). An exclusive lock needs `fd` open for writing.
bool tryLockArchive(int fd, LockKind kind);
// Lets go of the archive's lock on `fd`; closing the last descriptor of the open file does so too.
void unlockArchive(int fd);
// A reader of another open file is waiting for the archive's lock held on `fd`: a writer that keeps the
// lock across several changes lets it go at the next point where the archive is whole on disk.
bool readerWaiting(int fd);
// The mirror for a reader that keeps its lock across requests: a writer of another open file is waiting
// for the archive's lock, so the reader lets it go before its next request.
bool writerWaiting(int fd);
// After letting go for a waiting writer: gives it a moment to take the lock before the reader asks again,
// which it would otherwise win as often as not.
void letWaitingWriterGoFirst(int fd);

} // namespace kzrecover

#endif
