#include "mainwindow/TemporaryCopies.h"

#include "platform/SharedFile.h"
#include "skin/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

qint64 modifiedNs(const struct stat &st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A regular file of this user's that is the file made (device and inode).
bool isTheFileMade(const TemporaryCopy &copy, struct stat &st) {
    return ::lstat(native(copy.path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && quint64(st.st_dev) == copy.device && quint64(st.st_ino) == copy.inode;
}

// A folder of this user's at the path, made 0700 when it was missing; false for anything else there.
bool privateFolder(const QString &path) {
    const QByteArray name = native(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// One line per copy: device, inode, size, modification time and the path in percent encoding, so that
// blanks and line feeds in a name cannot break the line.
QByteArray lineOf(const TemporaryCopy &copy) {
    return QByteArray::number(copy.device) + ' ' + QByteArray::number(copy.inode) + ' ' +
           QByteArray::number(copy.size) + ' ' + QByteArray::number(copy.modifiedNs) + ' ' +
           native(copy.path).toPercentEncoding() + '\n';
}

// A line cut short by a run that died while writing it is passed over.
QList<TemporaryCopy> copiesOf(const QByteArray &record) {
    QList<TemporaryCopy> copies;
    for (const QByteArray &line : record.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 5 || fields[4].isEmpty())
            continue;
        bool ok[4] = {};
        TemporaryCopy copy{QFile::decodeName(QByteArray::fromPercentEncoding(fields[4])),
                           fields[0].toULongLong(&ok[0]), fields[1].toULongLong(&ok[1]),
                           fields[2].toLongLong(&ok[2]), fields[3].toLongLong(&ok[3])};
        if (ok[0] && ok[1] && ok[2] && ok[3])
            copies << copy;
    }
    return copies;
}

QByteArray readAll(int fd) {
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// The copies of one record whose run is gone, the record removed; nothing when its run still holds the
// lock, or when another start took the record first (it is then unlinked already).
QList<TemporaryCopy> takeEndedRecord(const QString &path) {
    const int fd = ::open(native(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QList<TemporaryCopy> copies;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
        copies = copiesOf(readAll(fd));
        ::unlink(native(path).constData());
    }
    ::close(fd);
    return copies;
}

// Gives the file the name unless something holds it (EEXIST then); a hard link claims it just as
// exclusively where the file system cannot rename that way.
bool claimName(const QByteArray &from, const QByteArray &to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

CopyState StateOf(const TemporaryCopy &copy) {
    struct stat st;
    if (!isTheFileMade(copy, st))
        return CopyState::Gone;
    return qint64(st.st_size) == copy.size && modifiedNs(st) == copy.modifiedNs ? CopyState::Unchanged
                                                                                : CopyState::Changed;
}

void RemoveCopy(const TemporaryCopy &copy) {
    struct stat st;
    if (!isTheFileMade(copy, st))
        return;
    const QByteArray name = native(copy.path);
    if ((st.st_mode & S_IWUSR) == 0) {
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, st.st_mode | S_IWUSR);
            ::close(fd);
        }
    }
    ::unlink(name.constData());
}

bool AskToDeleteChangedCopies(const QList<TemporaryCopy> &changed, bool earlierRun) {
    QStringList paths;
    for (const TemporaryCopy &copy : changed)
        paths << QDir::toNativeSeparators(copy.path);
    const QString lead = earlierRun ? QStringLiteral("An earlier run of KAZMO-Zip ended without removing "
                                                     "these copies of opened entries, and they were "
                                                     "changed after they were made:")
                                    : QStringLiteral("These copies of opened entries were changed after "
                                                     "they were made:");
    const QString text = lead + QStringLiteral("\n\n") + paths.join(u'\n') +
                         QStringLiteral("\n\nDelete them? No keeps them where they are.");
    // Enter, Escape and the close box keep them: only a deliberate Yes deletes the user's work.
    return AskMessageBox(QMessageBox::Question, QStringLiteral("KAZMO-Zip"), text,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

RunRecord::~RunRecord() {
    if (fd >= 0)
        ::close(fd);
}

// The record is made under a name the records search passes over until it is locked, so no start
// takes it for an ended run's in between; the lock stays with this process (never inherited by the
// programs that open the copies).
bool RunRecord::openFile() {
    tried = true;
    const QString folder = RunRecordsFolder();
    if (folder.isEmpty())
        return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        QByteArray made = native(folder + QStringLiteral("/new-XXXXXX"));
        const int f = ::mkostemp(made.data(), O_CLOEXEC);
        if (f < 0)
            return false;
        const QByteArray named = native(folder + QStringLiteral("/run-")) + made.right(6);
        if (::flock(f, LOCK_EX | LOCK_NB) == 0 && claimName(made, named)) {
            fd = f;
            path = QFile::decodeName(named);
            return true;
        }
        const int error = errno;
        ::unlink(made.constData());
        ::close(f);
        if (error != EEXIST)
            return false;
    }
    return false;
}

void RunRecord::Add(const TemporaryCopy &copy) {
    copies << copy;
    if (fd < 0 && (tried || !openFile()))
        return;
    kzfile::writeAll(fd, lineOf(copy));
}

// Written over from the start and then cut to length: a run that dies in between leaves at worst a
// line cut short, which the next start passes over (its copy then stays, never wrongly removed).
void RunRecord::Update(const TemporaryCopy &before, const TemporaryCopy &after) {
    for (TemporaryCopy &copy : copies)
        if (copy.path == before.path && copy.device == before.device && copy.inode == before.inode)
            copy = after;
    if (fd < 0)
        return;
    QByteArray lines;
    for (const TemporaryCopy &copy : copies)
        lines += lineOf(copy);
    if (::lseek(fd, 0, SEEK_SET) != 0 || !kzfile::writeAll(fd, lines))
        return;
    [[maybe_unused]] const int cut = ::ftruncate(fd, lines.size());
}

void RunRecord::Discard() {
    if (fd < 0)
        return;
    ::unlink(native(path).constData());
    ::close(fd);
    fd = -1;
}

namespace {

// $XDG_STATE_HOME, else ~/.local/state: the records outlive a run, so they are state, kept apart from the
// copies themselves (which by default lie in the cache folder).
QString stateFolder() {
    const QString set = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    return set.startsWith(u'/') ? set : QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace

QString RunRecordsFolder() {
    const QString state = stateFolder();
    if (!QDir().mkpath(state))
        return QString();
    const QString ours = state + QStringLiteral("/kazmo-zip");
    const QString runs = ours + QStringLiteral("/runs");
    return privateFolder(ours) && privateFolder(runs) ? runs : QString();
}

void CleanUpAfterEndedRuns() {
    // A start that finds no records folder has nothing to clean and makes none.
    if (!QFileInfo(stateFolder() + QStringLiteral("/kazmo-zip/runs")).isDir())
        return;
    const QString folder = RunRecordsFolder();
    if (folder.isEmpty())
        return;
    QList<TemporaryCopy> changed;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("run-*")}, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        for (const TemporaryCopy &copy : takeEndedRecord(folder + u'/' + name)) {
            switch (StateOf(copy)) {
            case CopyState::Unchanged:
                RemoveCopy(copy);
                break;
            case CopyState::Changed:
                changed << copy;
                break;
            case CopyState::Gone:
                break;
            }
        }
    }
    if (!changed.isEmpty() && AskToDeleteChangedCopies(changed, true))
        for (const TemporaryCopy &copy : changed)
            RemoveCopy(copy);
}
