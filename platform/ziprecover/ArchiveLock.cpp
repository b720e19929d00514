#include "ArchiveLock.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kzrecover {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDefaultBound = std::chrono::seconds(15);
constexpr auto kTickEvery = std::chrono::milliseconds(25);
// A path replaced again and again while we wait is given up on when the wait runs out; this only bounds
// the loop when the clock does not.
constexpr int kMaxAttempts = 1000;

// The locked bytes lie far beyond any archive's data, so the locks never stand in the way of a program
// that locks the data itself.
constexpr off_t kArchiveByte = off_t(1) << 62;
// A reader waiting for the archive holds a read lock here.
constexpr off_t kWaitingByte = kArchiveByte + 1;
// A writer waiting for the archive holds a read lock here, so a reader keeping its lock across
// requests knows to let it go.
constexpr off_t kWriterWaitingByte = kArchiveByte + 2;
// How long a writer about to start a change lets waiting readers go first. A waiting reader is woken the
// moment the lock is free, so a real one is through within milliseconds; a read lock kept here for longer
// holds no writer up past this.
constexpr auto kCourtesy = std::chrono::milliseconds(500);
constexpr auto kCourtesyPoll = std::chrono::milliseconds(2);

int recordLock(int fd, int command, short type, off_t at) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = at;
    region.l_len = 1;
    int result;
    do
        result = fcntl(fd, command, &region);
    while (result != 0 && errno == EINTR && command != F_OFD_SETLK);
    return result;
}

short lockType(LockKind kind) {
    return kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
}

// Another open file holds a lock on that byte.
bool byteLockedElsewhere(int fd, off_t at) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = at;
    region.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK;
}

bool readerWaits(int fd) {
    return byteLockedElsewhere(fd, kWaitingByte);
}

// A blocking lock call in a thread of its own, so the caller can wait for it with a bound. When the
// caller stops waiting, the thread keeps waiting on a duplicate of the descriptor and lets the lock go as
// soon as it gets it.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    bool locked = false;
};

using LockCall = std::function<int(int fd)>;

void waitInThread(std::shared_ptr<Waiter> waiter, int fd, LockCall lock, LockCall unlock) {
    int result;
    do
        result = lock(fd);
    while (result != 0 && errno == EINTR);
    std::lock_guard<std::mutex> guard(waiter->mutex);
    if (waiter->abandoned && result == 0)
        unlock(fd);
    // The lock belongs to the open file, which the caller's descriptor still holds.
    close(fd);
    waiter->finished = true;
    waiter->locked = result == 0;
    waiter->done.notify_all();
}

// `tryLock` is the call without waiting (0 when locked, else errno EWOULDBLOCK/EAGAIN when another holds
// the lock), `lock` the one that waits for it.
FlockResult waitForLock(int fd, const LockCall &tryLock, const LockCall &lock, const LockCall &unlock,
                        Clock::time_point deadline, const std::function<void()> &tick) {
    for (;;) {
        if (tryLock(fd) == 0)
            return FlockResult::Locked;
        if (errno != EINTR)
            break;
    }
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES)
        return FlockResult::Unsupported;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return FlockResult::Unsupported;
    auto waiter = std::make_shared<Waiter>();
    std::thread(waitInThread, waiter, copy, lock, unlock).detach();

    std::unique_lock<std::mutex> guard(waiter->mutex);
    for (;;) {
        if (waiter->finished)
            return waiter->locked ? FlockResult::Locked : FlockResult::Unsupported;
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        if (tick) {
            guard.unlock();
            tick();
            guard.lock();
            if (waiter->finished)
                continue;
        }
        waiter->done.wait_until(guard, std::min(deadline, now + kTickEvery));
    }
    waiter->abandoned = true;
    return FlockResult::TimedOut;
}

FlockResult lockArchiveUntil(int fd, LockKind kind, Clock::time_point deadline,
                             const std::function<void()> &tick) {
    const short type = lockType(kind);
    return waitForLock(
        fd, [type](int f) { return recordLock(f, F_OFD_SETLK, type, kArchiveByte); },
        [type](int f) { return recordLock(f, F_OFD_SETLKW, type, kArchiveByte); },
        [](int f) { return recordLock(f, F_OFD_SETLK, F_UNLCK, kArchiveByte); }, deadline, tick);
}

FlockResult flockUntil(int fd, int op, Clock::time_point deadline, const std::function<void()> &tick) {
    return waitForLock(
        fd, [op](int f) { return flock(f, op | LOCK_NB); }, [op](int f) { return flock(f, op); },
        [](int f) { return flock(f, LOCK_UN); }, deadline, tick);
}

// One that must wait for the other side says so on its own byte first, and stops saying so once it has
// the lock: a reader waiting for a writer, a writer waiting for readers.
FlockResult lockWhenFree(int fd, LockKind kind, off_t waitingByte, Clock::time_point deadline,
                         const std::function<void()> &tick) {
    if (tryLockArchive(fd, kind))
        return FlockResult::Locked;
    recordLock(fd, F_OFD_SETLK, F_RDLCK, waitingByte);
    const FlockResult result = lockArchiveUntil(fd, kind, deadline, tick);
    recordLock(fd, F_OFD_SETLK, F_UNLCK, waitingByte);
    return result;
}

FlockResult readWhenFree(int fd, Clock::time_point deadline, const std::function<void()> &tick) {
    return lockWhenFree(fd, LockKind::Shared, kWaitingByte, deadline, tick);
}

FlockResult writeWhenFree(int fd, Clock::time_point deadline, const std::function<void()> &tick) {
    return lockWhenFree(fd, LockKind::Exclusive, kWriterWaitingByte, deadline, tick);
}

// A writer about to start a change lets readers that are waiting for the archive go first, for a moment.
void letWaitingReadersGoFirst(int fd, Clock::time_point deadline, const std::function<void()> &tick) {
    const auto until = std::min(deadline, Clock::now() + kCourtesy);
    while (readerWaits(fd) && Clock::now() < until) {
        if (tick)
            tick();
        std::this_thread::sleep_for(kCourtesyPoll);
    }
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::chrono::milliseconds defaultLockBound() {
    if (const char *text = std::getenv("KZ_LOCK_WAIT_MS")) {
        char *end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && ms >= 0)
            return std::chrono::milliseconds(ms);
    }
    return kDefaultBound;
}

bool tryLockArchive(int fd, LockKind kind) {
    if (recordLock(fd, F_OFD_SETLK, lockType(kind), kArchiveByte) == 0)
        return true;
    return errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EBADF;
}

void unlockArchive(int fd) {
    recordLock(fd, F_OFD_SETLK, F_UNLCK, kArchiveByte);
}

bool readerWaiting(int fd) {
    return readerWaits(fd);
}

bool writerWaiting(int fd) {
    return byteLockedElsewhere(fd, kWriterWaitingByte);
}

void letWaitingWriterGoFirst(int fd) {
    const auto until = Clock::now() + kCourtesy;
    while (writerWaiting(fd) && Clock::now() < until)
        std::this_thread::sleep_for(kCourtesyPoll);
}

bool ArchiveLock::openArchive(const std::string &path, bool forWriting) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer; it is refused below.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = forWriting ? open(path.c_str(), O_RDWR | flags) : -1;
    writable_ = fd >= 0;
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) {
        error_ = errno;
        state_ = error_ == ENOENT ? State::Missing : State::Failed;
        return false;
    }
    file_.reset(fd);
    if (fstat(fd, &status_) != 0) {
        error_ = errno;
        state_ = State::Failed;
        return false;
    }
    if (!S_ISREG(status_.st_mode)) {
        file_.reset();
        writable_ = false;
        state_ = State::NotRegular;
        return false;
    }
    // O_NONBLOCK can stay: it changes nothing for the reads and writes of a regular file.
    return true;
}

bool ArchiveLock::lockFolder(const std::string &path, Clock::time_point deadline, const LockWait &wait) {
    folder_.reset(open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened cannot take the new archive either; the write will say so.
    if (!folder_.valid())
        return true;
    if (flockUntil(folder_.get(), LOCK_EX, deadline, wait.tick) == FlockResult::TimedOut) {
        folder_.reset();
        state_ = State::Busy;
        return false;
    }
    return true;
}

FlockResult ArchiveLock::lockFile(LockKind kind, Clock::time_point deadline, const LockWait &wait) {
    if (kind == LockKind::Shared || !writable_)
        return readWhenFree(fd(), deadline, wait.tick);
    letWaitingReadersGoFirst(fd(), deadline, wait.tick);
    return writeWhenFree(fd(), deadline, wait.tick);
}

ArchiveLock ArchiveLock::acquire(const std::string &path, LockKind kind, bool forWriting,
                                 const LockWait &wait) {
    const auto deadline = Clock::now() + wait.bound;
    ArchiveLock lock;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        lock = ArchiveLock();
        if (!lock.openArchive(path, forWriting)) {
            if (lock.state_ != State::Missing || kind == LockKind::Shared)
                return lock;
            if (!lock.lockFolder(path, deadline, wait))
                return lock;
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
                return lock;
            continue; // created by another program meanwhile
        }
        if (lock.lockFile(kind, deadline, wait) == FlockResult::TimedOut) {
            lock.state_ = State::Busy;
            lock.file_.reset();
            return lock;
        }
        // The archive may have been replaced while we waited: the lock must be on the file named now.
        struct stat now {};
        if (stat(path.c_str(), &now) == 0 && sameFile(now, lock.status_)) {
            lock.status_ = now; // its size may have changed while we waited
            lock.state_ = State::Held;
            return lock;
        }
        if (Clock::now() >= deadline)
            break;
    }
    lock = ArchiveLock();
    lock.state_ = State::Busy;
    return lock;
}

void ArchiveLock::refresh() {
    if (file_.valid())
        fstat(file_.get(), &status_);
}

bool ArchiveLock::share(const LockWait &wait) {
    if (state_ != State::Held)
        return false;
    // Turning a write lock into a read lock never waits.
    return lockArchiveUntil(fd(), LockKind::Shared, Clock::now() + wait.bound, wait.tick) !=
           FlockResult::TimedOut;
}

UniqueFd ArchiveLock::takeFile() {
    state_ = State::Missing;
    return std::move(file_);
}

void ArchiveLock::release() {
    file_.reset();
    folder_.reset();
    state_ = State::Missing;
}

} // namespace kzrecover
