// frmBatch: the small window of a command-line run (extract here, extract to, add, compress), which
// shows no main window: the status list, the percentage and Cancel. A run that ended with errors
// waits for the user to close it, so the reasons can be read.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class StatusList;

class frmBatch : public QDialog {
    Q_OBJECT
public:
    explicit frmBatch(const QString &title);

    StatusList *lstStatus = nullptr;
    QLabel *lblComplete = nullptr;
    QPushButton *cmdCancel = nullptr;

    void AddLine(const QString &text);
    // Appends text to the last line ("Extracting a.zip..." + "OK.").
    void AppendToLine(const QString &text);
    // "n% complete.", the whole-number part of done in total.
    void ShowShare(qint64 done, qint64 total);
    // True once Cancel was clicked during the run.
    bool Canceled() const { return canceled; }
    // Ends the run: a run with errors turns Cancel into Close and waits for it; any other closes.
    void Finish(bool failed);

protected:
    void reject() override;

private:
    bool canceled = false;
    bool finished = false;
};
