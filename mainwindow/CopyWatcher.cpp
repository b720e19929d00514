#include "mainwindow/CopyWatcher.h"

#include "engine/ZipBridge.h"
#include "platform/SharedFile.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString title = QStringLiteral("KAZMO-Zip");

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

qint64 modifiedNs(const struct stat &st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QString folderOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

QString bareName(const QString &storedName) {
    return storedName.section(u'/', -1);
}

// A stored name that, put below a folder, stays inside it and names the same entry again: no absolute
// path, no "." or ".." part, no empty part, nothing the engine would read as another separator.
bool storableAgain(const QString &storedName) {
    if (storedName.contains(u'\\') || storedName.contains(QChar(0)))
        return false;
    const QStringList parts = storedName.split(u'/');
    for (const QString &part : parts)
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

// As the zip engine judges it: no write permission at all (which stops even the superuser), a file this
// user may not write, or a folder in which the new archive cannot be made beside the old one.
bool readOnlyArchive(const QString &archive) {
    struct stat st;
    const QByteArray name = native(archive);
    return ::stat(name.constData(), &st) == 0 &&
           ((st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0 ||
            ::access(native(folderOf(archive)).constData(), W_OK | X_OK) != 0);
}

bool readAllFrom(int fd, QByteArray &bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

} // namespace

ArchiveIdentity IdentityOf(const QString &path) {
    struct stat st;
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), modifiedNs(st)};
}

CopyWatcher::CopyWatcher(ArchiveSession &archiveSession, Hooks callbacks, QObject *parent)
    : QObject(parent), session(archiveSession), hooks(std::move(callbacks)) {
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &CopyWatcher::copyTouched);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &CopyWatcher::folderChanged);
    session.SetWriteObserver([this](const QString &archive, bool done) { archiveWritten(archive, done); });
}

CopyWatcher::~CopyWatcher() {
    session.SetWriteObserver({});
}

// Only a regular file of this user's counts: in a shared folder, nobody else can put one at a name of
// ours (the sticky bit), so whatever file of ours stands there was saved by the user's application.
CopyWatcher::Stamp CopyWatcher::stampOf(const QString &path) {
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), modifiedNs(st)};
}

bool CopyWatcher::matchesEntry(const Watched &w, const Stamp &now) {
    return now.device == w.copy.device && now.inode == w.copy.inode && now.size == w.copy.size &&
           now.modifiedNs == w.copy.modifiedNs;
}

void CopyWatcher::Watch(const TemporaryCopy &copy, const QString &archive, const QString &storedName,
                        const ArchiveIdentity &opened, bool encrypted) {
    Watched &w = copies[copy.path];
    if (!w.settle) {
        w.settle = new QTimer(this);
        w.settle->setSingleShot(true);
        w.settle->setInterval(kSettleMs);
        connect(w.settle, &QTimer::timeout, this, [this, path = copy.path] { settled(path); });
    }
    w.copy = copy;
    // The process's folder moves with the file chooser: a name relative to it would find another file.
    w.archive = QFileInfo(archive).absoluteFilePath();
    w.storedName = storedName;
    w.archiveAt = opened;
    w.encrypted = encrypted;
    w.lastSeen = stampOf(copy.path);
    w.declined.reset();
    w.settle->stop();
    queue.removeAll(copy.path);
    watcher.addPath(folderOf(copy.path));
    watcher.addPath(copy.path);
}

void CopyWatcher::Stop() {
    stopped = true;
    for (auto &[path, w] : copies) {
        w.settle->stop();
        const Stamp now = stampOf(path);
        if (now.size >= 0)
            adopt(w, now);
    }
    queue.clear();
}

bool CopyWatcher::Busy() const {
    if (asking || !queue.isEmpty())
        return true;
    for (const auto &[path, w] : copies)
        if (w.settle->isActive())
            return true;
    return false;
}

// A rename over a copy shows only in its folder. The folder's other changes leave the copies as they
// were: those do not hold back a question (in a busy shared folder they would, for ever).
void CopyWatcher::folderChanged(const QString &folder) {
    QStringList paths;
    for (const auto &[path, w] : copies)
        if (folderOf(path) == folder && stampOf(path) != w.lastSeen)
            paths << path;
    for (const QString &path : std::as_const(paths))
        copyTouched(path);
}

// Every sign of a change starts the half second again.
void CopyWatcher::copyTouched(const QString &path) {
    const auto it = copies.find(path);
    if (it == copies.end() || stopped)
        return;
    // The watch on a file ends with the file; the one renamed over it is watched from now on.
    if (!watcher.files().contains(path) && QFileInfo::exists(path))
        watcher.addPath(path);
    it->second.lastSeen = stampOf(path);
    it->second.settle->start();
}

void CopyWatcher::settled(const QString &path) {
    const auto it = copies.find(path);
    if (it == copies.end() || stopped)
        return;
    Watched &w = it->second;
    const Stamp now = stampOf(path);
    // Written again within the half second without a sign reaching us: wait on.
    if (now != w.lastSeen) {
        w.lastSeen = now;
        w.settle->start();
        return;
    }
    if (now.size < 0)
        return;
    adopt(w, now);
    if (matchesEntry(w, now) || w.declined == now || queue.contains(path))
        return;
    queue << path;
    askNext();
}

// The file now at the copy's name is the copy: End and the next start judge that one.
void CopyWatcher::adopt(Watched &w, const Stamp &now) {
    if (now.device == w.copy.device && now.inode == w.copy.inode)
        return;
    const TemporaryCopy before = w.copy;
    w.copy.device = now.device;
    w.copy.inode = now.inode;
    if (hooks.copyRenewed)
        hooks.copyRenewed(before, w.copy);
}

// One question at a time, and none over another window's modal showing: it waits until that is closed.
void CopyWatcher::askNext() {
    if (asking || stopped || queue.isEmpty())
        return;
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kSettleMs, this, &CopyWatcher::askNext);
        return;
    }
    const QString path = queue.takeFirst();
    const auto it = copies.find(path);
    if (it != copies.end()) {
        asking = true;
        ask(it->second);
        asking = false;
    }
    QTimer::singleShot(0, this, &CopyWatcher::askNext);
}

// Why the entry cannot go back into its archive; empty when it can.
QString CopyWatcher::refusalOf(const Watched &w) const {
    const QString archiveName = QFileInfo(w.archive).fileName();
    if (IdentityOf(w.archive) != w.archiveAt)
        return QStringLiteral("%1 was changed by another program since %2 was opened")
            .arg(archiveName, bareName(w.storedName));
    if (readOnlyArchive(w.archive))
        return QStringLiteral("%1 is read-only").arg(archiveName);
    // The engine writes no encryption: the entry would go back readable by anyone.
    if (w.encrypted)
        return QStringLiteral("the entry is encrypted in %1 and cannot be written encrypted again")
            .arg(archiveName);
    if (!storableAgain(w.storedName))
        return QStringLiteral("the entry's name cannot be stored in %1 again").arg(archiveName);
    return QString();
}

void CopyWatcher::ask(Watched &w) {
    Stamp now = stampOf(w.copy.path);
    if (now.size < 0 || matchesEntry(w, now))
        return;
    if (const QString why = refusalOf(w); !why.isEmpty()) {
        offerElsewhere(w, now, why);
        return;
    }
    const QString name = bareName(w.storedName);
    const QString text =
        QStringLiteral("%1 was changed. Update it in %2?").arg(name, QFileInfo(w.archive).fileName());
    const TemporaryCopy asked = w.copy;
    const bool yes = AskMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::Yes) == QMessageBox::Yes;
    // The copy was opened afresh while the question was up: the answer was about another file.
    if (w.copy.path != asked.path || w.copy.inode != asked.inode || w.copy.size != asked.size ||
        w.copy.modifiedNs != asked.modifiedNs)
        return;
    if (!yes || !replaceEntry(w, now))
        w.declined = now;
}

void CopyWatcher::offerElsewhere(Watched &w, const Stamp &now, const QString &why) {
    const QString text = QStringLiteral("%1 was changed, but %2, so it is not updated there.\n\n"
                                        "Save the changed copy elsewhere?")
                             .arg(bareName(w.storedName), why);
    w.declined = now;
    if (AskMessageBox(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Yes) == QMessageBox::Yes)
        saveElsewhere(w);
}

// The copy's content, read from the very file that was stamped, is put under its stored name in a
// private folder and added from there with that folder as the root, so the engine's add replaces the
// entry in place of its old one, crash-safe, and copies every other entry as it is. On success the
// content read is what the entry now holds.
bool CopyWatcher::replaceEntry(Watched &w, Stamp &now) {
    const int in = ::open(native(w.copy.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    QByteArray bytes;
    const bool read = in >= 0 && ::fstat(in, &st) == 0 && quint64(st.st_ino) == now.inode &&
                      quint64(st.st_dev) == now.device && readAllFrom(in, bytes);
    if (in >= 0)
        ::close(in);
    if (!read) {
        ShowMessage(QMessageBox::Critical, QStringLiteral("%1 could not be read.").arg(w.copy.path));
        return false;
    }
    now = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), modifiedNs(st)};

    QTemporaryDir stage(folderOf(w.copy.path) + QStringLiteral("/.kazmo-save-XXXXXX"));
    const QString staged = stage.path() + u'/' + w.storedName;
    const QByteArray stagedName = native(staged);
    bool written = stage.isValid() && QDir().mkpath(folderOf(staged));
    if (written) {
        const int out = ::open(stagedName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               (st.st_mode & 0777) | S_IRUSR);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        written = out >= 0 && kzfile::writeAll(out, bytes) && ::futimens(out, times) == 0;
        if (out >= 0)
            written = ::close(out) == 0 && written;
    }
    if (!written) {
        ShowMessage(
            QMessageBox::Critical,
            QStringLiteral("%1 could not be prepared for %2.").arg(bareName(w.storedName), w.archive));
        return false;
    }
    const QString archive = w.archive;
    const int result = session.AddFileTo(archive, staged, 0, 0, stage.path());
    if (result != 0) {
        ShowMessage(QMessageBox::Critical, QStringLiteral("%1 was not updated in %2:\n%3")
                                               .arg(bareName(w.storedName), QFileInfo(archive).fileName(),
                                                    ZipMessageBuffer().trimmed()));
        return false;
    }
    const TemporaryCopy before = w.copy;
    w.copy.size = now.size;
    w.copy.modifiedNs = now.modifiedNs;
    w.declined.reset();
    if (hooks.copyRenewed)
        hooks.copyRenewed(before, w.copy);
    if (hooks.archiveUpdated)
        hooks.archiveUpdated(archive);
    return true;
}

// Written whole or not at all, so a file of that name that the user chose to replace is never left half
// written.
void CopyWatcher::saveElsewhere(const Watched &w) {
    if (!hooks.chooseSaveTarget)
        return;
    const std::optional<QString> target = hooks.chooseSaveTarget(bareName(w.storedName));
    if (!target || target->isEmpty())
        return;
    if (QFileInfo::exists(*target) &&
        AskMessageBox(QMessageBox::Question, title, QStringLiteral("%1 exists. Replace it?").arg(*target),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QFile from(w.copy.path);
    QSaveFile to(*target);
    const bool saved = from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly) &&
                       to.write(from.readAll()) == from.size() && to.commit();
    if (!saved)
        ShowMessage(QMessageBox::Critical,
                    QStringLiteral("The copy could not be saved as %1:\n%2")
                        .arg(*target, to.errorString().isEmpty() ? from.errorString() : to.errorString()));
}

// This program's own writes do not count as another program's: a copy whose archive was as last seen
// when the write began takes the archive as it is after it.
void CopyWatcher::archiveWritten(const QString &archive, bool done) {
    if (!done) {
        ownWriteOf.clear();
        const ArchiveIdentity before = IdentityOf(archive);
        for (const auto &[path, w] : copies)
            if (before.size >= 0 && w.archiveAt == before)
                ownWriteOf << path;
        return;
    }
    const ArchiveIdentity after = IdentityOf(archive);
    for (const QString &path : std::as_const(ownWriteOf))
        if (const auto it = copies.find(path); it != copies.end())
            it->second.archiveAt = after;
    ownWriteOf.clear();
}
