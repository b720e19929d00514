// The Open and New commands: the program's own file chooser picks an existing archive to list, or names
// a new one that the add-files dialog fills at once.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmDialog.h"
#include "mainwindow/ArchiveListing.h"
#include "mainwindow/ZipListView.h"
#include "skin/ProgramState.h"
#include "skin/SkinWidgets.h"
#include "support/PlayEventSound.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

namespace {

const char *const archiveFilters[] = {"ZIP-Files (*.zip)", "All files(*.*)"};

// The mode tag "Open" accepts any name; the empty tag wants an existing file.
const QString anyName = QStringLiteral("Open");

void fillFilters(frmDialog &chooser) {
    for (const char *filter : archiveFilters)
        chooser.Combo1->addItem(QString::fromLatin1(filter));
    chooser.Combo1->setCurrentIndex(0);
}

} // namespace

// The title label shows the command while the chooser is up and the list makes room for it; the
// window shows that before the chooser appears. True when the user confirmed a name.
bool frmKZip::chooseArchive(frmDialog &chooser, const QString &caption) {
    lblFilename->setText(caption);
    lblFilename->show();
    lvZip->hide();
    QCoreApplication::processEvents();
    const int result = RunModal(&chooser);
    return result == QDialog::Accepted && chooser.CancelMark() != QLatin1String("0");
}

void frmKZip::OpenCommand() {
    ResetHighlights();
    emit openRequested();
    PlayEventSound(QStringLiteral("10"));
    frmDialog chooser(this, lblFilename, lvZip);
    chooser.tag = QString();
    fillFilters(chooser);
    if (!chooseArchive(chooser, QStringLiteral("Open"))) {
        RestoreTitle();
        return;
    }
    setArchiveControlsVisible(true);
    ViewZip(frmDialog::FileOfName(chooser.Text1->text()));
}

void frmKZip::NewCommand() {
    emit newRequested();
    // The New button keeps its highlight while the chooser is up.
    PlayEventSound(QStringLiteral("10"));
    frmDialog chooser(this, lblFilename, lvZip);
    chooser.tag = anyName;
    fillFilters(chooser);
    if (!chooseArchive(chooser, QStringLiteral("New"))) {
        RestoreTitle();
        return;
    }
    lvZip->RemoveAllItems();
    QString name = chooser.Text1->text();
    // A name typed with blanks around it still finds the archive it names.
    const QString trimmed = name.trimmed();
    if (frmDialog::NameExists(trimmed) || frmDialog::NameExists(name)) {
        lblFilename->show();
        ViewZip(frmDialog::FileOfName(frmDialog::NameExists(trimmed) ? trimmed : name));
    } else {
        // Only a name without any dot, also none in its folders, gets the default extension.
        if (!name.contains(u'.'))
            name += QStringLiteral(".zip");
        SetCurrentArchive(session, lblFilename, name);
        lblFilename->setText(ShortTitleOf(name, lblFilename));
        AddCommand();
    }
    for (QWidget *w : std::initializer_list<QWidget *>{pbAdd, pbExtract, lvZip})
        w->show();
}
