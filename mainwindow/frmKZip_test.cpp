// The Test command: every entry of the current archive tested in the test dialog. Nothing is written,
// so the archive is not listed again afterwards.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmTest.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmMenu.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"

#include <QLabel>
#include <QShortcut>

void frmKZip::installTestCommand() {
    auto *ctrlT = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    ctrlT->setContext(Qt::WindowShortcut);
    connect(ctrlT, &QShortcut::activated, this, &frmKZip::TestCommand);
    // The menu is one for the whole run; it acts for the window whose list it was opened on.
    connect(frmMenu::instance(), &frmMenu::testRequested, this, [this] {
        if (frmMenu::instance()->ListView() == lvZip)
            TestCommand();
    });
}

void frmKZip::TestCommand() {
    if (CurrentArchive().isEmpty())
        return;
    emit testRequested();
    lblFilename->setText(QStringLiteral("Test archive"));
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    {
        frmTest dialog(this, lvZip, session);
        RunModal(&dialog);
    }
    ShowArchiveTitle();
}
