// The Add command: the add-files dialog for the current archive, which is listed again afterwards
// unless the dialog was closed through its Cancel picture before any file was added.
#include "dialogs/frmZip.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"

#include <QLabel>
#include <memory>

void frmKZip::AddCommand() {
    emit addRequested();
    lblFilename->setText(QStringLiteral("Add files"));
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    const auto dialog = std::make_unique<frmZip>(this, lvZip, session);
    RunModal(dialog.get());
    ShowArchiveTitle();
    // Closed through Cancel with nothing added, the list is still the archive's.
    if (dialog->Cancel->tag != QLatin1String("0") || dialog->ArchiveChanged())
        ViewZip(session.Path());
}
