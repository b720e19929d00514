#include "dialogs/frmZip.h"

#include "dialogs/FileLists.h"
#include "engine/ZipBridge.h"
#include "platform/drives.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Fehler.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidgetItem>
#include <cmath>

namespace {

// The content frame and the pictures' places (twips): OK slides up, Cancel slides left.
constexpr double kFrameWidth = 5715, kFrameHeight = 4935;
constexpr double kOkLeft = 1870, kOkHidden = 5145, kOkShown = 4345;
constexpr double kCancelTop = 4330, kCancelHidden = 5805, kCancelShown = 3805;
constexpr double kStep = 50;
// The least time between two drawings of the status list during a run (milliseconds).
constexpr int kStatusPace = 100;
// Files from this size on take long enough to add that their line is drawn at once (bytes).
constexpr qint64 kLongFile = 1 << 20;

// Frame captions, the check box and the label show the window's white on black; the collected files,
// the status list, the root folder box and the buttons keep the desktop's colours.
QGroupBox *makeFrame(QWidget *parent, const char *name, const char *caption, double left, double top,
                     double width, double height) {
    auto *frame = new QGroupBox(QString::fromLatin1(caption), parent);
    frame->setObjectName(QString::fromLatin1(name));
    PlaceTwips(frame, left, top, width, height);
    return frame;
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *caption, double left, double top) {
    auto *button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    PlaceTwips(button, left, top, 1215, 420);
    return button;
}

// Collected folders end in "/".
bool isFolderEntry(const QString &file) {
    return file.endsWith(u'/');
}

// The design's box begins under the end of the check box's caption in this face; it begins after the
// caption instead, and keeps its right edge.
void keepCaptionClear(QCheckBox *box, QLineEdit *beside) {
    const int captionWidth = box->sizeHint().width();
    box->resize(captionWidth, box->height());
    const int left = box->x() + captionWidth + TwipsToPixels(60);
    const QRect designed = beside->geometry();
    if (left > designed.left())
        beside->setGeometry(QRect(QPoint(left, designed.top()), designed.bottomRight()));
}

template <class Control> Control *named(Control *control, const char *name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace

QString CompleteText(int done, int count) {
    const double share = double(done) / double(count);
    return QString::number(int64_t(std::trunc(share * 100))) + QStringLiteral("% complete.");
}

QString FileProgressText(const QString &entryName, uint64_t bytesRead, uint64_t size) {
    const double share = size == 0 ? 0 : std::min(1.0, double(bytesRead) / double(size));
    const auto percent = int64_t(std::trunc(share * 100));
    return entryName.section(u'/', -1) + QStringLiteral(": ") + QString::number(percent) + u'%';
}

bool RootFolderTextNeedsRoot(const QString &text) {
    return !text.startsWith(u'/');
}

// --- Load --------------------------------------------------------------------------------------------

frmZip::frmZip(QWidget *owner, const QWidget *list, ArchiveSession &archiveSession)
    : SkinDialog(owner, kFrameWidth, kFrameHeight, kOkLeft, kOkHidden, kCancelHidden, kCancelTop),
      session(archiveSession) {
    setObjectName(QStringLiteral("frmZip"));
    // The design sizes are made for a small 8-point face; Arial resolves to a metric twin here.
    setFont(QFont(QStringLiteral("Arial"), 8));
    createFileFrame();
    createRootFrame();
    createStatusFrame();
    OK->raise();
    Cancel->raise();
    statusPace.setSingleShot(true);
    statusPace.setInterval(kStatusPace);
    connect(&statusPace, &QTimer::timeout, this, &frmZip::releaseStatus);
    connectControls();
    load(list);
}

void frmZip::createFileFrame() {
    Frame3 = makeFrame(frContainer, "Frame3", "Files to zip", 90, 60, 5535, 3585);
    Drive1 = named(new DriveList(Frame3), "Drive1");
    PlaceTwips(Drive1, 120, 240, 2130, 315);
    Dir1 = named(new DirList(Frame3), "Dir1");
    PlaceTwips(Dir1, 120, 570, 2130, 1215);
    File1 = named(new FileList(Frame3), "File1");
    PlaceTwips(File1, 2385, 240, 1830, 1590);
    for (QWidget *w :
         {static_cast<QWidget *>(Drive1), static_cast<QWidget *>(Dir1), static_cast<QWidget *>(File1)})
        SetSkinColours(w, Qt::white);
    cmdAdd = makeButton(Frame3, "cmdAdd", "&Add file(s)", 4245, 225);
    cmdAddFolder = makeButton(Frame3, "cmdAddFolder", "Add &folder", 4245, 705);
    cmdRemove = makeButton(Frame3, "cmdRemove", "&Remove file(s)", 4245, 1890);
    lstFiles = named(new QListWidget(Frame3), "lstFiles");
    PlaceTwips(lstFiles, 135, 1890, 4080, 1590);
    lstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Shift, Ctrl and Ctrl+A gather several files for one "Add file(s)".
    File1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ConnectFolderLists(Drive1, Dir1, File1);
}

void frmZip::createRootFrame() {
    Frame1 = makeFrame(frContainer, "Frame1", "Relative pathnames", 90, 3705, 5535, 600);
    chkRP = named(new QCheckBox(QStringLiteral("Save pathnames relative to"), Frame1), "chkRP");
    PlaceTwips(chkRP, 120, 240, 2580, 225);
    txtRP = named(new QLineEdit(Frame1), "txtRP");
    PlaceTwips(txtRP, 2385, 225, 3030, 285);
    txtRP->setEnabled(false);
    keepCaptionClear(chkRP, txtRP);
}

void frmZip::createStatusFrame() {
    frStatus = makeFrame(frContainer, "frStatus", "Status", 90, 60, 5520, 4245);
    lstStatus = named(new StatusList(frStatus), "lstStatus");
    PlaceTwips(lstStatus, 120, 285, 5280, 3735);
    frStatus->hide();
    lblComplete = named(new QLabel(frContainer), "lblComplete");
    PlaceTwips(lblComplete, 255, 4530, 1455, 195);
}

void frmZip::connectControls() {
    connect(OK, &DialogImage::clicked, this, &frmZip::OKClick);
    connect(Cancel, &DialogImage::clicked, this, &frmZip::CancelClick);
    connect(Drive1, &DriveList::Change, this, &frmZip::driveChanged);
    connect(Dir1, &DirList::Failed, this,
            [](int error, const QString &) { ShowMessage(QMessageBox::Critical, ErrorText(error)); });
    connect(chkRP, &QCheckBox::toggled, txtRP, &QLineEdit::setEnabled);
    connect(txtRP, &QLineEdit::textChanged, this, &frmZip::rootTextChanged);
    connect(cmdAdd, &QPushButton::clicked, this, &frmZip::cmdAddClick);
    connect(File1, &FileList::DblClick, this, &frmZip::cmdAddClick);
    connect(cmdAddFolder, &QPushButton::clicked, this, &frmZip::cmdAddFolderClick);
    connect(cmdRemove, &QPushButton::clicked, this, &frmZip::cmdRemoveClick);
    connect(lstFiles, &QListWidget::itemDoubleClicked, this, &frmZip::cmdRemoveClick);
}

void frmZip::load(const QWidget *list) {
    PlaceOverList(list);
    lastGoodDrive = Drive1->Drive();
    txtRP->setText(AddBackslash(Drive1->Drive()));
    StopFlag = -1;
}

// --- Presentation ------------------------------------------------------------------------------------

bool frmZip::SlideOK(bool show) {
    return Slide(OK, Axis::Top, show ? -kStep : kStep, show ? kOkShown : kOkHidden, Pace::Yield);
}

bool frmZip::SlideCancel(bool show) {
    return Slide(Cancel, Axis::Left, show ? -kStep : kStep, show ? kCancelShown : kCancelHidden, Pace::Yield);
}

// OK comes in only once files have been collected.
void frmZip::SlideIn() {
    if (SlideCancel(true) && startAtOnce) {
        startAtOnce = false;
        runAdds();
    }
}

// Once the run is done only OK is on screen: Escape and the window's close mean it (the archive is
// listed again), not a Cancel that is no longer offered.
void frmZip::CancelRequested() {
    if (State() == Stage::Finished)
        OKClick();
    else
        CancelClick();
}

frmZip::Stage frmZip::State() const {
    if (frStatus->isHidden())
        return Stage::Choosing;
    if (running)
        return StopFlag ? Stage::Stopping : Stage::Adding;
    return interrupted ? Stage::Interrupted : Stage::Finished;
}

// --- Browsing ----------------------------------------------------------------------------------------

void frmZip::driveChanged(const QString &root) {
    ChangeToDrive(Drive1, Dir1, root, lastGoodDrive);
}

// The box always holds a path: emptied, or no longer beginning with "/", it gets the volume's root back.
void frmZip::rootTextChanged(const QString &text) {
    if (RootFolderTextNeedsRoot(text))
        txtRP->setText(AddBackslash(Drive1->Drive()));
}

// --- Collecting --------------------------------------------------------------------------------------

void frmZip::cmdAddClick() {
    addFiles();
    if (lstFiles->count() >= 1)
        SlideOK(true);
}

void frmZip::addFiles() {
    const QString folder = AddBackslash(Dir1->Path());
    for (const QString &name : File1->SelectedNames())
        collect(folder + name);
}

// Paths are compared exactly: names that differ only in letter case are different files here.
void frmZip::collect(const QString &path) {
    for (int i = 0; i < lstFiles->count(); ++i) {
        if (lstFiles->item(i)->text() == path)
            return;
    }
    lstFiles->addItem(path);
}

QString frmZip::chosenFolder() const {
    const QTreeWidgetItem *item = Dir1->currentItem();
    return item != nullptr ? item->data(0, Qt::UserRole).toString() : Dir1->Path();
}

void frmZip::cmdAddFolderClick() {
    collect(AddBackslash(chosenFolder()));
    SlideOK(true);
}

void frmZip::cmdRemoveClick() {
    int i = 0;
    while (i < lstFiles->count()) {
        if (lstFiles->item(i)->isSelected())
            delete lstFiles->takeItem(i);
        else
            ++i;
    }
    if (lstFiles->count() == 0)
        SlideOK(false);
}

// --- The run -----------------------------------------------------------------------------------------

void frmZip::OKClick() {
    // During a run OK is on screen only while it slides out at the start; it is no second run's start,
    // nor a close in the middle of the run.
    if (running)
        return;
    PlayEventSound(QStringLiteral("10"));
    if (!frStatus->isHidden()) {
        if (SlideOK(false))
            CloseDialog(QDialog::Accepted);
        return;
    }
    runAdds();
}

void frmZip::CancelClick() {
    PlayEventSound(QStringLiteral("10"));
    if (StopFlag) {
        if (!SlideOK(false) || !SlideCancel(false))
            return;
        Cancel->tag = QStringLiteral("0");
        CloseDialog(QDialog::Rejected);
    } else {
        // Seen by the engine at its next heartbeat (the file being added now is left out), or by the run
        // after the file.
        StopFlag = -1;
    }
    PlayEventSound(QStringLiteral("04"));
}

// The file lists lie under the status frame from now on; hidden, their keys cannot change the list of
// files while it is being added.
void frmZip::showStatusFrame() {
    frStatus->show();
    frStatus->raise();
    Frame3->hide();
    Frame1->hide();
}

// A run of small files adds lines faster than anyone can read them, and drawing the list after each
// one would take longer than the engine's work: the list and the label are drawn at most once per pace,
// and what changed in between appears with the next drawing, at the first yield after the pace.
void frmZip::redrawStatus() {
    if (statusPace.isActive())
        return;
    lstStatus->repaint();
    lstStatus->setUpdatesEnabled(false);
    lblComplete->setUpdatesEnabled(false);
    statusPace.start();
}

void frmZip::releaseStatus() {
    statusPace.stop();
    lstStatus->setUpdatesEnabled(true);
    lblComplete->setUpdatesEnabled(true);
}

void frmZip::appendStatus(const QString &line) {
    lstStatus->AddItem(line);
    lstStatus->SetListIndex(lstStatus->ListCount() - 1);
}

void frmZip::appendToLastStatus(const QString &text) {
    const int last = lstStatus->ListCount() - 1;
    lstStatus->SetList(last, lstStatus->List(last) + text);
}

// A stop asked for by Cancel is no error; the engine's line says that the archive is as it was. A
// folder gives a line per entry, each shown on its own.
void frmZip::reportResult(int result, const QString &messages, bool folder) {
    if (result != 0 && result != kZipStopped)
        appendToLastStatus(QStringLiteral("Error! (Code:") + NumberText(result) + QStringLiteral(")"));
    if (messages.isEmpty()) {
        if (result == 0)
            appendToLastStatus(QStringLiteral("OK"));
        return;
    }
    if (!folder) {
        appendStatus(QStringLiteral("  ") + messages.chopped(1));
        return;
    }
    for (const QString &line : messages.split(u'\n', Qt::SkipEmptyParts))
        appendStatus(QStringLiteral("  ") + line);
}

// While the engine reads a large file the label shows how far that file has got; the answer stops the
// engine once Cancel has been clicked.
bool frmZip::heardHeartbeat(const QString &name, uint64_t bytesRead, uint64_t size) {
    if (StopFlag)
        return true;
    if (name.isEmpty() || size == 0)
        return false;
    // Long names are shortened in the middle so that the percentage stays in view.
    const QString text = FileProgressText(name, bytesRead, size);
    const QString percent = text.mid(text.lastIndexOf(QStringLiteral(": ")));
    const QFontMetrics metrics = lblComplete->fontMetrics();
    const QString shown = metrics.elidedText(text.chopped(percent.size()), Qt::ElideMiddle,
                                             lblComplete->width() - metrics.horizontalAdvance(percent)) +
                          percent;
    if (lblComplete->text() != shown)
        lblComplete->setText(shown);
    return false;
}

int frmZip::addOneFile(const QString &file) {
    appendStatus(QStringLiteral("Adding ") + shownName(file) + QStringLiteral(" to archive..."));
    const bool folder = isFolderEntry(file);
    // A file that takes the engine a while is shown before the engine starts on it, whatever the pace.
    if (folder || QFileInfo(file).size() >= kLongFile)
        releaseStatus();
    redrawStatus();
    const int16_t junkDirs = chkRP->isChecked() ? 0 : 1;
    // A folder keeps its structure under its own name (or below the root folder).
    const int16_t recurse = folder ? 1 : 0;
    return session.AddFile(file, junkDirs, recurse, txtRP->text());
}

// Every yield (in the engine's print hook and between files) may close or even destroy the dialog: a
// second Cancel while the run stops closes it at once. The run then ends without touching it.
void frmZip::runAdds() {
    running = true;
    interrupted = false;
    failedFiles = 0;
    runNotOnDisk = false;
    StopFlag = 0;
    showStatusFrame();
    if (!SlideOK(false))
        return;
    lblComplete->setText(QStringLiteral("0% complete"));
    lblComplete->repaint();
    PlayEventSound(QStringLiteral("13"));
    // The run's files are flushed together when it ends, and "Done." says they are on disk.
    AddRunScope addRun(session);
    if (!addedUntilStopped(addRun))
        return;
    if (!interrupted && !endAddRun(addRun))
        return;
    running = false;
    if (interrupted)
        return;
    finishRun();
}

// False when the dialog was closed or destroyed meanwhile (the engine's message may yield). A failed end
// says what of the run is missing, in the engine's words.
bool frmZip::endAddRun(AddRunScope &addRun) {
    QPointer<frmZip> alive(this);
    const int result = addRun.End();
    if (!alive || alive->IsClosing())
        return false;
    runNotOnDisk = result != 0;
    if (runNotOnDisk) {
        appendStatus(QStringLiteral("Error! (Code:") + NumberText(result) + QStringLiteral(")"));
        for (const QString &line : ZipMessageBuffer().split(u'\n', Qt::SkipEmptyParts))
            appendStatus(QStringLiteral("  ") + line);
    }
    return true;
}

// False when the dialog was closed or destroyed during the run.
bool frmZip::addedUntilStopped(AddRunScope &addRun) {
    QPointer<frmZip> alive(this);
    auto gone = [&] { return !alive || alive->IsClosing(); };
    // A dialog closed or destroyed inside the engine call stops the engine as well.
    SetZipHeartbeatListener([alive](const QString &name, uint64_t bytesRead, uint64_t size) {
        return !alive || alive->IsClosing() || alive->heardHeartbeat(name, bytesRead, size);
    });
    const auto stopListening = qScopeGuard([] { SetZipHeartbeatListener({}); });
    const int count = lstFiles->count();
    for (int i = 0; i < count; ++i) {
        const QString file = lstFiles->item(i)->text();
        const int result = addOneFile(file);
        if (alive && result == 0)
            archiveChanged = true;
        // A file stopped by Cancel was the user's choice, not a failure.
        if (alive && result != 0 && result != kZipStopped)
            ++failedFiles;
        if (gone())
            return false;
        reportResult(result, inShownNames(ZipMessageBuffer(), file), isFolderEntry(file));
        // A file stopped in the middle was not added.
        lblComplete->setText(CompleteText(result == kZipStopped ? i : i + 1, lstFiles->count()));
        QCoreApplication::processEvents();
        if (gone())
            return false;
        if (StopFlag) {
            // What went in before the Cancel stays, on disk.
            if (!endAddRun(addRun))
                return false;
            appendStatus(QStringLiteral("Canceled."));
            releaseStatus();
            interrupted = true;
            return true;
        }
    }
    return true;
}

// "Done." alone only when every file went in, and not at all when the run did not reach the disk.
void frmZip::finishRun() {
    releaseStatus();
    if (!runNotOnDisk && failedFiles == 0)
        appendStatus(QStringLiteral("Done."));
    else if (!runNotOnDisk)
        appendStatus(QStringLiteral("Done. %1 of %2 files failed.").arg(failedFiles).arg(lstFiles->count()));
    lblComplete->setText(QStringLiteral("100% complete."));
    PlayEventSound(failedFiles == 0 && !runNotOnDisk ? QStringLiteral("14") : QStringLiteral("02"));
    StopFlag = -1;
    if (SlideCancel(false))
        SlideOK(true);
}
