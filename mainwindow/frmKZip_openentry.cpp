// Opening one entry in the desktop's application for its type.
#include "mainwindow/frmKZip.h"

void frmKZip::OpenEntry(int) {}
