/*
 * Shows a batch run's progress from within the run's own loop. The run adds or extends status
 * lines, and these calls process pending events, which lets the window repaint and a Cancel click
 * get in. Cancel during the run only sets a flag, which the run has to poll through Canceled.
 */
#include "dialogs/frmBatch.h"

#include "dialogs/DialogPresentation.h"
#include "dialogs/FileLists.h"
#include "skin/ProgramState.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

frmBatch::frmBatch(const QString &title)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmBatch"));
    setWindowTitle(title + QStringLiteral(" - KAZMO-Zip"));
    // No main window gives the program its icon in a batch run.
    setWindowIcon(QIcon(QStringLiteral(":/assets/kazmo-zip.svg")));
    setFixedSize(TwipsToPixels(6000), TwipsToPixels(3000));
    lstStatus = new StatusList(this);
    lstStatus->setObjectName(QStringLiteral("lstStatus"));
    PlaceTwips(lstStatus, 120, 120, 5760, 2235);
    lblComplete = new QLabel(QStringLiteral("0% complete"), this);
    lblComplete->setObjectName(QStringLiteral("lblComplete"));
    PlaceTwips(lblComplete, 120, 2520, 3000, 255);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    PlaceTwips(cmdCancel, 4755, 2460, 1125, 360);
    connect(cmdCancel, &QPushButton::clicked, this, &frmBatch::reject);
    CenterForm(this);
}

void frmBatch::AddLine(const QString &text) {
    lstStatus->AddItem(text);
    lstStatus->SetListIndex(lstStatus->ListCount() - 1);
    QCoreApplication::processEvents();
}

void frmBatch::AppendToLine(const QString &text) {
    // With no line to extend yet, the text becomes the first line.
    const int last = lstStatus->ListCount() - 1;
    if (last < 0)
        return AddLine(text);
    lstStatus->SetList(last, lstStatus->List(last) + text);
    QCoreApplication::processEvents();
}

void frmBatch::ShowShare(qint64 done, qint64 total) {
    // Multiplying first keeps the integer division from giving 0: 2 of 3 is 200 / 3 = 66. A total
    // of 0 counts as complete, which also avoids dividing by zero.
    const int percentage = total > 0 ? int(done * 100 / total) : 100;
    lblComplete->setText(QString::number(percentage) + QStringLiteral("% complete."));
}

void frmBatch::Finish(bool failed) {
    // Set before the window waits, so that a reject from now on closes it instead of noting a
    // cancel.
    finished = true;
    if (!failed) {
        done(QDialog::Accepted);
        hide();
        return;
    }
    cmdCancel->setText(QStringLiteral("Close"));
    cmdCancel->setFocus();
    RunModal(this);
}

// During the run the entry in hand is finished first; the run stops before the next.
void frmBatch::reject() {
    if (finished) {
        QDialog::reject();
        return;
    }
    // QDialog routes Escape and the title bar's close button to reject as well, so during the run
    // they too leave the window open.
    canceled = true;
    cmdCancel->setEnabled(false);
}
