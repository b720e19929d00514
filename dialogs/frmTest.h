// frmTest: the test dialog. As soon as it has slid in it tests every entry of the session's archive
// through the unzip engine, one entry at a time, in the extract dialog's status list: a line per entry,
// the percentage, Cancel between two entries, and a last line that sums the run up.
#pragma once

#include "dialogs/RunProgress.h"

#include "dialogs/DialogPresentation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class ArchiveSession;
class QGroupBox;
class QLabel;
class StatusList;

// What testing one entry came to.
enum class TestVerdict {
    Intact,
    Damaged,
    NotTested // a wrong or missing password, or a method the engine cannot read
};

// The verdict for the engine's result on one entry.
TestVerdict TestVerdictOf(int result);
// The entry's status line: "Testing name... OK." or, after "Testing name... ", the reason the engine
// printed (without its "error: name: " lead), ending in a full stop.
QString TestLine(const QString &storedName, int result, const QStringList &engineLines);
// The last line of a finished run: "No errors in N entries." or "M of N entries are damaged.", N the
// entries tested, followed by the count of entries that could not be tested when there are any.
QString TestSummary(int tested, int damaged, int notTested);

class frmTest : public SkinDialog {
    Q_OBJECT
public:
    // Loads the dialog for the session's archive over the main window's list.
    frmTest(QWidget *owner, const QWidget *list, ArchiveSession &session);
    ~frmTest() override;

    QGroupBox *Frame1 = nullptr;
    StatusList *lstStatus = nullptr;
    QLabel *lblComplete = nullptr;

    // True once the running test has been told to stop, and after a run has ended.
    bool StopFlag = false;
    bool Running() const { return running; }

    // Tests every entry; the dialog's slide-in starts it, tests call it directly.
    void Run();
    // Event handlers, public so tests drive them as the pictures do.
    void OK_Click();
    void Cancel_Click();
    // Puts every status line on the clipboard (Ctrl+C).
    void CopyLines();

protected:
    void SlideIn() override;
    void CancelRequested() override;

private:
    enum class RunEnd { Done, Canceled, Closed };
    void createControls();
    RunEnd runEntries();
    bool testEntry(int row);
    std::optional<QByteArray> passwordFor(const QString &entryName);
    QStringList takeEngineLines();
    void showRunEnd(int entries);
    void addStatusLine(const QString &text);

    ArchiveSession &session;
    bool running = false;
    bool started = false;
    bool passwordAsked = false;
    std::optional<QByteArray> typedPassword; // the answer of this run's one question
    RunProgress progress;
    int damaged = 0;
    int notTested = 0;
    bool unreadable = false; // the archive itself could not be read: the run stops
    QStringList shownWarnings;
};
