// The Extract command: the extract dialog for the current archive.
#include "mainwindow/frmKZip.h"

void frmKZip::ExtractCommand() {
    ResetHighlights();
    emit extractRequested();
}
