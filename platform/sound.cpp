#include "platform/sound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <memory>

namespace {

// Plays through one QSoundEffect, made on first use so a machine without audio starts normally.
class DeviceSink : public SoundSink {
public:
    void play(const QString &path) override {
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
int fixedDeviceCount = -1;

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
    if (fixedDeviceCount >= 0)
        return fixedDeviceCount;
    return int(QMediaDevices::audioOutputs().size());
}

void SetWaveOutDeviceCountForTests(int count) {
    fixedDeviceCount = count;
}
