// The Open and New commands: the program's own file chooser picks an existing archive to list, or names
// a new one that the add-files dialog fills at once.
#include "mainwindow/frmKZip.h"

void frmKZip::OpenCommand() {
    ResetHighlights();
    emit openRequested();
}

void frmKZip::NewCommand() {
    emit newRequested();
}
