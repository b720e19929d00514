#include "platform/FileLock.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

FileLock::FileLock(const QString &lockFile, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const int fd = ::open(QFile::encodeName(lockFile).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    m_usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!m_usable || !lockUntil(fd, deadline)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
}

// flock has no timed wait, so the lock is tried again after short pauses. The pauses stay short
// because a writer that keeps the lock busy leaves only brief gaps between its writes.
bool FileLock::lockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    auto pause = microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, microseconds(2000));
    }
}
