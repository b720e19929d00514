#include "mainwindow/DragFolders.h"

#include "support/modTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

bool ownFolder(const QString &path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The folder, made 0700 when missing; false when something else of anyone stands there.
bool privateFolder(const QString &path) {
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ownFolder(path);
}

} // namespace

QString DragFoldersRoot() {
    return DefaultTempFolder() + QStringLiteral("/drag");
}

void RemovePrivateTree(const QString &path) {
    if (ownFolder(path))
        QDir(path).removeRecursively();
}

DragFolders::~DragFolders() {
    if (fd >= 0)
        ::close(fd);
}

// Made under a name the search at start passes over, and renamed once locked, so no other start takes
// it for an ended run's in between.
bool DragFolders::openRunFolder() {
    if (!MakeDefaultTempFolder() || !privateFolder(DragFoldersRoot()))
        return false;
    QByteArray made = native(DragFoldersRoot() + QStringLiteral("/new-XXXXXX"));
    if (!::mkdtemp(made.data()))
        return false;
    const int f = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const QByteArray named = native(DragFoldersRoot() + QStringLiteral("/run-")) + made.right(6);
    if (f < 0 || ::flock(f, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, named.constData(), RENAME_NOREPLACE) != 0) {
        if (f >= 0)
            ::close(f);
        ::rmdir(made.constData());
        return false;
    }
    fd = f;
    runFolder = QFile::decodeName(named);
    return true;
}

QString DragFolders::NewDragFolder() {
    if (fd < 0 && !openRunFolder())
        return QString();
    const QString folder = runFolder + QStringLiteral("/%1").arg(++made);
    return privateFolder(folder) ? folder : QString();
}

void DragFolders::RemoveAll() {
    if (fd < 0)
        return;
    RemovePrivateTree(runFolder);
    ::close(fd);
    fd = -1;
    made = 0;
}

void RemoveEndedDragFolders() {
    const QString root = DragFoldersRoot();
    if (!ownFolder(root))
        return;
    const QStringList names = QDir(root).entryList(
        {QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = root + u'/' + name;
        const int f = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (f < 0)
            continue;
        // The lock is held until the tree is gone, so two starts never remove the same one at once.
        if (::flock(f, LOCK_EX | LOCK_NB) == 0)
            RemovePrivateTree(path);
        ::close(f);
    }
}
