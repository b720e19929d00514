// The lock that serialises the writers of an archive and keeps them away from its readers.
//
// The lock is an advisory flock on the archive file itself: shared for a reader, exclusive for a writer
// or for finishing an interrupted change. An archive that is replaced by a rename is a new file, so the
// lock is taken again until it is held on the file the path names. While an archive does not exist yet,
// its creator locks the folder instead, so two programs creating it at once are serialised too. Waits are
// bounded; a caller may keep its window alive meanwhile.
#ifndef KAZMO_ARCHIVELOCK_H
#define KAZMO_ARCHIVELOCK_H

#include "DurableFile.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace kzrecover {

enum class LockKind { Shared, Exclusive };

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
    // and locks it.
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

    State state_ = State::Missing;
    UniqueFd file_;
    UniqueFd folder_;
    bool writable_ = false;
    struct stat status_ {};
    int error_ = 0;
};

enum class FlockResult { Locked, Unsupported, TimedOut };

// flock(fd, op) waiting at most until `deadline`. A file system without locks counts as Unsupported and
// is used unlocked, as before locks existed. Waiters are woken by the kernel the moment the lock is let
// go, so a writer that adds file after file cannot starve another program.
FlockResult lockUntil(int fd, int op, std::chrono::steady_clock::time_point deadline,
                      const std::function<void()> &tick);

} // namespace kzrecover

#endif
