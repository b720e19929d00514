// frmOverwrite: the question whether an existing file may be replaced, asked by the extract dialog for
// one target at a time. The answer is left in tag as " 0" (Yes) to " 4" (No to all); a prompt closed
// by its window's close box leaves tag empty. Under the question it shows both files' size and date.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

class frmOverwrite : public QDialog {
    Q_OBJECT
public:
    enum Answer { Yes = 0, All = 1, No = 2, CancelRun = 3, NoToAll = 4 };
    static constexpr int kButtons = 5;

    // What the prompt tells of one file; a fact not known is left empty.
    struct FileFacts {
        std::optional<int64_t> size;
        QDateTime modified;
    };
    enum class Newer { Neither, Existing, InArchive };

    // Loading the prompt plays sound "03".
    explicit frmOverwrite(QWidget *owner);

    QLabel *Label1 = nullptr;
    QLabel *lblExisting = nullptr;
    QLabel *lblInArchive = nullptr;
    // Indexed by Answer; on screen No to all stands between No and Cancel.
    QPushButton *cmdOverwrite[kButtons] = {};
    QString tag;

    // The question for one target path.
    static QString Question(const QString &targetPath);
    // Which of the two is newer; ZIP stores even seconds, so times within 2 seconds are the same, and
    // a time not known makes neither newer.
    static Newer NewerOf(const FileFacts &existing, const FileFacts &inArchive);
    // One file's line: "Existing: 13 KByte (12,698 Bytes), 17.05.2024 13:45", " (newer)" when marked.
    static QString FactsLine(const QString &title, const FileFacts &facts, bool newer);
    // Shows both files under the question, the newer one marked.
    void ShowFiles(const FileFacts &existing, const FileFacts &inArchive);

protected:
    void showEvent(QShowEvent *event) override;
    // Escape answers Cancel.
    void reject() override;
    // The close box gives no answer: the prompt only hides.
    void closeEvent(QCloseEvent *event) override;

private:
    void answer(int index);
};
