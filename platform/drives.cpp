/*
 * Answers the file dialogs' questions about drives and folders, turning system calls into
 * FileError numbers, with 0 for success. Volumes and folder contents come through two replaceable
 * sources, so a caller of MountedVolumes or ReadFolder gets whatever source is in place, while
 * entering and making folders go straight to the system. A successful EnterFolder records the
 * folder under the root that VolumeOf picks, and LastFolderOn reads it back by the same root. The
 * sources and this record live for the whole process.
 */
#include "platform/drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Several errno values share one number, and a value not listed here becomes PathFileAccess (75),
// so a failure is never reported as 0.
int ErrorNumberOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return FileError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError::PermissionDenied;
    case EIO:
        return FileError::DeviceIO;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return FileError::DeviceUnavailable;
    case EAGAIN:
    case EBUSY:
    case ESTALE:
    case EHOSTDOWN:
        return FileError::DiskNotReady;
    case EEXIST:
        return FileError::FileExists;
    case ENOSPC:
    case EDQUOT:
        return FileError::DiskFull;
    case EMFILE:
    case ENFILE:
        return FileError::TooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return FileError::BadFileName;
    default:
        return FileError::PathFileAccess;
    }
}

namespace drives {

namespace {

// Built on first use and returned by reference, so that SetVolumeSource can replace the source in
// place.
std::unique_ptr<VolumeSource> &volumeSource() {
    static std::unique_ptr<VolumeSource> source = std::make_unique<SystemVolumes>();
    return source;
}

std::unique_ptr<FolderSource> &folderSource() {
    static std::unique_ptr<FolderSource> source = std::make_unique<DiskFolders>();
    return source;
}

QHash<QString, QString> &lastFolders() {
    static QHash<QString, QString> folders;
    return folders;
}

QString withoutTrailingSlash(QString path) {
    // The size check keeps "/" whole: "/media/usb//" becomes "/media/usb", but "/" stays "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool isFolder(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Letter case ignored; names that differ only in case keep a fixed order between them.
void sortNames(QStringList &names) {
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int blind = QString::compare(a, b, Qt::CaseInsensitive);
        // The case-sensitive comparison breaks ties, as std::sort alone promises no order between
        // "Readme" and "README".
        return blind != 0 ? blind < 0 : a < b;
    });
}

} // namespace

QList<Volume> MountedVolumes() {
    return volumeSource()->volumes();
}

QList<Volume> SystemVolumes::volumes() const {
    QList<Volume> volumes;
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes()) {
        // Single files bound into place (as containers do with /etc/hosts) are no drives.
        if (!storage.isValid() || !storage.isReady() || !isFolder(storage.rootPath()))
            continue;
        volumes.append({withoutTrailingSlash(storage.rootPath()), storage.name()});
    }
    std::sort(volumes.begin(), volumes.end(), [](const Volume &a, const Volume &b) {
        if ((a.root == u"/") != (b.root == u"/"))
            return a.root == u"/";
        return a.root < b.root;
    });
    // std::unique drops only neighbours, so this relies on the sort above to bring equal roots
    // together.
    volumes.erase(std::unique(volumes.begin(), volumes.end(),
                              [](const Volume &a, const Volume &b) { return a.root == b.root; }),
                  volumes.end());
    return volumes;
}

QString VolumeOf(const QString &path) {
    // A relative path is taken from the current directory; symbolic links in it are not resolved.
    const QString folder = withoutTrailingSlash(QDir::cleanPath(QDir(path).absolutePath()));
    QString best = QStringLiteral("/");
    for (const Volume &v : MountedVolumes()) {
        // The added slash keeps "/media/usb2" off the volume "/media/usb". Of the roots that hold
        // the folder the longest wins: "/media/usb/a" goes to "/media/usb" rather than "/media".
        const bool holds = v.root == u"/" || folder == v.root || folder.startsWith(v.root + u'/');
        if (holds && v.root.size() > best.size())
            best = v.root;
    }
    return best;
}

QString LastFolderOn(const QString &root) {
    const QString last = lastFolders().value(root);
    if (!last.isEmpty() && isFolder(last))
        return last;
    return root;
}

int ReadFolderFromDisk(const QString &path, FolderContents &contents) {
    contents = {};
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a folder on a device that has gone must not hang the dialog.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ErrorNumberOfErrno(errno);
    // On success the stream owns fd and closedir closes it; only on failure must it be closed
    // here, with errno saved first because close may change it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return ErrorNumberOfErrno(error);
    }
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be 0 before each call.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool folder = entry->d_type == DT_DIR;
        bool file = entry->d_type == DT_REG;
        // Links are judged by their target, and some file systems report no type at all. A
        // dangling link fails here and is listed as neither folder nor file.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, 0) == 0) {
                folder = S_ISDIR(st.st_mode);
                file = S_ISREG(st.st_mode);
            }
        }
        if (folder)
            contents.folders.append(QFile::decodeName(entry->d_name));
        else if (file)
            contents.files.append(QFile::decodeName(entry->d_name));
        // A failed fstatat leaves errno set, which would otherwise pass for a read error at the
        // end of the folder.
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return ErrorNumberOfErrno(error);
    sortNames(contents.folders);
    sortNames(contents.files);
    return 0;
}

int DiskFolders::read(const QString &path, FolderContents &contents) const {
    return ReadFolderFromDisk(path, contents);
}

int ReadFolder(const QString &path, FolderContents &contents) {
    return folderSource()->read(path, contents);
}

int EnterFolder(const QString &path) {
    if (::chdir(QFile::encodeName(path).constData()) != 0)
        return ErrorNumberOfErrno(errno);
    // Reached only once chdir has succeeded, so a failed change leaves the remembered folder as it
    // was.
    lastFolders().insert(VolumeOf(path), withoutTrailingSlash(QDir::cleanPath(path)));
    return 0;
}

QString CurrentFolder() {
    return QDir::currentPath();
}

int MakeFolder(const QString &path) {
    // The process's umask narrows this mode.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return ErrorNumberOfErrno(errno);
    return 0;
}

void SetVolumeSource(std::unique_ptr<VolumeSource> source) {
    volumeSource() = source ? std::move(source) : std::make_unique<SystemVolumes>();
}

void SetFolderSource(std::unique_ptr<FolderSource> source) {
    folderSource() = source ? std::move(source) : std::make_unique<DiskFolders>();
}

void ForgetLastFolders() {
    lastFolders().clear();
}

} // namespace drives
