/*
 * Asks an installed callback on every request whether event sounds are wanted, then hands the
 * number to the player.
 */
#include "support/PlayEventSound.h"

#include "support/modTools.h"

namespace {
std::function<bool()> &playSoundsOption() {
    static std::function<bool()> isTicked;
    return isTicked;
}
} // namespace

void SetPlaySoundsOption(std::function<bool()> isTicked) {
    playSoundsOption() = std::move(isTicked);
}

void PlayEventSound(const QString &number) {
    const auto &isTicked = playSoundsOption();
    // The emptiness test comes first because calling an empty std::function throws.
    if (!isTicked || !isTicked())
        return;
    QString fresh = number; // the player may turn "10" into "11"
    PlaySoundFile(fresh);
}
