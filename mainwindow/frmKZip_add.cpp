// The Add command: the add-files dialog for the current archive, which is listed again afterwards
// unless the dialog was closed through its Cancel picture.
#include "mainwindow/frmKZip.h"

void frmKZip::AddCommand() {
    ResetHighlights();
    emit addRequested();
}
