#include "support/Options.h"

#include "platform/sound.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

namespace {

const QString kApp = QStringLiteral("KAZMO-Zip");
const QString kSibling = QStringLiteral("QJ");
const QString kMain = QStringLiteral("Main");

QString readOwn(const QString &key) {
    return ReadSetting(QString(), key, QString(), kApp);
}

int storedNumber(const QString &key) {
    return int(RoundToWhole(Val(readOwn(key))));
}

QString storedSound() {
    return ReadSetting(kMain, QStringLiteral("Sound"), QStringLiteral("1"), kSibling);
}

// Choice n of 1..last is taken when n names one; anything else keeps the current choice.
void takeChoice(int &choice, int n, int last) {
    if (n >= 1 && n <= last)
        choice = n;
}

// Play sounds where no "Sound" is stored: on when the system has an output device. The device count
// only matters for an empty "Sound", and asking for it wakes the audio system.
bool soundWhenNothingStored() {
    return storedSound().isEmpty() && WaveOutDeviceCount() >= 1;
}

void writeOwn(const QString &key, const QString &value) {
    WriteSetting(QString(), key, value, kApp);
}

} // namespace

Options Options::Stored() {
    Options options;
    options.load();
    return options;
}

void Options::load() {
    const bool soundWhenEmpty = soundWhenNothingStored();
    takeChoice(compressionLevel, storedNumber(QStringLiteral("CompressionLevel")), 4);
    takeChoice(overwrite, storedNumber(QStringLiteral("Overwrite")), 3);

    const QString sound = storedSound();
    playSounds = (sound.isEmpty() ? double(soundWhenEmpty) : Val(sound)) != 0;

    // Autoselect takes the stored number as its value; a number other than 0 or 1 leaves it as it is.
    const int webstyle = storedNumber(QStringLiteral("Webstyle"));
    if (webstyle == 0 || webstyle == 1)
        autoselect = webstyle == 1;

    const QString folder = readOwn(QStringLiteral("TempDir"));
    tempDir = folder.isEmpty() ? DefaultTempFolder() : folder;
}

void Options::revert() {
    load();
}

void Options::save() const {
    writeOwn(QStringLiteral("CompressionLevel"), NumberText(compressionLevel));
    writeOwn(QStringLiteral("Overwrite"), NumberText(overwrite));
    writeOwn(QStringLiteral("Webstyle"), NumberText(autoselect ? 1 : 0));
    writeOwn(QStringLiteral("TempDir"), tempDir);
    WriteSetting(kMain, QStringLiteral("Sound"), NumberText(playSounds ? 1 : 0), kSibling);
}

Options &ProgramOptions() {
    static Options options = Options::Stored();
    return options;
}

void InstallOptionsSoundSource() {
    SetPlaySoundsOption([] { return ProgramOptions().playSounds; });
}
