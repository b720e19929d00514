#include "dialogs/frmOptions.h"

#include "platform/association.h"
#include "platform/sound.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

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

const QString kApp = QStringLiteral("KAZMO-Zip");
const QString kSibling = QStringLiteral("QJ");
const QString kMain = QStringLiteral("Main");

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

QGroupBox *makeFrame(QWidget *parent, const char *name, const char *caption, double left, double top,
                     double width, double height) {
    auto *frame = new QGroupBox(QString::fromLatin1(caption), parent);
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

QString readOwn(const QString &key) {
    return ReadSetting(QString(), key, QString(), kApp);
}

int storedNumber(const QString &key) {
    return int(RoundToWhole(Val(readOwn(key))));
}

// Button n of a group gets selected when n names one of them; 0 or a number outside the group keeps
// the current selection.
template <size_t N> void selectButton(QRadioButton *(&group)[N], int n) {
    if (n >= 1 && n < int(N))
        group[n]->setChecked(true);
}

template <size_t N> int firstSelected(QRadioButton *(&group)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (group[i]->isChecked())
            return int(i);
    return 0;
}

QByteArray programIcon() {
    InitSkinPictures();
    QFile icon(QStringLiteral(":/assets/kazmo-zip.svg"));
    return icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
}

} // namespace

frmOptions *frmOptions::holder() {
    if (!theHolder) {
        theHolder = new frmOptions;
        theHolder->LoadOptions();
    }
    return theHolder;
}

bool frmOptions::exists() {
    return !theHolder.isNull();
}

frmOptions::frmOptions(QWidget *parent)
    : SkinDialog(parent, kFrameWidth, kFrameHeight, kOkLeft, kOkHidden, kCancelHidden, kCancelTop) {
    setObjectName(QStringLiteral("frmOptions"));
    // Never shown on screen (the window has no border), but it names the window for the desktop.
    setWindowTitle(QStringLiteral("Options"));
    // The design sizes are made for a small 8-point face; Arial resolves to a metric twin here.
    setFont(QFont(QStringLiteral("Arial"), 8));
    createControls();
    connect(OK, &DialogImage::clicked, this, &frmOptions::OKClick);
    connect(Cancel, &DialogImage::clicked, this, &frmOptions::CancelClick);
    connect(Command1, &QPushButton::clicked, this, &frmOptions::Command1Click);
    ArmSlideIn();
}

void frmOptions::createControls() {
    frOverwrite = makeFrame(frContainer, "frOverwrite", "Overwrite", 120, 105, 1125, 1365);
    const char *overwriteCaptions[] = {"Always", "Never", "Prompt"};
    const int overwriteTops[] = {390, 645, 885};
    for (int i = 1; i <= 3; ++i)
        optOverwrite[i] = makeOption(frOverwrite, "optOverwrite", i, overwriteCaptions[i - 1], 105,
                                     overwriteTops[i - 1], 960);
    optOverwrite[3]->setChecked(true);

    frTempDir = makeFrame(frContainer, "frTempDir", "Temporary extract directory", 1290, 105, 2775, 600);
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
    frCompression = makeFrame(frContainer, "frCompression", "Compression level", 4170, 105, 1620, 1365);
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

void frmOptions::readOptions(int soundWhenEmpty) {
    selectButton(optCompression, storedNumber(QStringLiteral("CompressionLevel")));
    selectButton(optOverwrite, storedNumber(QStringLiteral("Overwrite")));

    const QString sound = ReadSetting(kMain, QStringLiteral("Sound"), QStringLiteral("1"), kSibling);
    const double soundValue = sound.isEmpty() ? soundWhenEmpty : Val(sound);
    chkSound->setChecked(soundValue != 0);

    // The box takes the stored number as its value; a number other than 0 or 1 leaves it as it is.
    const int webstyle = storedNumber(QStringLiteral("Webstyle"));
    if (webstyle == 0 || webstyle == 1)
        chkWebstyle->setChecked(webstyle == 1);

    const QString tempDir = readOwn(QStringLiteral("TempDir"));
    txtTempDir->setText(tempDir.isEmpty() ? DefaultTempFolder() : tempDir);
}

void frmOptions::LoadOptions() {
    readOptions(soundWhenNothingStored());
}

// The same rule as loading: an empty "Sound" at Cancel is still what the dialog opened with.
void frmOptions::RevertOptions() {
    readOptions(soundWhenNothingStored());
}

int frmOptions::soundWhenNothingStored() {
    // The device count only matters for an empty "Sound", and asking for it wakes the audio system.
    const bool soundEmpty =
        ReadSetting(kMain, QStringLiteral("Sound"), QStringLiteral("1"), kSibling).isEmpty();
    return soundEmpty && WaveOutDeviceCount() >= 1 ? 1 : 0;
}

void frmOptions::SaveOptions() {
    WriteSetting(QString(), QStringLiteral("CompressionLevel"), NumberText(firstSelected(optCompression)),
                 kApp);
    WriteSetting(QString(), QStringLiteral("Overwrite"), NumberText(firstSelected(optOverwrite)), kApp);
    WriteSetting(QString(), QStringLiteral("Webstyle"), NumberText(chkWebstyle->isChecked() ? 1 : 0), kApp);
    WriteSetting(QString(), QStringLiteral("TempDir"), txtTempDir->text(), kApp);
    WriteSetting(kMain, QStringLiteral("Sound"), NumberText(chkSound->isChecked() ? 1 : 0), kSibling);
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
    SaveOptions();
    leave(QDialog::Accepted);
}

void frmOptions::CancelClick() {
    if (leaving)
        return;
    PlayEventSound(QStringLiteral("10"));
    // The revert rules keep a selection where nothing usable is stored, so the controls first go back
    // to what they showed when the dialog opened; a change is undone even for an option never stored.
    restoreShown();
    RevertOptions();
    leave(QDialog::Rejected);
}

void frmOptions::showEvent(QShowEvent *event) {
    // A spontaneous show (the desktop bringing the window back) is no new opening.
    if (!event->spontaneous())
        shown = {firstSelected(optOverwrite), firstSelected(optCompression), chkWebstyle->checkState(),
                 chkSound->checkState(), txtTempDir->text()};
    SkinDialog::showEvent(event);
}

void frmOptions::restoreShown() {
    selectButton(optOverwrite, shown.overwrite);
    selectButton(optCompression, shown.compression);
    chkWebstyle->setCheckState(shown.webstyle);
    chkSound->setCheckState(shown.sound);
    txtTempDir->setText(shown.tempDir);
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

void InstallOptionsSoundSource() {
    SetPlaySoundsOption([] { return frmOptions::holder()->chkSound->isChecked(); });
}
