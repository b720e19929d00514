// The sound gate: event sounds play only while the Play sounds option is ticked.
#pragma once

#include <QString>
#include <functional>

// Plays the numbered event sound when the Play sounds option is on.
void PlayEventSound(const QString &number);

// The user-interface layer tells the gate where the live Play sounds option is; asking it may create
// the options holder. Without a source nothing plays.
void SetPlaySoundsOption(std::function<bool()> isTicked);
