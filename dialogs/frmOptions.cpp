#include "dialogs/frmOptions.h"

#include "platform/sound.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

frmOptions *theHolder = nullptr;

const QString kApp = QStringLiteral("KAZMO-Zip");
const QString kSibling = QStringLiteral("QJ");
const QString kMain = QStringLiteral("Main");

// Places a control at a design position given in twips within its parent.
void placeTwips(QWidget *w, double left, double top, double width, double height) {
    w->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

QGroupBox *makeFrame(QWidget *parent, const char *name, const char *caption, double left, double top,
                     double width, double height) {
    auto *frame = new QGroupBox(QString::fromLatin1(caption), parent);
    frame->setObjectName(QString::fromLatin1(name));
    placeTwips(frame, left, top, width, height);
    return frame;
}

QRadioButton *makeOption(QWidget *frame, const char *name, int index, const char *caption, double left,
                         double top, double width) {
    auto *option = new QRadioButton(QString::fromLatin1(caption), frame);
    option->setObjectName(QString::fromLatin1(name) + QString::number(index));
    placeTwips(option, left, top, width, 240);
    return option;
}

// The two check boxes share their left edge and size.
QCheckBox *makeCheck(QWidget *parent, const char *name, const char *caption, double top) {
    auto *check = new QCheckBox(QString::fromLatin1(caption), parent);
    check->setObjectName(QString::fromLatin1(name));
    placeTwips(check, 1350, top, 2730, 240);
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

} // namespace

frmOptions *frmOptions::holder() {
    if (!theHolder) {
        theHolder = new frmOptions;
        theHolder->LoadOptions();
    }
    return theHolder;
}

bool frmOptions::exists() {
    return theHolder != nullptr;
}

frmOptions::frmOptions(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool) {
    setObjectName(QStringLiteral("frmOptions"));
    // Black with white text; the text box and the button keep their own colours (Base, Button roles).
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);
    // The design sizes are made for a small 8-point face; Arial resolves to a metric twin here.
    setFont(QFont(QStringLiteral("Arial"), 8));
    createControls();
    resize(frContainer->size());
}

void frmOptions::createControls() {
    frContainer = new QFrame(this);
    frContainer->setObjectName(QStringLiteral("frContainer"));
    frContainer->setFrameShape(QFrame::NoFrame);
    placeTwips(frContainer, 0, 0, 4185, 2040);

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
    placeTwips(txtTempDir, 105, 240, 2565, 285);

    chkWebstyle = makeCheck(frContainer, "chkWebstyle", "Autoselect (IE4/Win 98 required)", 690);
    chkSound = makeCheck(frContainer, "chkSound", "Play sounds", 885);

    Command1 = new QPushButton(QStringLiteral("&Link KAZMO-Zip with *.zip-Files"), frContainer);
    Command1->setObjectName(QStringLiteral("Command1"));
    placeTwips(Command1, 1335, 1125, 2760, 345);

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
    txtTempDir->setText(tempDir.isEmpty() ? ProgramFolder() : tempDir);
}

void frmOptions::LoadOptions() {
    // The device count only matters for an empty "Sound", and asking for it wakes the audio system.
    const bool soundEmpty =
        ReadSetting(kMain, QStringLiteral("Sound"), QStringLiteral("1"), kSibling).isEmpty();
    readOptions(soundEmpty && WaveOutDeviceCount() >= 1 ? 1 : 0);
}

void frmOptions::RevertOptions() {
    readOptions(1);
}

void frmOptions::SaveOptions() {
    WriteSetting(QString(), QStringLiteral("CompressionLevel"), NumberText(firstSelected(optCompression)),
                 kApp);
    WriteSetting(QString(), QStringLiteral("Overwrite"), NumberText(firstSelected(optOverwrite)), kApp);
    WriteSetting(QString(), QStringLiteral("Webstyle"), NumberText(chkWebstyle->isChecked() ? 1 : 0), kApp);
    WriteSetting(QString(), QStringLiteral("TempDir"), txtTempDir->text(), kApp);
    WriteSetting(kMain, QStringLiteral("Sound"), NumberText(chkSound->isChecked() ? 1 : 0), kSibling);
}

void InstallOptionsSoundSource() {
    SetPlaySoundsOption([] { return frmOptions::holder()->chkSound->isChecked(); });
}
