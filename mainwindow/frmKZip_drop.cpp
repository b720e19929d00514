// What files dropped on the window lead to: the add-files dialog's run for them, Open of a dropped
// archive, or New for dropped files.
#include "dialogs/frmDialog.h"
#include "dialogs/frmZip.h"
#include "mainwindow/ArchiveListing.h"
#include "mainwindow/DropIn.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "skin/SkinWidgets.h"
#include "support/PlayEventSound.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <memory>

// DropStage does the preparation and reports a failure through its error text, which is tested
// before the title changes or a dialog exists. The stage is declared ahead of the dialog, so it
// outlives the whole modal run that works on its given, shown and root values.
void frmKZip::AddDroppedFiles(const QStringList &files, const QString &folder) {
    const DropStage stage(files, folder);
    if (!stage.error.isEmpty()) {
        ShowMessage(QMessageBox::Warning, QStringLiteral("Nothing was added to the archive: ") + stage.error);
        return;
    }
    lblFilename->setText(QStringLiteral("Add files"));
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    const auto dialog = std::make_unique<frmZip>(this, lvZip, session);
    dialog->AddAtOnce(stage.given, stage.shown, stage.root);
    RunModal(dialog.get());
    ShowArchiveTitle();
    // Cancel alone does not skip the new listing: files added before it was pressed make
    // ArchiveChanged() true.
    if (dialog->Cancel->tag != QLatin1String("0") || dialog->ArchiveChanged())
        ViewZip(session.Path());
}

// Unlike OpenCommand, this shows no chooser, as the path is already known.
void frmKZip::OpenDroppedArchive(const QString &archive) {
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    setArchiveControlsVisible(true);
    ViewZip(archive);
}

// As New, with the name proposed; an archive of that name that exists already is opened and given the
// files.
void frmKZip::NewWithDroppedFiles(const QStringList &files) {
    // The list of files must not be empty, because its first element supplies the proposed name.
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    frmDialog chooser(this, lblFilename, lvZip);
    chooser.tag = QStringLiteral("Open");
    for (const char *filter : {"ZIP-Files (*.zip)", "All files(*.*)"})
        chooser.Combo1->addItem(QString::fromLatin1(filter));
    chooser.Combo1->setCurrentIndex(0);
    chooser.Text1->setText(ProposedArchiveName(files.first()));
    chooser.Text1->selectAll();
    if (!chooseArchive(chooser, QStringLiteral("New"))) {
        RestoreTitle();
        return;
    }
    QString name = chooser.Text1->text();
    const QString trimmed = name.trimmed();
    // The trimmed name is tried first, the name as typed second, for a file whose name really has
    // blanks at its ends. If neither exists, "photos" becomes "photos.zip", while "my.photos"
    // already has a dot and stays.
    const bool exists = frmDialog::NameExists(trimmed) || frmDialog::NameExists(name);
    if (exists)
        name = frmDialog::FileOfName(frmDialog::NameExists(trimmed) ? trimmed : name);
    else if (!name.contains(u'.'))
        name += QStringLiteral(".zip");
    // Tested before the list is emptied and the session changed, so a refusal leaves both as they
    // were.
    if (const QString why = ReadOnlyReason(name); !why.isEmpty()) {
        ShowMessage(QMessageBox::Warning, QStringLiteral("Nothing was added to the archive: ") + why);
        RestoreTitle();
        return;
    }
    lvZip->RemoveAllItems();
    setArchiveControlsVisible(true);
    if (exists) {
        ViewZip(name);
    } else {
        // The session needs the new path before AddDroppedFiles runs, since the add dialog works
        // on the session.
        SetCurrentArchive(session, lblFilename, name);
        lblFilename->setText(ShortTitleOf(name, lblFilename));
    }
    // The archive named may be one of the dropped files.
    QStringList others = files;
    others.removeIf([&](const QString &file) {
        return QFileInfo(file).absoluteFilePath() == QFileInfo(name).absoluteFilePath();
    });
    // When the chosen archive was the only file dropped, nothing remains and the add dialog is not
    // run.
    if (!others.isEmpty())
        AddDroppedFiles(others, {});
}
