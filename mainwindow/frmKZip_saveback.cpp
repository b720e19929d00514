// Saving an opened entry back: the watch on the copies, tied to this window's record of them, its list
// and its file chooser.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmDialog.h"
#include "mainwindow/CopyWatcher.h"
#include "mainwindow/ZipListView.h"
#include "session/ArchiveSession.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

CopyWatcher &frmKZip::copyWatcher() {
    if (watcher)
        return *watcher;
    CopyWatcher::Hooks hooks;
    // The copy each bare name got and the run's record follow the file the copy now is.
    hooks.copyRenewed = [this](const TemporaryCopy &before, const TemporaryCopy &after) {
        for (TemporaryCopy &copy : temporaryCopies)
            if (copy.path == before.path && copy.device == before.device && copy.inode == before.inode)
                copy = after;
        runRecord.Update(before, after);
    };
    hooks.archiveUpdated = [this](const QString &archive) {
        if (QFileInfo(archive) == QFileInfo(session.Path()))
            ViewZip(session.Path());
    };
    hooks.chooseSaveTarget = [this](const QString &bareName) -> std::optional<QString> {
        frmDialog chooser(this, lblFilename, lvZip);
        // Any name is accepted: the copy may go to a new file.
        chooser.tag = QStringLiteral("Open");
        chooser.Combo1->addItem(QStringLiteral("All files(*.*)"));
        chooser.Combo1->setCurrentIndex(0);
        chooser.Text1->setText(bareName);
        const bool chosen = chooseArchive(chooser, QStringLiteral("Save as"));
        RestoreTitle();
        if (!chosen)
            return std::nullopt;
        return QFileInfo(frmDialog::FileOfName(chooser.Text1->text())).absoluteFilePath();
    };
    watcher = new CopyWatcher(session, std::move(hooks), this);
    return *watcher;
}
