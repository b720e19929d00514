// Placeholder until the icon cache lands.
#include "mainwindow/modKZip.h"

QString &ProbeFileName() {
    static QString name;
    return name;
}

QString GetIconKeys(const QString &) { return QString(); }
