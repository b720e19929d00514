/*
 * Judges what a drop on the window asks for, answers the drag's source, and only then acts. The
 * event filter passes a drop to dropped(), where PlanDrop() turns the addresses, the open archive
 * and the folder row under the pointer into a DropPlan. carryOut() runs that plan from the event
 * loop, with busy set from the answer until the run ends, so further drags are turned away
 * meanwhile. DropStage separately prepares the paths for files that go under a folder.
 */
#include "mainwindow/DropIn.h"

#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "skin/ProgramState.h"
#include "support/modTools.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Absolute paths are compared first, so a missing file still matches itself; canonical paths then
// match a symbolic link with its target. A missing file has an empty canonical path, and without
// that check two different missing files would count as one.
bool sameFile(const QString &a, const QString &b) {
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath())
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// Some file managers end a folder's address in "/".
QString withoutFolderMark(QString path) {
    // A lone "/" stays, while "/home/docs//" becomes "/home/docs". With the slash left on,
    // QFileInfo::fileName() would be empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString withFolderMark(const QString &path, const QString &dropped) {
    return QFileInfo(dropped).isDir() ? AddBackslash(path) : path;
}

bool isSingleArchive(const QStringList &files) {
    return files.size() == 1 && files.first().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) &&
           QFileInfo(files.first()).isFile();
}

// A folder row of a foreign archive may be named to climb out of the stage; its files go to the top.
QString stageableFolder(const QString &row) {
    if (row.isEmpty())
        return {};
    // "docs/" cleans to "docs" and passes. "docs/../../x/" cleans to "../x" and is turned down, as
    // is "a//b/", whose clean form "a/b" no longer matches the row.
    const QString clean = QDir::cleanPath(row);
    if (clean.startsWith(u'/') || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")) ||
        clean + u'/' != row)
        return {};
    return row;
}

QString remoteRefusal(const QStringList &remote) {
    return QStringLiteral("Only files on this computer can be added to an archive, and these are not:\n%1\n"
                          "Nothing was added.")
        .arg(remote.join(u'\n'));
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool IsOwnDrag(const QMimeData &data, const QString &archive) {
    if (archive.isEmpty() || !data.hasFormat(QLatin1String(kOwnEntriesFormat)))
        return false;
    const QString carried = QString::fromUtf8(data.data(QLatin1String(kOwnEntriesFormat)));
    for (const QString &line : carried.split(u'\n', Qt::SkipEmptyParts)) {
        if (sameFile(line.trimmed(), archive))
            return true;
    }
    return false;
}

QString ReadOnlyReason(const QString &archive) {
    const QFileInfo info(archive);
    const QString path = info.absoluteFilePath();
    if (info.exists()) {
        // The mode bits are looked at apart from access(), which lets root write even a file of
        // mode 0444.
        constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (!(info.permissions() & anyWrite))
            return QStringLiteral("%1 is marked read-only.").arg(path);
        // A write bit may belong to someone else, as with another user's 0644 file. The message
        // reads errno, so no other system call may come between.
        if (access(QFile::encodeName(path).constData(), W_OK) != 0)
            return QStringLiteral("%1 cannot be written (%2).").arg(path, systemError());
    }
    // The engine writes the changed archive beside the old one and puts it in its place.
    const QString folder = info.absolutePath();
    // Creating and renaming entries in a folder takes both write and search permission on it.
    if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The folder %1 that holds %2 cannot be written (%3).")
            .arg(folder, info.fileName(), systemError());
    return {};
}

QString ProposedArchiveName(const QString &firstFile) {
    const QFileInfo info(withoutFolderMark(firstFile));
    // A folder keeps its whole name, dots included, while "notes.tar.gz" gives "notes.tar.zip".
    // The base name of ".profile" is empty, so its full name is used and gives ".profile.zip".
    QString name = info.isDir() ? info.fileName() : info.completeBaseName();
    if (name.isEmpty())
        name = info.fileName();
    return name + QStringLiteral(".zip");
}

DropPlan PlanDrop(const QMimeData &data, const QString &archive, const QString &folderRow) {
    DropPlan plan;
    if (IsOwnDrag(data, archive))
        return plan;
    QStringList remote;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile())
            plan.files << withoutFolderMark(url.toLocalFile());
        else
            remote << url.toDisplayString();
    }
    if (!remote.isEmpty()) {
        plan.files.clear();
        plan.action = DropPlan::Action::Refuse;
        plan.refusal = remoteRefusal(remote);
        return plan;
    }
    if (plan.files.isEmpty())
        return plan;
    if (archive.isEmpty()) {
        plan.action = isSingleArchive(plan.files) ? DropPlan::Action::Open : DropPlan::Action::New;
        return plan;
    }
    // The archive is taken out before the write check, so dropping a read-only archive on itself
    // does nothing rather than bringing up a refusal.
    plan.files.removeIf([&](const QString &file) { return sameFile(file, archive); });
    if (plan.files.isEmpty())
        return plan;
    if (const QString why = ReadOnlyReason(archive); !why.isEmpty()) {
        plan.files.clear();
        plan.action = DropPlan::Action::Refuse;
        plan.refusal = QStringLiteral("Nothing was added to the archive: %1").arg(why);
        return plan;
    }
    plan.action = DropPlan::Action::Add;
    plan.folder = stageableFolder(folderRow);
    return plan;
}

// --- The stage ---------------------------------------------------------------------------------------

DropStage::DropStage(const QStringList &files, const QString &folder) {
    if (folder.isEmpty()) {
        for (const QString &file : files)
            given << withFolderMark(file, file);
        shown = given;
        return;
    }
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kazmo-drop-XXXXXX"));
    const QString place = dir->isValid() ? AddBackslash(dir->filePath(folder)) : QString();
    if (place.isEmpty() || !QDir().mkpath(place)) {
        error = QStringLiteral("The files could not be prepared in %1 (%2).")
                    .arg(QDir::tempPath(), dir->isValid() ? systemError() : dir->errorString());
        return;
    }
    // With the folder "docs/", a dropped /home/a.txt is linked as docs/a.txt inside the temporary
    // folder, which becomes the root, so the path relative to it is the stored name.
    for (const QString &file : files) {
        const QString link = place + QFileInfo(file).fileName();
        // Of two dropped files with one name the archive can hold one entry: the later one.
        if (QFileInfo(link).isSymLink()) {
            // The temporary folder is new, so a link found here was made earlier in this loop. Its
            // path is listed with or without the ending "/", depending on what it points to;
            // indexOf() gives -1 for the form that is absent, and the larger result is the real
            // position. Both lists lose the same position to stay in step.
            const qsizetype earlier = std::max(given.indexOf(link), given.indexOf(AddBackslash(link)));
            given.removeAt(earlier);
            shown.removeAt(earlier);
            QFile::remove(link);
        }
        // The target must be absolute, since a relative one would be looked up from the link's own
        // folder.
        if (!QFile::link(QFileInfo(file).absoluteFilePath(), link)) {
            error = QStringLiteral("The files could not be prepared in %1 (%2).").arg(place, systemError());
            return;
        }
        given << withFolderMark(link, file);
        shown << withFolderMark(file, file);
    }
    root = AddBackslash(dir->path());
}

// --- Events ------------------------------------------------------------------------------------------

DropIn::DropIn(frmKZip &owner) : QObject(&owner), window(owner) {
    // Item views get their drag events through the viewport, so the filter goes there and not on
    // the view itself.
    for (QWidget *target : {static_cast<QWidget *>(&owner), window.lvZip->IconView()->viewport(),
                            window.lvZip->ReportView()->viewport()}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
}

// Every drag of files is taken while no dialog is up, so that a refused drop can say why; only the
// list's own entries on their way out are turned away at once.
bool DropIn::wanted(const QMimeData *data) const {
    // The busy flag also covers the moment between a drop's answer and its run, when no dialog is
    // up yet to block another drop.
    return !busy && QApplication::activeModalWidget() == nullptr && data != nullptr && data->hasUrls() &&
           !IsOwnDrag(*data, window.CurrentArchive());
}

bool DropIn::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (wanted(move->mimeData())) {
            // The source is told Copy whatever it proposed, because an answer of Move could make
            // it delete the user's files.
            move->setDropAction(Qt::CopyAction);
            move->accept();
        } else {
            move->ignore();
        }
        return true;
    }
    case QEvent::Drop:
        dropped(watched, *static_cast<QDropEvent *>(event));
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

// The views take drops only while their items can be moved, which the list never allows, so drops on
// the list mostly reach the window; the point is found in the view either way.
QString DropIn::folderRowAt(QObject *watched, const QDropEvent &event) const {
    const QAbstractItemView *view = window.lvZip->CurrentView();
    const auto *target = qobject_cast<const QWidget *>(watched);
    if (view == nullptr || target == nullptr || !view->isVisible())
        return {};
    const QWidget *viewport = view->viewport();
    // The position is relative to the watched widget, which may be the window or either viewport.
    // Going up to the window first gives mapFrom() the common ancestor it needs.
    const QPoint at =
        viewport->mapFrom(target->window(), target->mapTo(target->window(), event.position().toPoint()));
    if (!viewport->rect().contains(at))
        return {};
    const QModelIndex index = view->indexAt(at);
    if (!index.isValid())
        return {};
    const QString name = window.lvZip->StoredName(index.row());
    return name.endsWith(u'/') ? name : QString();
}

void DropIn::dropped(QObject *watched, QDropEvent &event) {
    if (!wanted(event.mimeData())) {
        event.ignore();
        return;
    }
    // The mime data belongs to the event, so everything the later run needs is copied into the
    // plan now.
    const DropPlan plan = PlanDrop(*event.mimeData(), window.CurrentArchive(), folderRowAt(watched, event));
    const bool taken = plan.action != DropPlan::Action::None && plan.action != DropPlan::Action::Refuse;
    if (taken) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
    if (plan.action == DropPlan::Action::None)
        return;
    // The file manager waits for the drop's answer, so the run and its dialogs come after it.
    busy = true;
    // The plan is captured by value because this function has returned by then. With this object
    // as context, the call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this, plan] {
        carryOut(plan);
        busy = false;
    });
}

void DropIn::carryOut(const DropPlan &plan) {
    switch (plan.action) {
    case DropPlan::Action::Refuse:
        ShowMessage(QMessageBox::Warning, plan.refusal);
        break;
    case DropPlan::Action::Add:
        window.AddDroppedFiles(plan.files, plan.folder);
        break;
    case DropPlan::Action::Open:
        window.OpenDroppedArchive(plan.files.first());
        break;
    case DropPlan::Action::New:
        window.NewWithDroppedFiles(plan.files);
        break;
    case DropPlan::Action::None:
        break;
    }
}
