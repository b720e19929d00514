// An advisory lock (flock) held for as long as the object lives, so that a read-modify-write of a
// shared file by this program and its siblings never interleaves. Every wait is bounded: a lock that
// another process keeps is given up on after the wait, and the caller leaves its file as it was.
#pragma once

#include <QString>
#include <chrono>

class FileLock {
public:
    // Opens the lock file (creating it when missing) and waits at most `wait` for the lock. A symbolic
    // link, a FIFO or anything else but a regular file in the lock file's place is never used, so the
    // lock never creates or opens a file somewhere a link points.
    FileLock(const QString &lockFile, std::chrono::milliseconds wait);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool held() const { return m_fd >= 0; }
    // False when the lock file itself could not be used (as opposed to a lock kept by another).
    bool usable() const { return m_usable; }

    // Takes an exclusive lock on a descriptor the caller keeps open (the shared file itself), polling
    // until the deadline; closing the descriptor releases it.
    static bool lockUntil(int fd, std::chrono::steady_clock::time_point deadline);

private:
    int m_fd = -1;
    bool m_usable = false;
};
