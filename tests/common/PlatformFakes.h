// Platform sources with answers fixed by a test, put in place of the system's through the platform's
// own Set...Source functions; each Use... call replaces the one before.
#pragma once

#include "platform/display.h"
#include "platform/drives.h"
#include "platform/sound.h"

#include <functional>
#include <utility>

namespace kztest {

class FixedVolumes : public drives::VolumeSource {
public:
    explicit FixedVolumes(QList<drives::Volume> volumes) : volumes_(std::move(volumes)) {}
    QList<drives::Volume> volumes() const override { return volumes_; }

private:
    QList<drives::Volume> volumes_;
};

using FolderReader = std::function<int(const QString &path, drives::FolderContents &contents)>;

class FolderReaderSource : public drives::FolderSource {
public:
    explicit FolderReaderSource(FolderReader reader) : reader_(std::move(reader)) {}
    int read(const QString &path, drives::FolderContents &contents) const override {
        return reader_(path, contents);
    }

private:
    FolderReader reader_;
};

class FixedAudioOutputs : public AudioOutputs {
public:
    explicit FixedAudioOutputs(int count) : count_(count) {}
    int count() const override { return count_; }

private:
    int count_;
};

class FixedScreenDepth : public ScreenDepth {
public:
    explicit FixedScreenDepth(int bits) : bits_(bits) {}
    int bitsPerPixel(const QScreen *) const override { return bits_; }

private:
    int bits_;
};

inline void UseVolumes(QList<drives::Volume> volumes) {
    drives::SetVolumeSource(std::make_unique<FixedVolumes>(std::move(volumes)));
}

// The reader answers every folder read; it may hand paths on to drives::ReadFolderFromDisk.
inline void UseFolderReader(FolderReader reader) {
    drives::SetFolderSource(std::make_unique<FolderReaderSource>(std::move(reader)));
}

inline void UseAudioOutputs(int count) {
    SetAudioOutputs(std::make_unique<FixedAudioOutputs>(count));
}

inline void UseScreenDepth(int bits) {
    SetScreenDepth(std::make_unique<FixedScreenDepth>(bits));
}

} // namespace kztest
