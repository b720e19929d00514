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

// A blocking flock in a thread of its own, so the caller can wait for it with a bound. When the caller
// stops waiting, the thread keeps waiting on a duplicate of the descriptor and lets the lock go as soon as
// it gets it.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    bool locked = false;
    int error = 0;
};

void waitInThread(std::shared_ptr<Waiter> waiter, int fd, int op) {
    int result;
    do
        result = flock(fd, op);
    while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    std::lock_guard<std::mutex> guard(waiter->mutex);
    if (waiter->abandoned && result == 0)
        flock(fd, LOCK_UN);
    // The lock belongs to the open file, which the caller's descriptor still holds.
    close(fd);
    waiter->finished = true;
    waiter->locked = result == 0;
    waiter->error = error;
    waiter->done.notify_all();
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

FlockResult lockUntil(int fd, int op, Clock::time_point deadline, const std::function<void()> &tick) {
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0)
            return FlockResult::Locked;
        if (errno != EINTR)
            break;
    }
    if (errno != EWOULDBLOCK)
        return FlockResult::Unsupported;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return FlockResult::Unsupported;
    auto waiter = std::make_shared<Waiter>();
    std::thread(waitInThread, waiter, copy, op).detach();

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
    if (lockUntil(folder_.get(), LOCK_EX, deadline, wait.tick) == FlockResult::TimedOut) {
        folder_.reset();
        state_ = State::Busy;
        return false;
    }
    return true;
}

ArchiveLock ArchiveLock::acquire(const std::string &path, LockKind kind, bool forWriting,
                                 const LockWait &wait) {
    const auto deadline = Clock::now() + wait.bound;
    const int op = kind == LockKind::Shared ? LOCK_SH : LOCK_EX;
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
        if (lockUntil(lock.fd(), op, deadline, wait.tick) == FlockResult::TimedOut) {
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
    return lockUntil(fd(), LOCK_SH, Clock::now() + wait.bound, wait.tick) != FlockResult::TimedOut;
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
