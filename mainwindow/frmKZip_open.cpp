// The Open command: the program's own file chooser picks an existing archive, which is then listed.
#include "mainwindow/frmKZip.h"

void frmKZip::OpenCommand() {
    ResetHighlights();
    emit openRequested();
}
