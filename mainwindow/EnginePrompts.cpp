#include "mainwindow/EnginePrompts.h"

#include "engine/UnzipBridge.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Yes replaces the file, No keeps it; Cancel, Escape or closing the box replaces no file from here on.
int AskReplace(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("KAZMO-Zip"), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QApplication::activeWindow());
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return kReplaceYes;
    case QMessageBox::No:
        return kReplaceNo;
    default:
        return kReplaceNone;
    }
}

} // namespace

void InstallEnginePrompts() {
    SetReplacePrompt(AskReplace);
}
