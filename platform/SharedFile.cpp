#include "platform/SharedFile.h"

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void syncFolder(const QByteArray &folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts the finished temporary file in target's place: renamed over it, or (createOnly) linked in
// only if nothing is there yet.
bool putInPlace(const QByteArray &tmp, const QByteArray &target, bool createOnly) {
    if (!createOnly)
        return ::rename(tmp.constData(), target.constData()) == 0;
    if (::link(tmp.constData(), target.constData()) != 0)
        return false;
    ::unlink(tmp.constData());
    return true;
}

constexpr char kTemporaryMark[] = ".tmp-";

// The mark followed by the six letters or digits mkostemp puts in.
bool isTemporaryName(QByteArrayView name, QByteArrayView prefix) {
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (char c : name.sliced(prefix.size()))
        if (!std::isalnum(uchar(c)))
            return false;
    return true;
}

// Not following links and not waiting on FIFOs: only a regular file of our own of that name is a
// temporary; one whose lock we get has no writer any more.
bool hasNoWriter(int folder, const char *name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool dead = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return dead;
}

} // namespace

namespace kzfile {

bool writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool readWhole(int fd, qint64 size, QByteArray &out) {
    out.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    char extra;
    return ::pread(fd, &extra, 1, size) == 0; // grown meanwhile: not the file fstat described
}

Opened openRegular(const QString &path, bool followLinks, int *fd, struct stat *info) {
    const QByteArray name = QFile::encodeName(path);
    // Look before opening: opening a device or FIFO can have effects of its own.
    const int looked = followLinks ? ::stat(name.constData(), info) : ::lstat(name.constData(), info);
    if (looked != 0)
        return errno == ENOENT ? Opened::Missing : Opened::Failed;
    if (!S_ISREG(info->st_mode))
        return Opened::NotRegular;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    *fd = ::open(name.constData(), flags);
    if (*fd < 0)
        return errno == ENOENT ? Opened::Missing : errno == ELOOP ? Opened::NotRegular : Opened::Failed;
    Opened status = Opened::Ok;
    if (::fstat(*fd, info) != 0)
        status = Opened::Failed;
    else if (!S_ISREG(info->st_mode)) // swapped in between the look and the open
        status = Opened::NotRegular;
    if (status != Opened::Ok) {
        ::close(*fd);
        *fd = -1;
    }
    return status;
}

Contents readRegular(const QString &path, qint64 maxBytes, bool followLinks) {
    Contents c;
    int fd = -1;
    c.status = openRegular(path, followLinks, &fd, &c.info);
    if (c.status != Opened::Ok)
        return c;
    if (c.info.st_size > maxBytes)
        c.status = Opened::TooLarge;
    else if (!readWhole(fd, c.info.st_size, c.bytes))
        c.status = Opened::Failed;
    if (c.status != Opened::Ok)
        c.bytes.clear();
    ::close(fd);
    return c;
}

int createTemporary(const QString &target, QByteArray &path) {
    path = QFile::encodeName(target) + kTemporaryMark + "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC); // O_EXCL: never opens what a link points at
    if (fd >= 0)
        ::flock(fd, LOCK_EX | LOCK_NB); // a file system without locks: its temporaries are never removed
    return fd;
}

void removeDeadTemporaries(const QString &target) {
    const QFileInfo info(target);
    const QByteArray prefix = QFile::encodeName(info.fileName()) + kTemporaryMark;
    DIR *dir = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (!dir)
        return;
    const int folder = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name, prefix) && hasNoWriter(folder, entry->d_name))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool replaceAtomically(const QString &target, const QByteArray &bytes, mode_t mode, bool createOnly) {
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray tmp;
    const int fd = createTemporary(target, tmp);
    if (fd < 0)
        return false;
    // Closed only once the file is in place or removed: closing it ends the lock that tells a live
    // temporary from a dead one. fsync has reported every write error by then.
    const bool done = writeAll(fd, bytes) && ::fchmod(fd, mode & 07777) == 0 && ::fsync(fd) == 0 &&
                      putInPlace(tmp, targetName, createOnly);
    const int reason = errno;
    if (!done)
        ::unlink(tmp.constData());
    ::close(fd);
    if (!done) {
        errno = reason;
        return false;
    }
    syncFolder(folder);
    return true;
}

} // namespace kzfile
