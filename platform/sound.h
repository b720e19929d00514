// Sound output: one sound at a time, played asynchronously; tests put a recording sink in its place.
#pragma once

#include <QString>
#include <memory>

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

// The number of audio output devices, as the current AudioOutputs counts them.
int WaveOutDeviceCount();

// What counts the audio output devices: the system unless another counter is put in place.
class AudioOutputs {
public:
    virtual ~AudioOutputs() = default;
    virtual int count() const = 0;
};
// The system's outputs, asked once per run; 0 without a sound server to reach. Nothing here touches
// the audio system before a sound is played or the count is asked for.
class SystemAudioOutputs : public AudioOutputs {
public:
    int count() const override;
};
// Puts a counter in place of the system's; nullptr goes back to SystemAudioOutputs.
void SetAudioOutputs(std::unique_ptr<AudioOutputs> outputs);
// Whether a sound server (PulseAudio, or PipeWire in its place) can be reached: PULSE_SERVER names one,
// or its socket lies in the user's runtime folder or in the system's.
bool SoundServerReachable();
