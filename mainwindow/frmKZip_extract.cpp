// The Extract command: the extract dialog for the current archive. The dialog only writes files, so
// the archive is not listed again afterwards.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmUnzip.h"
#include "mainwindow/ZipListView.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"

#include <QLabel>

void frmKZip::ExtractCommand() {
    emit extractRequested();
    lblFilename->setText(QStringLiteral("Extract files"));
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    {
        frmUnzip dialog(this, lvZip, session, lvZip->SelectedItems());
        RunModal(&dialog);
    }
    ShowArchiveTitle();
}
