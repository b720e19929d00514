// The Delete command: the selected entries (a folder's row with everything below it) leave the archive
// after one question, in one engine call; the list is listed again and the selection moves on.
#include "mainwindow/frmKZip.h"

#include "engine/ZipBridge.h"
#include "mainwindow/ZipListView.h"
#include "session/ArchiveSession.h"
#include "session/DeleteSelection.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>

namespace {

const QString appName = QStringLiteral("KAZMO-Zip");

QString deleteQuestion(qsizetype count, const QString &archive) {
    return QStringLiteral("Delete %1 %2 from %3?")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
        .arg(QFileInfo(archive).fileName());
}

// The engine's last line, without its "zip error: " lead: that is what went wrong.
QString engineReason(int result) {
    const QStringList lines = ZipMessageBuffer().split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("zip error: ")))
            line = line.mid(11);
        return line;
    }
    return QStringLiteral("The zip engine ended with error %1.").arg(result);
}

} // namespace

void frmKZip::DeleteCommand() {
    const QVector<int> rows = lvZip->SelectedItems();
    if (rows.isEmpty() || session.Path().isEmpty())
        return;
    emit deleteRequested();
    ResetHighlights();
    PlayEventSound(QStringLiteral("10"));
    const QStringList names = NamesToDelete(session.Model(), rows);
    const QString archive = session.Path();
    if (AskMessageBox(QMessageBox::Question, appName, deleteQuestion(names.size(), archive),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const QString next = NameAfterDeletion(session.Model(), rows, names);
    // The new listing takes the keys from the list; the user goes on with the arrow keys and Delete.
    const bool listHadKeys = lvZip->isAncestorOf(focusWidget());
    const int result = session.Delete(names);
    if (result != 0) {
        // The engine leaves the archive as it was on every failure, so the list still shows it.
        ShowMessage(QMessageBox::Warning, QStringLiteral("The entries could not be deleted from %1.\n\n%2")
                                              .arg(QFileInfo(archive).fileName(), engineReason(result)));
        return;
    }
    ViewZip(archive);
    selectEntry(next);
    if (listHadKeys)
        lvZip->CurrentView()->setFocus(Qt::OtherFocusReason);
}

void frmKZip::selectEntry(const QString &storedName) {
    if (storedName.isEmpty())
        return;
    for (int row = 0; row < lvZip->ItemCount(); ++row) {
        if (lvZip->StoredName(row) != storedName)
            continue;
        QAbstractItemView *view = lvZip->CurrentView();
        const QModelIndex index = view->model()->index(row, 0);
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        view->scrollTo(index);
        return;
    }
}
