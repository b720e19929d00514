#include "dialogs/frmTest.h"

#include "dialogs/FileLists.h"
#include "engine/UnzipBridge.h"
#include "session/ArchiveSession.h"
#include "session/ReadingRunScope.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>

namespace {

// The extract dialog's content frame and picture places, so both dialogs look and move alike.
constexpr double kFrameWidth = 5880, kFrameHeight = 4080;
constexpr double kOkLeft = 1965, kOkHidden = 4065, kOkShown = 3465;
constexpr double kCancelTop = 3465, kCancelHidden = 5885, kCancelShown = 3885;

// As in the extract dialog: painting after every small entry would take longer than testing it.
constexpr uint64_t kShowBeforeSize = 1 << 20;

// The engine's results that say an entry could not be tested at all.
constexpr int kUnsupportedMethod = 81, kWrongPassword = 82;
// The engine's results that say the archive itself cannot be read any more (it went, or the request is
// unusable): every further entry would fail alike.
constexpr int kArchiveMissing = 9, kBadRequest = 10;

template <class Control>
Control *place(Control *control, const char *name, double left, double top, double width, double height) {
    control->setObjectName(QString::fromLatin1(name));
    PlaceTwips(control, left, top, width, height);
    return control;
}

// After a yield: false when the dialog was closed (or destroyed) meanwhile and must not be touched.
bool stillOpen(const QPointer<frmTest> &dialog) {
    return dialog && !dialog->IsClosing();
}

QString entriesText(int n) {
    return n == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(n);
}

// The engine words "error: name: CRC error, skipped" say the reason after the name; the rest repeats
// what the line already shows.
QString reasonOf(const QString &storedName, QString line) {
    for (const QLatin1String lead : {QLatin1String("error: "), QLatin1String("warning: ")})
        if (line.startsWith(lead))
            line.remove(0, lead.size());
    const QString named = storedName + QStringLiteral(": ");
    if (line.startsWith(named))
        line.remove(0, named.size());
    if (line.endsWith(QLatin1String(", skipped")))
        line.chop(9);
    return line;
}

} // namespace

TestVerdict TestVerdictOf(int result) {
    if (result == 0)
        return TestVerdict::Intact;
    if (result == kUnsupportedMethod || result == kWrongPassword)
        return TestVerdict::NotTested;
    return TestVerdict::Damaged;
}

QString TestLine(const QString &storedName, int result, const QStringList &engineLines) {
    const QString lead = QStringLiteral("Testing ") + storedName + QStringLiteral("... ");
    if (result == 0)
        return lead + QStringLiteral("OK.");
    QStringList reasons;
    for (const QString &line : engineLines)
        reasons << reasonOf(storedName, line);
    // A failure that left no words is still no success.
    QString reason = reasons.isEmpty() ? QStringLiteral("Error! (Code:%1)").arg(result)
                                       : reasons.join(QStringLiteral("; "));
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return lead + reason;
}

QString TestSummary(int tested, int damaged, int notTested) {
    if (tested == 0 && notTested > 0)
        return QStringLiteral("None of %1 could be tested (wrong password or unsupported method).")
            .arg(entriesText(notTested));
    QString text = damaged == 0 ? QStringLiteral("No errors in %1.").arg(entriesText(tested))
                                : QStringLiteral("%1 of %2 %3 damaged.")
                                      .arg(damaged)
                                      .arg(entriesText(tested), tested == 1 ? "is" : "are");
    if (notTested > 0)
        text += QStringLiteral(" %1 not tested (wrong password or unsupported method).")
                    .arg(entriesText(notTested));
    return text;
}

// --- Load --------------------------------------------------------------------------------------------

frmTest::frmTest(QWidget *owner, const QWidget *list, ArchiveSession &archiveSession)
    : SkinDialog(owner, kFrameWidth, kFrameHeight, kOkLeft, kOkHidden, kCancelHidden, kCancelTop),
      session(archiveSession) {
    setObjectName(QStringLiteral("frmTest"));
    createControls();
    PlaceOverList(list); // also arms the slide-in
}

frmTest::~frmTest() = default;

void frmTest::createControls() {
    Frame1 = place(new QGroupBox(QStringLiteral("Status"), frContainer), "Frame1", 120, 120, 5655, 3255);
    lstStatus = place(new StatusList(Frame1), "lstStatus", 90, 240, 5475, 2865);
    lblComplete = place(new QLabel(frContainer), "lblComplete", 255, 3555, 1455, 195);
    progress.Attach(lstStatus, lblComplete);
    OK->raise();
    OK->setVisible(false); // at its hidden place until the run is over
    Cancel->raise();
    connect(OK, &DialogImage::clicked, this, &frmTest::OK_Click);
    connect(Cancel, &DialogImage::clicked, this, &frmTest::Cancel_Click);
    // A test's report is worth keeping: Ctrl+C takes every line, as the list shows them.
    auto *copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, &frmTest::CopyLines);
}

void frmTest::CopyLines() {
    QGuiApplication::clipboard()->setText(lstStatus->Lines().join(u'\n') + u'\n');
}

// --- Pictures ----------------------------------------------------------------------------------------

// There is nothing to choose before a test, so only Cancel comes in, and the run starts once it is there.
void frmTest::SlideIn() {
    if (started)
        return;
    if (Slide(Cancel, Axis::Left, -50, kCancelShown, Pace::Yield))
        Run();
}

void frmTest::CancelRequested() {
    Cancel_Click();
}

void frmTest::Cancel_Click() {
    PlayEventSound(QStringLiteral("10"));
    if (running && !StopFlag) {
        // The entry being tested is finished first; the run stops before the next one.
        StopFlag = true;
    } else if (Slide(Cancel, Axis::Left, 50, kCancelHidden, Pace::Yield)) {
        CloseDialog(QDialog::Rejected);
    }
    PlayEventSound(QStringLiteral("04"));
}

void frmTest::OK_Click() {
    if (running || OK->isHidden())
        return;
    PlayEventSound(QStringLiteral("10"));
    if (Slide(OK, Axis::Top, 50, kOkHidden, Pace::Yield))
        CloseDialog(QDialog::Accepted);
}

// --- The run -----------------------------------------------------------------------------------------

void frmTest::Run() {
    if (started)
        return;
    started = true;
    running = true;
    StopFlag = false;
    const QPointer<frmTest> alive(this);
    const RunEnd end = runEntries();
    if (end == RunEnd::Closed || !stillOpen(alive))
        return;
    progress.PaintQuietly(false);
    running = false;
    StopFlag = true;
    if (!Slide(Cancel, Axis::Left, 50, kCancelHidden, Pace::Yield))
        return;
    OK->setVisible(true);
    Slide(OK, Axis::Top, -50, kOkShown, Pace::Yield);
}

frmTest::RunEnd frmTest::runEntries() {
    const QPointer<frmTest> alive(this);
    session.StartRequests();
    const ReadingRunScope reading(session);
    // The main window waits under the modal dialog, so the listing holds for the run.
    const int count = session.Model().rowCount();
    lblComplete->setText(QStringLiteral("0% complete"));
    progress.ResetPercentage();
    lblComplete->repaint();
    PlayEventSound(QStringLiteral("13"));
    progress.PaintQuietly(true);
    for (int row = 0; row < count; ++row) {
        if (!testEntry(row) || !stillOpen(alive))
            return RunEnd::Closed;
        if (unreadable)
            break;
        progress.ShowPercentage(row + 1, count);
        QCoreApplication::processEvents();
        if (!stillOpen(alive))
            return RunEnd::Closed;
        if (StopFlag && row + 1 < count) {
            addStatusLine(QStringLiteral("Canceled."));
            return RunEnd::Canceled;
        }
    }
    showRunEnd(count);
    return RunEnd::Done;
}

// One entry: its line, the engine's test and the verdict on the line. False when the dialog was closed
// meanwhile (while the password was asked).
bool frmTest::testEntry(int row) {
    const ArchiveModel &listing = session.Model();
    const QString storedName = listing.StoredName(row);
    addStatusLine(QStringLiteral("Testing ") + storedName + QStringLiteral("..."));
    const int line = lstStatus->ListCount() - 1;
    if (listing.EntrySize(row) >= kShowBeforeSize)
        progress.Show(true);
    PasswordSource password;
    if (listing.IsEncrypted(row)) {
        // One answer per entry: a wrong one is not tried again and again.
        password = [this, asked = false](const QString &entryName) mutable -> std::optional<QByteArray> {
            if (asked)
                return std::nullopt;
            asked = true;
            return passwordFor(entryName);
        };
    }
    const QPointer<frmTest> alive(this);
    const std::optional<int> result = session.TestEntry(storedName, std::move(password));
    if (!stillOpen(alive))
        return false;
    const QStringList lines = takeEngineLines();
    const int code = result.value_or(kBadRequest);
    lstStatus->SetList(line, TestLine(storedName, code, lines));
    if (!result || code == kArchiveMissing || code == kBadRequest) {
        unreadable = true;
        return true;
    }
    switch (TestVerdictOf(code)) {
    case TestVerdict::Intact:
        if (listing.IsEncrypted(row) && typedPassword)
            session.RememberPassword(*typedPassword);
        break;
    case TestVerdict::Damaged:
        ++damaged;
        break;
    case TestVerdict::NotTested:
        ++notTested;
        break;
    }
    progress.Show(false);
    return true;
}

// The password known for the archive in this run; when there is none, the user is asked once per run
// in the masked box, and that answer is given to every encrypted entry.
std::optional<QByteArray> frmTest::passwordFor(const QString &entryName) {
    if (const std::optional<QByteArray> known = session.KnownPassword())
        return known;
    if (!passwordAsked) {
        passwordAsked = true;
        progress.Show(true);
        const std::optional<QString> answer =
            AskText(QStringLiteral("KAZMO-Zip"), QStringLiteral("Password for %1:").arg(entryName), QString(),
                    QLineEdit::Password);
        if (answer && !answer->isEmpty())
            typedPassword = answer->toLocal8Bit();
    }
    return typedPassword;
}

// Everything the engine printed for the entry, a line per line feed. Warnings about the archive as a
// whole come with every request and are shown once, under the entry that brought them first.
QStringList frmTest::takeEngineLines() {
    QStringList lines;
    const QString archiveLead = QStringLiteral("warning: ") + session.Path() + QStringLiteral(": ");
    for (const QString &raw : UnzipMessageBuffer().split(u'\n')) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        if (!text.startsWith(archiveLead)) {
            lines << text;
        } else if (!shownWarnings.contains(text)) {
            shownWarnings << text;
            addStatusLine(QStringLiteral("  ") + text);
        }
    }
    UnzipMessageBuffer().clear();
    return lines;
}

void frmTest::showRunEnd(int entries) {
    if (unreadable) {
        addStatusLine(QStringLiteral("The archive could not be tested."));
        PlayEventSound(QStringLiteral("02"));
        return;
    }
    addStatusLine(TestSummary(entries - notTested, damaged, notTested));
    PlayEventSound(damaged == 0 ? QStringLiteral("14") : QStringLiteral("02"));
}

void frmTest::addStatusLine(const QString &text) {
    lstStatus->AddItem(text);
    lstStatus->SetListIndex(lstStatus->ListCount() - 1);
    progress.Show(false);
}
