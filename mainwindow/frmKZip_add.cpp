// The New and Add commands: a new archive is named in the file chooser and filled at once; Add runs the
// add-files dialog for the current archive.
#include "mainwindow/frmKZip.h"

void frmKZip::NewCommand() {
    emit newRequested();
}

void frmKZip::AddCommand() {
    ResetHighlights();
    emit addRequested();
}
