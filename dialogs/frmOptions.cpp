#include "dialogs/frmOptions.h"

#include "platform/association.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace {

// Guarded: the holder belongs to the main window once it is shown, and goes with it.
QPointer<frmOptions> theHolder;

// Frame and picture places, twips within the frame.
constexpr double kFrameWidth = 4185, kFrameHeight = 2040;
constexpr double kOkLeft = 200, kOkHidden = 2100, kOkShown = 1500;
constexpr double kCancelTop = 1486, kCancelHidden = 4215, kCancelShown = 2115;
constexpr double kStep = 50;

// Check boxes and option buttons: white text on black; the box itself stays white with a black mark.
void useSkinColours(QWidget *control) {
    QPalette pal = control->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        pal.setColor(role, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        pal.setColor(role, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    control->setPalette(pal);
    control->setAutoFillBackground(true);
}

QGroupBox *makeFrame(QWidget *parent, const char *name, const QString &caption, double left, double top,
                     double width, double height) {
    auto *frame = new QGroupBox(caption, parent);
    frame->setObjectName(QString::fromLatin1(name));
    SetSkinColours(frame, Qt::white);
    // The caption sits on the frame's top line, as a framed group of options has it.
    frame->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #808080; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; color: white; }"));
    PlaceTwips(frame, left, top, width, height);
    return frame;
}

QRadioButton *makeOption(QWidget *frame, const char *name, int index, const char *caption, double left,
                         double top, double width) {
    auto *option = new QRadioButton(QString::fromLatin1(caption), frame);
    option->setObjectName(QString::fromLatin1(name) + QString::number(index));
    useSkinColours(option);
    PlaceTwips(option, left, top, width, 240);
    return option;
}

// The two check boxes share their left edge and size. The upper one's top row lies on the bottom line
// of the frame above it, so they leave their background to the black dialog beneath.
QCheckBox *makeCheck(QWidget *parent, const char *name, const char *caption, double top) {
    auto *check = new QCheckBox(QString::fromLatin1(caption), parent);
    check->setObjectName(QString::fromLatin1(name));
    useSkinColours(check);
    check->setAutoFillBackground(false);
    PlaceTwips(check, 1350, top, 2730, 240);
    return check;
}

// Button n of a group gets selected when n names one of them; any other number keeps the selection.
template <size_t N> void selectButton(QRadioButton *(&group)[N], int n) {
    if (n >= 1 && n < int(N))
        group[n]->setChecked(true);
}

// Selecting button n of the group sets the choice to n.
template <size_t N> void editChoice(QRadioButton *(&group)[N], int Options::*choice) {
    for (int i = 1; i < int(N); ++i)
        QObject::connect(group[i], &QRadioButton::toggled, group[i], [i, choice](bool on) {
            if (on)
                ProgramOptions().*choice = i;
        });
}

void editFlag(QCheckBox *box, bool Options::*flag) {
    QObject::connect(box, &QCheckBox::toggled, box, [flag](bool on) { ProgramOptions().*flag = on; });
}

QByteArray programIcon() {
    InitSkinPictures();
    QFile icon(QStringLiteral(":/assets/kazmo-zip.svg"));
    return icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
}

} // namespace

frmOptions *frmOptions::holder() {
    if (!theHolder)
        theHolder = new frmOptions;
    return theHolder;
}

bool frmOptions::exists() {
    return !theHolder.isNull();
}

QString frmOptions::TempDirCaption() {
    return QStringLiteral("Temporary extract directory");
}

frmOptions::frmOptions(QWidget *parent)
    : SkinDialog(parent, kFrameWidth, kFrameHeight, kOkLeft, kOkHidden, kCancelHidden, kCancelTop) {
    setObjectName(QStringLiteral("frmOptions"));
    // Never shown on screen (the window has no border), but it names the window for the desktop.
    setWindowTitle(QStringLiteral("Options"));
    // The design sizes are made for a small 8-point face; Arial resolves to a metric twin here.
    setFont(QFont(QStringLiteral("Arial"), 8));
    createControls();
    showOptions();
    editOptionsLive();
    connect(OK, &DialogImage::clicked, this, &frmOptions::OKClick);
    connect(Cancel, &DialogImage::clicked, this, &frmOptions::CancelClick);
    connect(Command1, &QPushButton::clicked, this, &frmOptions::Command1Click);
    ArmSlideIn();
}

void frmOptions::createControls() {
    frOverwrite = makeFrame(frContainer, "frOverwrite", QStringLiteral("Overwrite"), 120, 105, 1125, 1365);
    const char *overwriteCaptions[] = {"Always", "Never", "Prompt"};
    const int overwriteTops[] = {390, 645, 885};
    for (int i = 1; i <= 3; ++i)
        optOverwrite[i] = makeOption(frOverwrite, "optOverwrite", i, overwriteCaptions[i - 1], 105,
                                     overwriteTops[i - 1], 960);
    optOverwrite[3]->setChecked(true);

    frTempDir = makeFrame(frContainer, "frTempDir", TempDirCaption(), 1290, 105, 2775, 600);
    txtTempDir = new QLineEdit(frTempDir);
    txtTempDir->setObjectName(QStringLiteral("txtTempDir"));
    // An ordinary text box: black on white inside the black frame.
    SetSkinColours(txtTempDir, Qt::black, Qt::white);
    PlaceTwips(txtTempDir, 105, 240, 2565, 285);

    chkWebstyle = makeCheck(frContainer, "chkWebstyle", "Autoselect", 690);
    chkSound = makeCheck(frContainer, "chkSound", "Play sounds", 885);

    Command1 = new QPushButton(QStringLiteral("&Link KAZMO-Zip with *.zip-Files"), frContainer);
    Command1->setObjectName(QStringLiteral("Command1"));
    // Enter in the text box must not register the association.
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    PlaceTwips(Command1, 1335, 1125, 2760, 345);

    // The compression level is kept but never offered: its frame stays hidden and disabled.
    frCompression =
        makeFrame(frContainer, "frCompression", QStringLiteral("Compression level"), 4170, 105, 1620, 1365);
    const char *levelCaptions[] = {"None", "Minimum", "Normal", "Maximum"};
    const int levelTops[] = {315, 555, 795, 1035};
    for (int i = 1; i <= 4; ++i) {
        optCompression[i] =
            makeOption(frCompression, "optCompression", i, levelCaptions[i - 1], 180, levelTops[i - 1], 1335);
        optCompression[i]->setEnabled(false);
    }
    optCompression[3]->setChecked(true);
    frCompression->setEnabled(false);
    frCompression->hide();
}

void frmOptions::editOptionsLive() {
    editChoice(optOverwrite, &Options::overwrite);
    editChoice(optCompression, &Options::compressionLevel);
    editFlag(chkWebstyle, &Options::autoselect);
    editFlag(chkSound, &Options::playSounds);
    connect(txtTempDir, &QLineEdit::textChanged, this,
            [](const QString &text) { ProgramOptions().tempDir = text; });
}

void frmOptions::showOptions() {
    const Options options = ProgramOptions();
    selectButton(optOverwrite, options.overwrite);
    selectButton(optCompression, options.compressionLevel);
    chkWebstyle->setChecked(options.autoselect);
    chkSound->setChecked(options.playSounds);
    txtTempDir->setText(options.tempDir);
}

// --- Presentation ------------------------------------------------------------------------------------

void frmOptions::PlaceOver(QWidget *owner, const QWidget *list) {
    if (parentWidget() != owner)
        setParent(owner, windowFlags());
    PlaceOverList(list);
}

bool frmOptions::SlideButtons(bool show) {
    return Slide(OK, Axis::Top, show ? -kStep : kStep, show ? kOkShown : kOkHidden, Pace::Yield) &&
           Slide(Cancel, Axis::Left, show ? -kStep : kStep, show ? kCancelShown : kCancelHidden, Pace::Yield);
}

void frmOptions::SlideIn() {
    SlideButtons(true);
}

void frmOptions::CancelRequested() {
    CancelClick();
}

void frmOptions::OKClick() {
    if (leaving)
        return;
    PlayEventSound(QStringLiteral("10"));
    ProgramOptions().save();
    leave(QDialog::Accepted);
}

void frmOptions::CancelClick() {
    if (leaving)
        return;
    PlayEventSound(QStringLiteral("10"));
    // The revert rules keep a choice where nothing usable is stored, so the options first go back to
    // what the dialog opened with; a change is undone even for an option never stored.
    ProgramOptions() = shown;
    ProgramOptions().revert();
    showOptions();
    leave(QDialog::Rejected);
}

void frmOptions::showEvent(QShowEvent *event) {
    // A spontaneous show (the desktop bringing the window back) is no new opening.
    if (!event->spontaneous()) {
        showOptions();
        shown = ProgramOptions();
    }
    SkinDialog::showEvent(event);
}

void frmOptions::leave(int result) {
    QPointer<frmOptions> alive(this);
    leaving = true;
    const bool slidOut = SlideButtons(false);
    if (!alive)
        return;
    leaving = false;
    // Closed from elsewhere during the slide: only the marker is set again for the next showing.
    if (slidOut)
        CloseDialog(result);
    ArmSlideIn();
    if (slidOut)
        PlayEventSound(QStringLiteral("04"));
}

// No sound, and a message only for a file in the way that was refused; OK and Cancel leave what it
// wrote.
void frmOptions::Command1Click() {
    const association::Outcome outcome =
        association::RegisterZipAssociation(QCoreApplication::applicationFilePath(), programIcon());
    if (!outcome.refusal.isEmpty())
        ShowMessage(QMessageBox::Warning, outcome.refusal);
}
