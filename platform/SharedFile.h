// Reading and replacing small files that other programs share with us (the settings store, the
// desktop's recent-files list): only regular files are read, never with a blocking open, and a file
// is replaced only by a complete, synced copy renamed over it.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace kzfile {

enum class Opened { Ok, Missing, NotRegular, TooLarge, Failed };

// A file read whole through one descriptor, with what fstat said about it.
struct Contents {
    Opened status = Opened::Failed;
    QByteArray bytes;
    struct stat info {};
};

// Opens path for reading when it is a regular file, without blocking (a FIFO put in its place is not
// waited on); with followLinks false a symbolic link in the last component is not opened
// (NotRegular). On Ok *fd is the open descriptor (the caller closes it) and info what fstat said.
Opened openRegular(const QString &path, bool followLinks, int *fd, struct stat *info);

// openRegular, and the whole file read when it has at most maxBytes.
Contents readRegular(const QString &path, qint64 maxBytes, bool followLinks);

// Writes all of bytes at the descriptor's position; false (errno set) when a write fails.
bool writeAll(int fd, const QByteArray &bytes);

// The bytes of an open regular file of that size, read from its start; false on an I/O error or a
// size that changed under us.
bool readWhole(int fd, qint64 size, QByteArray &out);

// Writes bytes to a new temporary file in target's folder, syncs it, gives it the mode and renames
// it over target, then syncs the folder: a crash leaves the old file or the new one, never a torn
// one. With createOnly the new file is linked in only when target does not exist (false with errno
// EEXIST otherwise). The temporary file is removed on every failure; one whose writer was killed
// stays behind, locked until then (see createTemporary), for removeDeadTemporaries.
bool replaceAtomically(const QString &target, const QByteArray &bytes, mode_t mode, bool createOnly = false);

// Creates target's next temporary file, named target + ".tmp-" and six letters or digits, and takes
// an exclusive flock on it at once: the lock lasts while the descriptor is open, and a writer keeps
// it open until the file is renamed or removed, so the lock ends only with the file or its writer.
// Returns the descriptor (the caller closes it) and sets path, or -1 with errno.
int createTemporary(const QString &target, QByteArray &path);

// Removes the temporary files of target (the exact name pattern above, in target's folder) that
// no writer holds any more: regular files of our own whose lock can be taken. Links, FIFOs, folders,
// other users' files and files of other names are left alone. The caller holds the lock every
// writer of target holds, so no temporary is between its creation and its lock meanwhile.
void removeDeadTemporaries(const QString &target);

// The same file (device and inode) for both.
inline bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace kzfile
