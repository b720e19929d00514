// frmOverwrite: the question whether an existing file may be replaced, asked by the extract dialog for
// one target at a time. The answer is left in tag as " 0" (Yes) to " 3" (Cancel); a prompt closed by
// its window's close box leaves tag empty.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class frmOverwrite : public QDialog {
    Q_OBJECT
public:
    enum Answer { Yes = 0, All = 1, No = 2, CancelRun = 3 };

    // Loading the prompt plays sound "03".
    explicit frmOverwrite(QWidget *owner);

    QLabel *Label1 = nullptr;
    QPushButton *cmdOverwrite[4] = {};
    QString tag;

    // The question for one target path.
    static QString Question(const QString &targetPath);

protected:
    void showEvent(QShowEvent *event) override;
    // Escape answers Cancel.
    void reject() override;
    // The close box gives no answer: the prompt only hides.
    void closeEvent(QCloseEvent *event) override;

private:
    void answer(int index);
};
