// Listing an archive into the main window.
#include "mainwindow/frmKZip.h"

#include <QLabel>

// Until the listing lands, an archive only becomes the current archive.
void frmKZip::ViewZip(const QString &path) {
    lblFilename->setProperty("tag", path);
    lblFilename->setToolTip(path);
}

QString frmKZip::MakeTextShort(QString &text) {
    return text;
}
