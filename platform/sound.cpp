#include "platform/sound.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <memory>

#include <sys/stat.h>

namespace {

// Plays through one QSoundEffect, made on first use so a machine without audio starts normally. Without
// an output device nothing is played: the audio system would only repeat its failed connect on every
// sound.
class DeviceSink : public SoundSink {
public:
    void play(const QString &path) override {
        if (WaveOutDeviceCount() < 1)
            return;
        if (!effect_)
            effect_ = std::make_unique<QSoundEffect>();
        effect_->stop();
        effect_->setSource(QUrl::fromLocalFile(path));
        effect_->play();
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
};

SoundSink *currentSink = nullptr;

// Qt Multimedia reaches the outputs through the sound server; where none listens it would only report
// its failed connect on standard error (or start a server that outlives the program).
int askedDeviceCount() {
    if (!SoundServerReachable())
        return 0;
    return int(QMediaDevices::audioOutputs().size());
}

std::unique_ptr<AudioOutputs> &audioOutputs() {
    static std::unique_ptr<AudioOutputs> outputs = std::make_unique<SystemAudioOutputs>();
    return outputs;
}

SoundSink &deviceSink() {
    // Left alive to the end of the process: QSoundEffect must not outlive the application object's
    // audio back end in a static destructor.
    static auto *sink = new DeviceSink;
    return *sink;
}

} // namespace

void SetSoundSink(SoundSink *sink) {
    currentSink = sink;
}

void PlaySound(const QString &path) {
    if (currentSink)
        currentSink->play(path);
    else
        deviceSink().play(path);
}

int WaveOutDeviceCount() {
    return audioOutputs()->count();
}

void SetAudioOutputs(std::unique_ptr<AudioOutputs> outputs) {
    audioOutputs() = outputs ? std::move(outputs) : std::make_unique<SystemAudioOutputs>();
}

int SystemAudioOutputs::count() const {
    // Asked once per run: each question may cost the audio system a connect, and a failed one a warning.
    static const int count = askedDeviceCount();
    return count;
}

bool SoundServerReachable() {
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QStringList sockets;
    if (!qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH"))
        sockets << qEnvironmentVariable("PULSE_RUNTIME_PATH") + QStringLiteral("/native");
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        sockets << qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    sockets << QStringLiteral("/run/pulse/native") << QStringLiteral("/var/run/pulse/native");
    for (const QString &path : sockets) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
    }
    return false;
}
