// Listing an archive into the main window.
#include "mainwindow/frmKZip.h"

#include "mainwindow/ArchiveListing.h"

void frmKZip::ViewZip(const QString &path) {
    ::ViewZip({&session, this, lblFilename, lblStatus, lvZip}, path);
}

QString frmKZip::MakeTextShort(QString &text) {
    return ::MakeTextShort(text, lblFilename);
}
