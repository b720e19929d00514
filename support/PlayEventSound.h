// The sound gate: event sounds play only while the Play sounds option is ticked.
#pragma once

#include <QString>
#include <functional>

// Plays the numbered event sound when the Play sounds option is on.
void PlayEventSound(const QString &number);

// Tells the gate where the Play sounds option is (InstallOptionsSoundSource: the program's options).
// Without a source nothing plays.
void SetPlaySoundsOption(std::function<bool()> isTicked);
