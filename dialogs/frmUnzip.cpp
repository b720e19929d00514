#include "dialogs/frmUnzip.h"

#include "dialogs/FileLists.h"
#include "dialogs/frmOverwrite.h"
#include "engine/ListEntryCallback.h"
#include "engine/UnzipBridge.h"
#include "platform/drives.h"
#include "session/ArchiveSession.h"
#include "session/ReadingRunScope.h"
#include "skin/ProgramState.h"
#include "support/Fehler.h"
#include "support/Options.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

namespace {

const QString kApp = QStringLiteral("KAZMO-Zip");

// Design places in twips inside the content frame (5880 x 4080) and the pictures' two places each.
constexpr double kFrameWidth = 5880, kFrameHeight = 4080;
constexpr double kOkLeft = 1965, kOkHidden = 4065, kOkShown = 3465;
constexpr double kCancelTop = 3465, kCancelHidden = 5885, kCancelShown = 3885;

// While a run reports entry after entry, the status list and the percentage are painted at most this
// often: painting after every small entry would take longer than extracting it.
// An entry at least this large is shown at once before the engine works on it.
constexpr uint64_t kShowBeforeSize = 1 << 20;

// The overwrite decision of a run: it keeps its value from one existing target to the next, and starts
// afresh with every run, so neither "all" outlives it.
enum Decision { OverwriteThis = 0, OverwriteAll = 1, Skip = 2, Stop = 3, SkipAll = 4 };

// The password box masks every character with "*".
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

template <class Control>
Control *place(Control *control, const char *name, double left, double top, double width, double height) {
    control->setObjectName(QString::fromLatin1(name));
    PlaceTwips(control, left, top, width, height);
    return control;
}

QGroupBox *makeFrame(QWidget *parent, const char *name, const char *caption, double left, double top,
                     double width, double height) {
    return place(new QGroupBox(QString::fromLatin1(caption), parent), name, left, top, width, height);
}

// Text and background in every colour group, so the control keeps them also while disabled.
void setColoursInEveryState(QWidget *control, QPalette::ColorRole textRole, const QColor &text,
                            QPalette::ColorRole backgroundRole, const QColor &background) {
    QPalette pal = control->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, textRole, text);
        pal.setColor(group, backgroundRole, background);
    }
    control->setPalette(pal);
}

// Enabled, the box looks like the skin's other text boxes (black on white), so the user sees it takes
// a password; only the disabled one keeps the grey.
void showEnabledAsTextBox(QLineEdit *box) {
    QPalette pal = box->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::Base, Qt::white);
    box->setPalette(pal);
}

QString readOwn(const QString &key) {
    return ReadSetting(QString(), key, QString(), kApp);
}

int overwriteOption() {
    return ProgramOptions().overwrite;
}
constexpr int kAlways = Options::Always, kNever = Options::Never, kPrompt = Options::Prompt;
// The engine's result for an entry it refused or wrote under a changed name.
constexpr int kEngineWarning = 1;

// The folder each archive's last extraction of this run went to.
QHash<QString, QString> &lastExtractionFolders() {
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

// The listing knows an entry's time to the minute only, so the existing file's is compared at the same
// step: a file extracted from the entry is not taken for a newer one.
frmOverwrite::FileFacts ExistingFileFacts(const QString &path) {
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    QDateTime modified = file.lastModified();
    modified.setTime(QTime(modified.time().hour(), modified.time().minute()));
    return {file.size(), modified};
}

QString ExtractTargetPath(const QString &extractDir, const QString &storedName, bool honourDirs) {
    const std::optional<UnzipTarget> target = UnzipTargetOf(extractDir, storedName, honourDirs ? 1 : 0);
    return target && target->written ? AddBackslash(extractDir) + target->path : QString();
}

// --- Load --------------------------------------------------------------------------------------------

frmUnzip::frmUnzip(QWidget *owner, const QWidget *list, ArchiveSession &archiveSession, QList<int> selected)
    : SkinDialog(owner, kFrameWidth, kFrameHeight, kOkLeft, kOkHidden, kCancelHidden, kCancelTop),
      session(archiveSession), selectedRows(std::move(selected)) {
    setObjectName(QStringLiteral("frmUnzip"));
    createControls();
    connectBrowsing();
    startInArchiveFolder();
    loadChoices();
    enablePassword();
    PlaceOverList(list); // also arms the slide-in
    lastGoodDrive = Drive1->Drive();
    StopFlag = false;
}

frmUnzip::~frmUnzip() = default;

void frmUnzip::createControls() {
    Frame1 = makeFrame(frContainer, "Frame1", "Extract", 120, 120, 1695, 960);
    optAll = place(new QRadioButton(QStringLiteral("&All files"), Frame1), "optAll", 240, 360, 1365, 225);
    optSel =
        place(new QRadioButton(QStringLiteral("&Selected files"), Frame1), "optSel", 240, 600, 1335, 195);
    optAll->setChecked(true);

    Frame2 = makeFrame(frContainer, "Frame2", "Others", 1920, 120, 3855, 975);
    Label1 = place(new QLabel(QStringLiteral("Password:"), Frame2), "Label1", 120, 300, 855, 255);
    setColoursInEveryState(Label1, QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0), QPalette::Window,
                           Qt::black);
    Text1 = place(new QLineEdit(Frame2), "Text1", 960, 270, 2775, 285);
    auto *asterisks = new AsteriskStyle;
    asterisks->setParent(Text1);
    Text1->setStyle(asterisks);
    Text1->setEchoMode(QLineEdit::Password);
    setColoursInEveryState(Text1, QPalette::Text, Qt::black, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    showEnabledAsTextBox(Text1);
    Label1->setEnabled(false);
    Text1->setEnabled(false);
    chkDirs =
        place(new QCheckBox(QStringLiteral("&Honour directories"), Frame2), "chkDirs", 120, 600, 3615, 255);

    Frame3 = makeFrame(frContainer, "Frame3", "Extract to", 120, 1200, 5655, 2175);
    Drive1 = place(new DriveList(Frame3), "Drive1", 120, 240, 3735, 315);
    Dir1 = place(new DirList(Frame3), "Dir1", 120, 600, 3735, 1440);
    SetSkinColours(Drive1, Qt::white);
    SetSkinColours(Dir1, Qt::white);
    Command1 = place(new QPushButton(QStringLiteral("&Make Dir"), Frame3), "Command1", 3960, 1605, 1575, 375);
    lstStatus = place(new StatusList(Frame3), "lstStatus", 90, 240, 5475, 1785);
    lstStatus->hide();

    lblComplete = place(new QLabel(frContainer), "lblComplete", 255, 3555, 1455, 195);
    progress.Attach(lstStatus, lblComplete);

    // The pictures lie above the frames, so a frame never covers them on their way.
    OK->raise();
    OK->setVisible(false); // at its hidden place (see SlideOK)
    Cancel->raise();
    connect(OK, &DialogImage::clicked, this, &frmUnzip::OK_Click);
    connect(Cancel, &DialogImage::clicked, this, &frmUnzip::Cancel_Click);
    connect(Command1, &QPushButton::clicked, this, &frmUnzip::Command1_Click);
}

// Never the process's current folder, which may be anywhere (the folder the program was started in),
// where "Always" would replace whatever is there: the first extraction of an archive goes beside it,
// the later ones where the one before went. Moving the list also moves the current folder, as the
// user's own moves do.
void frmUnzip::startInArchiveFolder() {
    const QString archive = session.Path();
    if (archive.isEmpty())
        return;
    const QString last = lastExtractionFolders().value(archive);
    if (last.isEmpty() || Dir1->SetPath(last) != 0)
        Dir1->SetPath(QFileInfo(archive).absolutePath());
}

// A stored "HonourDir" carries the number's leading blank (" 1"); any number other than 0 or 1 leaves
// the box as designed. A remembered "Selected files" with nothing selected would extract nothing, so
// the dialog then offers all files.
void frmUnzip::loadChoices() {
    const double honour = Val(readOwn(QStringLiteral("HonourDir")));
    if (honour == 0 || honour == 1)
        chkDirs->setChecked(honour == 1);
    if (Val(readOwn(QStringLiteral("SelFiles"))) != 0 && !selectedRows.empty())
        optSel->setChecked(true);
}

// Only an archive with encrypted entries needs the password; its entries are known from the listing.
void frmUnzip::enablePassword() {
    if (session.HasEncryptedEntries()) {
        Label1->setEnabled(true);
        Text1->setEnabled(true);
    }
}

// --- Browsing ----------------------------------------------------------------------------------------

void frmUnzip::connectBrowsing() {
    ConnectFolderLists(Drive1, Dir1, nullptr);
    // After the wiring above has shown the folder's drive: the lists are on it without a failure.
    connect(Dir1, &DirList::Change, this, [this] { lastGoodDrive = Drive1->Drive(); });
    connect(Dir1, &DirList::Failed, this,
            [](int number, const QString &) { ShowMessage(QMessageBox::Critical, ErrorText(number)); });
    connect(Drive1, &DriveList::Change, this, &frmUnzip::Drive1_Change);
}

void frmUnzip::Drive1_Change(const QString &root) {
    ChangeToDrive(Drive1, Dir1, root, lastGoodDrive);
}

void frmUnzip::Command1_Click() {
    const std::optional<QString> name =
        AskText(QStringLiteral("Make directory"),
                QStringLiteral("Please input the name of the new directory"), QString());
    if (!name || name->isEmpty())
        return;
    const QString folder = AddBackslash(Dir1->Path()) + *name;
    int error = drives::MakeFolder(folder);
    if (!error) {
        Dir1->Refresh();
        error = Dir1->SetPath(folder);
    }
    if (error)
        ShowMessage(QMessageBox::Critical, ErrorText(error) + u'\n' + folder);
}

// --- Pictures ----------------------------------------------------------------------------------------

// At its hidden place the top 15 twips of the picture still lie inside the frame: resting there it is
// hidden, not left as a one-pixel line along the frame's bottom edge.
bool frmUnzip::SlideOK(bool show) {
    OK->setVisible(true);
    const bool done = Slide(OK, Axis::Top, show ? -50 : 50, show ? kOkShown : kOkHidden, Pace::Yield);
    if (done)
        OK->setVisible(OK->Top() < kOkHidden);
    return done;
}

bool frmUnzip::SlideCancel(bool show) {
    return Slide(Cancel, Axis::Left, show ? -50 : 50, show ? kCancelShown : kCancelHidden, Pace::Yield);
}

void frmUnzip::SlideIn() {
    if (SlideOK(true))
        SlideCancel(true);
}

void frmUnzip::CancelRequested() {
    Cancel_Click();
}

void frmUnzip::Cancel_Click() {
    PlayEventSound(QStringLiteral("10"));
    if (running && !StopFlag) {
        // The entry being extracted is finished first; the run stops at its next yield.
        StopFlag = true;
    } else if (SlideOK(false) && SlideCancel(false)) {
        CloseDialog(QDialog::Rejected);
    }
    PlayEventSound(QStringLiteral("04"));
}

// --- The run -----------------------------------------------------------------------------------------

namespace {
// After a yield: false when the dialog was closed (or destroyed) meanwhile and must not be touched.
bool stillOpen(const QPointer<frmUnzip> &dialog) {
    return dialog && !dialog->IsClosing();
}
} // namespace

void frmUnzip::OK_Click() {
    // The hidden OK picture keeps a sliver inside the frame; a click on it during a run starts nothing.
    if (running)
        return;
    PlayEventSound(QStringLiteral("10"));
    if (StopFlag) {
        if (SlideOK(false))
            CloseDialog(QDialog::Accepted);
        return;
    }
    const QPointer<frmUnzip> alive(this);
    running = true;
    if (!startRun())
        return;
    const RunEnd end = runEntries();
    if (end == RunEnd::Closed || !stillOpen(alive))
        return;
    progress.PaintQuietly(false);
    running = false;
    if (end == RunEnd::Done && SlideCancel(false))
        SlideOK(true);
}

bool frmUnzip::startRun() {
    WriteSetting(QString(), QStringLiteral("HonourDir"), NumberText(chkDirs->isChecked() ? 1 : 0), kApp);
    WriteSetting(QString(), QStringLiteral("SelFiles"),
                 optAll->isChecked() ? QStringLiteral("0") : QStringLiteral("1"), kApp);
    StopFlag = false;
    // The status list lies over the folder lists and the button; they go, so no key reaches them either.
    for (QWidget *covered : std::initializer_list<QWidget *>{Drive1, Dir1, Command1})
        covered->hide();
    lstStatus->show();
    Frame1->hide();
    Frame2->hide();
    Frame3->setTitle(QStringLiteral("Status"));
    extractDir = Dir1->Path();
    lastExtractionFolders().insert(session.Path(), extractDir);
    honourDirs = chkDirs->isChecked();
    return SlideOK(false);
}

frmUnzip::RunEnd frmUnzip::runEntries() {
    const QPointer<frmUnzip> alive(this);
    session.StartRequests();
    const ReadingRunScope reading(session);
    const int option = overwriteOption();
    int decision = option == kAlways ? OverwriteAll : OverwriteThis;

    // The main window waits under the modal dialog, so the listing and the selection hold for the run.
    const int count = session.Model().rowCount();
    std::vector<bool> chosen(size_t(count), optAll->isChecked());
    if (!optAll->isChecked())
        for (int row : selectedRows)
            chosen[size_t(row)] = true;
    const int toExtract = int(std::count(chosen.begin(), chosen.end(), true));

    lblComplete->setText(QStringLiteral("0% complete"));
    progress.ResetPercentage();
    lblComplete->repaint();
    PlayEventSound(QStringLiteral("13"));
    progress.PaintQuietly(true);
    int started = 0;
    failedEntries = 0;
    for (int i = 0; i < count; ++i) {
        if (chosen[size_t(i)]) {
            ++started;
            if (!handleEntry(i, option, decision) || !stillOpen(alive))
                return RunEnd::Closed;
            progress.ShowPercentage(started, toExtract);
        }
        QCoreApplication::processEvents();
        if (!stillOpen(alive))
            return RunEnd::Closed;
        if (StopFlag) {
            addStatusLine(QStringLiteral("Canceled."));
            return RunEnd::Canceled;
        }
    }
    showRunEnd(toExtract);
    StopFlag = true;
    return RunEnd::Done;
}

// "Done." alone only when every entry went through; an entry skipped by the user's choice is none
// that failed.
void frmUnzip::showRunEnd(int toExtract) {
    if (failedEntries == 0) {
        addStatusLine(QStringLiteral("Done."));
        PlayEventSound(QStringLiteral("14"));
        return;
    }
    addStatusLine(QStringLiteral("Done. %1 of %2 files failed.").arg(failedEntries).arg(toExtract));
    PlayEventSound(QStringLiteral("02"));
}

// One entry: its line, the overwrite decision for an existing target, the engine call and what the
// engine said. False when the dialog was closed while a question was open.
bool frmUnzip::handleEntry(int index, int option, int &decision) {
    const ArchiveModel &listing = session.Model();
    addStatusLine(QStringLiteral("Extracting ") + listing.SubItemText(index, ArchiveModel::Name) +
                  QStringLiteral("..."));
    const QString storedName = listing.StoredName(index);

    // After an All (or with the option Always) whatever is there is replaced, so it is not looked for.
    if (decision != OverwriteAll) {
        // The engine answers by the walk it writes with, so a target it would replace is never missed,
        // however deep it lies, and a linked folder on the way is refused by it, not entered.
        const std::optional<UnzipTarget> found = UnzipTargetOf(extractDir, storedName, honourDirs ? 1 : 0);
        if (!found) {
            // Without the engine's answer nothing may be replaced; its line says why the entry is left.
            showEngineLines(0);
            ++failedEntries;
            return true;
        }
        if (found->taken) {
            const QString target = AddBackslash(extractDir) + found->path;
            const QPointer<frmUnzip> alive(this);
            const bool replace = mayReplace(target, index, option, decision);
            if (!stillOpen(alive))
                return false;
            if (!replace) {
                addStatusLine(QStringLiteral("  File ") + target +
                              QStringLiteral(" already exists. Skipped."));
                return true;
            }
        }
    }
    if (listing.EntrySize(index) >= kShowBeforeSize)
        progress.Show(true);
    return extractEntry(storedName, listing.IsEncrypted(index));
}

// The decision for an existing target: an earlier All or No to all holds; otherwise Prompt asks and
// Never skips.
bool frmUnzip::mayReplace(const QString &target, int index, int option, int &decision) {
    if (decision != OverwriteAll && decision != SkipAll) {
        if (option == kPrompt)
            decision = askOverwrite(target, index);
        else if (option == kNever)
            decision = Skip;
    }
    if (decision == Stop) {
        decision = Skip;
        StopFlag = true;
    }
    return decision == OverwriteThis || decision == OverwriteAll;
}

int frmUnzip::askOverwrite(const QString &target, int index) {
    progress.Show(true);
    frmOverwrite prompt(this);
    prompt.Label1->setText(frmOverwrite::Question(target));
    prompt.ShowFiles(ExistingFileFacts(target),
                     {int64_t(session.Model().EntrySize(index)), session.Model().EntryTime(index)});
    RunModal(&prompt);
    // A prompt closed by its close box gave no answer, and no answer must replace nothing.
    if (prompt.tag.isEmpty())
        return Skip;
    return int(RoundToWhole(Val(prompt.tag)));
}

bool frmUnzip::extractEntry(const QString &storedName, bool encrypted) {
    const std::optional<int> result =
        session.ExtractEntry(storedName, extractDir, honourDirs, passwordSource());
    const QStringList lines = showEngineLines(result.value_or(0));
    if (!result || entryFailed(*result, lines))
        ++failedEntries;
    else if (encrypted)
        rememberPassword();
    const QPointer<frmUnzip> alive(this);
    showListing();
    return stillOpen(alive);
}

// The engine's result 1 also comes with a file written under a name it had to change (a leading "/"
// dropped, backslashes taken as folders): only its "warning:" lines were printed then, and the file is
// there, so the entry did not fail.
bool frmUnzip::entryFailed(int result, const QStringList &lines) {
    if (result == 0)
        return false;
    if (result != kEngineWarning || lines.isEmpty())
        return true;
    return !std::all_of(lines.begin(), lines.end(),
                        [](const QString &line) { return line.startsWith(QLatin1String("warning:")); });
}

// What the engine printed goes under the entry's line, one line per line feed; text after the last line
// feed waits in the buffer for the next entry. Nothing printed means the entry is done. The lines shown
// are returned.
QStringList frmUnzip::showEngineLines(int result) {
    QString &buffer = UnzipMessageBuffer();
    if (buffer.isEmpty()) {
        const int line = lstStatus->ListIndex();
        // A failure that left no words is still no success.
        const QString outcome =
            result == 0 ? QStringLiteral("OK.") : QStringLiteral("Error! (Code:") + NumberText(result) + u')';
        lstStatus->SetList(line, lstStatus->List(line) + outcome);
    }
    QStringList shown;
    qsizetype lineFeed;
    while ((lineFeed = buffer.indexOf(u'\n')) >= 0) {
        const QString text = buffer.left(lineFeed).trimmed();
        if (!text.isEmpty()) {
            lstStatus->AddItem(QStringLiteral("  ") + text);
            shown.append(text);
        }
        buffer.remove(0, lineFeed + 1);
    }
    lstStatus->SetListIndex(lstStatus->ListCount() - 1);
    progress.Show(false);
    return shown;
}

void frmUnzip::showListing() {
    if (ListingText().isEmpty())
        return;
    const QString text = ListingText();
    ClearListing();
    progress.Show(true);
    ShowMessage(QMessageBox::NoIcon, text);
}

void frmUnzip::addStatusLine(const QString &text) {
    lstStatus->AddItem(text);
    lstStatus->SetListIndex(lstStatus->ListCount() - 1);
    progress.Show(false);
}

// The password lives only in the box: the engine can ask for it only while it extracts an entry.
PasswordSource frmUnzip::passwordSource() const {
    if (!Text1->isEnabled())
        return {};
    const QPointer<QLineEdit> box(Text1);
    return [box](const QString &) -> std::optional<QByteArray> {
        if (!box || box->text().isEmpty())
            return std::nullopt;
        return box->text().toUtf8();
    };
}

// A password that extracted an encrypted entry is known for the archive from here on (the test asks
// for none then).
void frmUnzip::rememberPassword() {
    if (Text1->isEnabled() && !Text1->text().isEmpty())
        session.RememberPassword(Text1->text().toUtf8());
}
