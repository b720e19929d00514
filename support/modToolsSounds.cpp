// modTools: the sound file player.
#include "support/modTools.h"

#include "platform/sound.h"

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

} // namespace

QString SoundNumberForDraw(double r) {
    const int64_t k = RoundToWhole(r * 10);
    return (k % 2 == 0 && k < 10) ? QStringLiteral("10") : QStringLiteral("11");
}

void PlaySoundFile(QString &number) {
    if (number == u"10")
        number = SoundNumberForDraw(clockSeededDraw());
    QString folder = ProgramFolder();
    if (!PathExists(AddBackslash(folder) + soundFileName(number)))
        folder = ReadSetting(QStringLiteral("Main"), QStringLiteral("SoundPath"), ProgramFolder(),
                             QStringLiteral("QJ.INI"));
    // The second test and the play use the whole path in lower case, as the original player did.
    const QString path = (AddBackslash(folder) + soundFileName(number)).toLower();
    if (!PathExists(path))
        return;
    PlaySound(path);
}
