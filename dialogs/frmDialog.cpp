#include "dialogs/frmDialog.h"

#include "dialogs/FileLists.h"
#include "platform/drives.h"
#include "skin/ProgramState.h"
#include "support/Fehler.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <optional>

namespace {

// The chooser's window, in twips.
constexpr double kWidth = 5925;
constexpr double kHeight = 4335;

// Where the pictures rest while hidden and where they stop when shown (twips on the window). OK comes
// in from beyond the left edge and stops at the first step at or beyond 960, which is 1040; Cancel
// comes down from under the frame.
constexpr double kOkHidden = -1960, kOkShownLimit = 960, kOkTop = 3480;
constexpr double kCancelHidden = 2880, kCancelShown = 3480, kCancelLeft = 3000;
constexpr double kStep = 100;

const QColor kTextColour(128, 128, 255);

bool languageIsEnglish() {
    return TextsInEnglish();
}

// The chooser's own sounds follow the shared sound switch read at start-up, not the Play sounds option.
void playOwnSound(const char *number) {
    if (!SoundOn())
        return;
    QString fresh = QString::fromLatin1(number);
    PlaySoundFile(fresh);
}

QString text(bool english, const char *inEnglish, const char *inGerman) {
    return QString::fromUtf8(english ? inEnglish : inGerman);
}

// The texts of a drive that cannot be entered; an error without a text of its own gives none.
std::optional<QString> driveErrorText(int error, bool english) {
    if (error == FileError::DiskNotReady || error == FileError::DeviceUnavailable)
        return text(english, "Drive not ready!", "Das Laufwerk ist nicht bereit!");
    if (error == FileError::DeviceIO)
        return text(english, "Internal drive error!", "Interner Laufwerksfehler!");
    return std::nullopt;
}

// A control of the chooser by its design name, at its design place in twips within its parent.
template <class Control>
Control *placed(QWidget *parent, const char *name, double left, double top, double width, double height) {
    auto *control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    PlaceTwips(control, left, top, width, height);
    return control;
}

} // namespace

frmDialog::frmDialog(QWidget *owner, const QWidget *titleLabel, const QWidget *list)
    : SlidingDialog(owner, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmDialog"));
    setWindowTitle(QStringLiteral("KAZMO-Zip file chooser"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));
    createControls();
    ArmSlideIn();
    placeOver(titleLabel, list);
    // The frame covers the Cancel picture until it slides down out from under it.
    FileDlg->raise();
    rememberedDrive = Drive1->Drive();
    // Every key press in the chooser is seen here before its controls see it.
    qApp->installEventFilter(this);
}

frmDialog::~frmDialog() {
    qApp->removeEventFilter(this);
}

void frmDialog::createControls() {
    FileDlg = placed<QFrame>(this, "FileDlg", 120, 120, 5655, 3375);
    FileDlg->setFrameShape(QFrame::NoFrame);
    SetSkinColours(FileDlg, kTextColour);

    // Created in tab order: the name box first, so it has the focus when the chooser appears.
    Text1 = placed<QLineEdit>(FileDlg, "Text1", 240, 330, 2520, 285);
    Text1->setFrame(false);
    File1 = placed<FileList>(FileDlg, "File1", 240, 600, 2535, 2175);
    Dir1 = placed<DirList>(FileDlg, "Dir1", 2895, 600, 2565, 2115);
    Combo1 = placed<QComboBox>(FileDlg, "Combo1", 285, 2880, 2475, 315);
    Combo1->setEditable(false);
    Drive1 = placed<DriveList>(FileDlg, "Drive1", 2910, 2880, 2535, 315);
    for (QWidget *control : std::initializer_list<QWidget *>{Text1, File1, Dir1, Combo1, Drive1})
        SetSkinColours(control, kTextColour);
    for (QComboBox *box : {Combo1, static_cast<QComboBox *>(Drive1)})
        SetSkinColours(box->view(), kTextColour);

    Label3 = placed<QLabel>(this, "Label3", 2760, 4320, 735, 255);
    Label3->hide();

    OK = new DialogImage(DialogImage::OkPicture, this);
    OK->Move(kOkHidden, kOkTop);
    Cancel = new DialogImage(DialogImage::CancelPicture, this);
    Cancel->Move(kCancelLeft, kCancelHidden);

    connect(Combo1, &QComboBox::currentIndexChanged, this, &frmDialog::filterSelected);
    connect(File1, &FileList::Click, this, &frmDialog::fileClicked);
    // A name highlighted with the keys is taken as a click takes it, so Enter opens what is highlighted.
    connect(File1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (const QStringList names = File1->SelectedNames(); names.size() == 1)
            fileClicked(names.first());
    });
    connect(File1, &FileList::DblClick, this, [this](const QString &name) {
        fileClicked(name);
        OKClick();
    });
    // The sound comes first, then the shared wiring moves the file list and the current directory.
    connect(Dir1, &DirList::Change, this, &frmDialog::directoryChanged);
    ConnectFolderLists(Drive1, Dir1, File1);
    connect(Dir1, &DirList::Failed, this,
            [](int error, const QString &) { ShowMessage(QMessageBox::Critical, ErrorText(error)); });
    connect(Drive1, &DriveList::Change, this, &frmDialog::DriveChange);
    connect(OK, &DialogImage::clicked, this, &frmDialog::OKClick);
    connect(Cancel, &DialogImage::clicked, this, &frmDialog::CancelClick);
}

// Centred over the list, and vertically in the band from the title label's top to the list's bottom;
// the position goes through twips as every dialog position does.
void frmDialog::placeOver(const QWidget *titleLabel, const QWidget *list) {
    const double tpp = TwipsPerPixel();
    const double titleTop = titleLabel->mapToGlobal(QPoint(0, 0)).y();
    const QPoint listAt = list->mapToGlobal(QPoint(0, 0));
    const double band = listAt.y() + list->height() - titleTop;
    const double top = titleTop + (band - height()) / 2.0;
    const double left = listAt.x() + (list->width() - width()) / 2.0;
    move(TwipsToPixels(left * tpp), TwipsToPixels(top * tpp));
}

QString frmDialog::CancelMark() const {
    return Label3->property("tag").toString();
}

// --- Slides ------------------------------------------------------------------------------------------

bool frmDialog::SlideOK(bool show) {
    return Slide(OK, Axis::Left, show ? kStep : -kStep, show ? kOkShownLimit : kOkHidden, Pace::Repaint);
}

bool frmDialog::SlideCancel(bool show) {
    return Slide(Cancel, Axis::Top, show ? kStep : -kStep, show ? kCancelShown : kCancelHidden,
                 Pace::Repaint);
}

void frmDialog::SlideIn() {
    if (SlideOK(true))
        SlideCancel(true);
}

// --- Name box, filters and file list -----------------------------------------------------------------

// "ZIP-Files (*.zip)" gives *.zip: the text after the first "(" less the closing character; an entry
// without "(" gives the whole entry less its last character.
void frmDialog::filterSelected(int index) {
    if (index < 0)
        return;
    QString pattern = Combo1->itemText(index).mid(Combo1->itemText(index).indexOf(u'(') + 1);
    pattern.chop(1);
    File1->SetPattern(pattern);
    Text1->setText(pattern.toLower());
    Text1->selectAll();
    // Before the first paint the chooser is not on screen yet and cannot take the focus.
    if (!SlideInArmed())
        Text1->setFocus();
}

void frmDialog::fileClicked(const QString &name) {
    Text1->setText(name);
    Text1->selectAll();
}

// --- Folders and drives ------------------------------------------------------------------------------

void frmDialog::directoryChanged() {
    playOwnSound("04");
}

// The steps of a drive change; 0 or the error number of the step that failed.
int frmDialog::driveStep(int step, const QString &root) {
    switch (step) {
    case 1: // the directory list (and with it the file list) moves to the drive's current folder
        return Dir1->SetPath(drives::LastFolderOn(root));
    case 2:
        rememberedDrive = root;
        return 0;
    case 3: // the process's current drive, which is its current directory here
        return drives::EnterFolder(Dir1->Path());
    default:
        playOwnSound("04");
        return 0;
    }
}

void frmDialog::DriveChange(const QString &root) {
    QString message; // an error without a text of its own repeats the text of the failure before it
    for (int step = 1; step <= 4;) {
        const int error = driveStep(step, root);
        if (error == 0) {
            ++step;
            continue;
        }
        const bool english = languageIsEnglish();
        playOwnSound("02");
        if (const std::optional<QString> own = driveErrorText(error, english))
            message = *own;
        const QMessageBox::StandardButton answer =
            AskMessageBox(QMessageBox::Warning, text(english, "Drive-Error!", "Laufwerksfehler!"), message,
                          QMessageBox::Retry | QMessageBox::Cancel);
        if (answer == QMessageBox::Retry)
            continue; // the failed step again, and on from there
        // Back to the last good drive, which is a drive change of its own (and ends when that drive
        // is the one that failed).
        if (Drive1->Drive() != rememberedDrive) {
            Drive1->ShowDrive(rememberedDrive);
            DriveChange(rememberedDrive);
        }
        return;
    }
}

// --- OK and Cancel -----------------------------------------------------------------------------------

// A name that does not begin with "/" lies in the directory list's folder; "~/" is the home folder.
QString frmDialog::combinedName(const QString &name) const {
    if (name.startsWith(u'/'))
        return name;
    if (name.startsWith(QLatin1String("~/")))
        return QDir::homePath() + name.mid(1);
    return AddBackslash(Dir1->Path()) + name;
}

bool frmDialog::NameExists(const QString &name) {
    const QFileInfo info(name);
    if (HasWildcards(info.fileName()))
        return !FilesMatching(info.path(), info.fileName()).isEmpty();
    return PathExists(name);
}

QString frmDialog::FileOfName(const QString &name) {
    const QFileInfo info(name);
    if (!HasWildcards(info.fileName()))
        return name;
    const QStringList matches = FilesMatching(info.path(), info.fileName());
    return matches.size() == 1 ? AddBackslash(info.path()) + matches.first() : name;
}

// Why the chooser keeps the name and stays open, or the empty text when it accepts the name. A name
// must stand for one archive file: a folder or a pattern that several files match would be listed as
// if it were an archive.
QString frmDialog::refusalOf(const QString &name, bool english) const {
    const bool mustExist = tag != QLatin1String("Open");
    const QString notFound = text(english, "File not found", "Datei nicht gefunden");
    const QFileInfo info(name);
    if (HasWildcards(info.fileName())) {
        const qsizetype matches = FilesMatching(info.path(), info.fileName()).size();
        if (matches == 1)
            return {};
        if (matches > 1)
            return text(english, "More than one file matches this name.",
                        "Mehr als eine Datei passt zu diesem Namen.");
        return mustExist ? notFound
                         : text(english, "A new file name cannot hold * or ?.",
                                "Ein neuer Dateiname darf weder * noch ? enthalten.");
    }
    if (info.isDir())
        return text(english, "This is a folder, not a file.", "Das ist ein Ordner, keine Datei.");
    if (mustExist && !PathExists(name))
        return notFound;
    return {};
}

void frmDialog::OKClick() {
    if (IsClosing())
        return;
    PlayEventSound(QStringLiteral("10"));
    const bool english = languageIsEnglish();
    if (Text1->text().isEmpty())
        return;
    Text1->setText(combinedName(Text1->text()));
    if (const QString refusal = refusalOf(Text1->text(), english); !refusal.isEmpty()) {
        AskMessageBox(QMessageBox::Warning, text(english, "Error!", "Fehler!"), refusal, QMessageBox::Ok);
        // Back to the name box for another try, also where no window manager hands the focus back.
        activateWindow();
        Text1->setFocus();
        return;
    }
    if (!SlideOK(false) || !SlideCancel(false))
        return;
    playOwnSound("04");
    CloseDialog(QDialog::Accepted);
}

void frmDialog::CancelClick() {
    if (IsClosing())
        return;
    PlayEventSound(QStringLiteral("10"));
    Label3->setProperty("tag", QStringLiteral("0"));
    if (!SlideCancel(false) || !SlideOK(false))
        return;
    playOwnSound("04");
    CloseDialog(QDialog::Rejected);
}

void frmDialog::CancelRequested() {
    CancelClick();
}

// --- Keys and focus ----------------------------------------------------------------------------------

bool frmDialog::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn && watched == Text1) {
        Text1->selectAll();
        // A click that brings the focus places the cursor after this; select again once it has.
        QTimer::singleShot(0, Text1, [box = QPointer<QLineEdit>(Text1)] {
            if (box && box->hasFocus())
                box->selectAll();
        });
        return false;
    }
    if (type != QEvent::KeyPress)
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || (target != this && !isAncestorOf(target)))
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && key != Qt::Key_Escape)
        return false;
    // Keys that arrive after the chooser has closed (typed ahead while it slid) are dropped. Enter on
    // the Cancel picture is that picture's click.
    if (enter && target != Cancel)
        OKClick();
    else
        CancelClick();
    return true;
}
