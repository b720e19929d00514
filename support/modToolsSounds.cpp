// modTools: the sound file player.
#include "support/modTools.h"

#include "platform/sound.h"

#include <QDir>

#include <chrono>
#include <random>

namespace {

QString soundFileName(const QString &number) {
    return QStringLiteral("snd") + number + QStringLiteral(".wav");
}

// A fresh clock-seeded draw in [0, 1) on every call.
double clockSeededDraw() {
    const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::mt19937_64 generator(static_cast<uint64_t>(seed));
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// The sound file in the folder under its real name: the exact name when it exists, else a file whose
// name differs from it only in letter case (sound files copied from other systems are often named
// SND04.WAV). The folder is taken as given; empty when neither is there.
QString soundFileIn(const QString &folder, const QString &name) {
    const QString exact = AddBackslash(folder) + name;
    if (PathExists(exact))
        return exact;
    const QStringList others = QDir(folder).entryList({name}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    return others.isEmpty() ? QString() : AddBackslash(folder) + others.first();
}

} // namespace

QString ShippedSoundsFolder() {
    return AddBackslash(ProgramFolder()) + QStringLiteral("sounds");
}

QString SoundNumberForDraw(double r) {
    const int64_t k = RoundToWhole(r * 10);
    return (k % 2 == 0 && k < 10) ? QStringLiteral("10") : QStringLiteral("11");
}

void PlaySoundFile(QString &number) {
    if (number == u"10")
        number = SoundNumberForDraw(clockSeededDraw());
    const QString name = soundFileName(number);
    QString path = soundFileIn(ProgramFolder(), name);
    if (path.isEmpty())
        path = soundFileIn(ReadSetting(QStringLiteral("Main"), QStringLiteral("SoundPath"), ProgramFolder(),
                                       QStringLiteral("QJ.INI")),
                           name);
    // The sounds shipped with the program come last, so a sound set of the user's own always wins.
    if (path.isEmpty())
        path = soundFileIn(ShippedSoundsFolder(), name);
    if (!path.isEmpty())
        PlaySound(path);
}

bool SoundSwitchOn() {
    return Val(ReadSetting(QStringLiteral("Main"), QStringLiteral("Sound"), QString(),
                           QStringLiteral("QJ.INI"))) != 0;
}
