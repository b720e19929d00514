// Sound output: one sound at a time, played asynchronously; tests put a recording sink in its place.
#pragma once

#include <QString>

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Starts the wave file and returns at once; a sound still playing is cut off.
    virtual void play(const QString &path) = 0;
};

// Replaces the sink that PlaySound uses; nullptr goes back to the audio device, which plays nothing
// when WaveOutDeviceCount is 0. The caller keeps ownership.
void SetSoundSink(SoundSink *sink);

// Plays the wave file through the current sink.
void PlaySound(const QString &path);

// The number of audio output devices of the system, asked once per run; 0 without a sound server to
// reach. Nothing here touches the audio system before a sound is played or this count is asked for.
int WaveOutDeviceCount();
// Whether a sound server (PulseAudio, or PipeWire in its place) can be reached: PULSE_SERVER names one,
// or its socket lies in the user's runtime folder or in the system's.
bool SoundServerReachable();
// Tests fix the device count; a negative count goes back to the system's answer.
void SetWaveOutDeviceCountForTests(int count);
