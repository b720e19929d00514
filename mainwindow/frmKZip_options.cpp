// The Options and About commands.
#include "mainwindow/frmKZip.h"

void frmKZip::OptionsCommand() {
    ResetHighlights();
    emit optionsRequested();
}

void frmKZip::AboutCommand() {
    ResetHighlights();
    emit aboutRequested();
}
