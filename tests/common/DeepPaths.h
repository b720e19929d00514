// Files far below a folder, at relative paths longer than PATH_MAX: the system takes no such path whole,
// so each is reached one folder at a time. QDir and QFile cannot make, read or remove them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kztest {

// count folders of 249 bytes each (the letters a, b, c, ... repeated) and then leaf.
inline QString DeepRelativePath(int count, const QString &leaf) {
    QString path;
    for (int i = 0; i < count; ++i)
        path += QString(249, QChar(u'a' + i % 26)) + u'/';
    return path + leaf;
}

namespace detail {
// The folder holding the last part of relative, opened below root (made on the way with create), and
// that last part; -1 when a folder is missing.
inline int OpenParent(const QString &root, const QString &relative, bool create, QByteArray &leaf) {
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> parts = QFile::encodeName(relative).split('/');
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        if (create)
            ::mkdirat(fd, parts[i].constData(), 0755);
        const int next = ::openat(fd, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    leaf = parts.last();
    return fd;
}
} // namespace detail

// Writes the file root/relative, making its folders; false on failure.
inline bool WriteDeepFile(const QString &root, const QString &relative, const QByteArray &content) {
    QByteArray leaf;
    const int dir = detail::OpenParent(root, relative, true, leaf);
    const int fd =
        dir >= 0 ? ::openat(dir, leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (dir >= 0)
        ::close(dir);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The content of root/relative, or "<missing>".
inline QByteArray ReadDeepFile(const QString &root, const QString &relative) {
    QByteArray leaf;
    const int dir = detail::OpenParent(root, relative, false, leaf);
    const int fd = dir >= 0 ? ::openat(dir, leaf.constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (dir >= 0)
        ::close(dir);
    if (fd < 0)
        return "<missing>";
    QByteArray content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// Removes a folder and everything below it, however deep (the standard library walks it by descriptors).
inline void RemoveDeepTree(const QString &folder) {
    std::error_code ec;
    std::filesystem::remove_all(QFile::encodeName(folder).toStdString(), ec);
}

} // namespace kztest
