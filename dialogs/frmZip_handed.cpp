// The add-files dialog's run for files chosen outside it, such as those dropped on the main window.
#include "dialogs/frmZip.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

void frmZip::AddAtOnce(const QStringList &files, const QStringList &shown, const QString &rootDir) {
    for (qsizetype i = 0; i < files.size(); ++i) {
        collect(files.at(i));
        if (i < shown.size() && shown.at(i) != files.at(i))
            shownPaths.insert(files.at(i), shown.at(i));
    }
    chkRP->setChecked(!rootDir.isEmpty());
    if (!rootDir.isEmpty())
        txtRP->setText(rootDir);
    startAtOnce = lstFiles->count() > 0;
}

QString frmZip::shownName(const QString &file) const {
    return shownPaths.value(file, file);
}

// The engine's lines name the path it was given; the user is told of the file as they know it.
QString frmZip::inShownNames(QString messages, const QString &file) const {
    const auto shown = shownPaths.constFind(file);
    if (shown == shownPaths.constEnd())
        return messages;
    QString given = file, known = *shown;
    if (given.endsWith(u'/') && known.endsWith(u'/')) {
        given.chop(1);
        known.chop(1);
    }
    return messages.replace(given, known);
}
