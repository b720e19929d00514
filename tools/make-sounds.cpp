// Writes the program's event sounds snd02.wav ... snd15.wav into the folder given as the one argument:
// short, quiet tones synthesised here (16-bit mono PCM at 22050 Hz), each kept under half a second and
// each with a shape of its own, so the events can be told apart by ear.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPeak = 0.18; // about -15 dB below full scale: audible, never loud
constexpr double kPi = 3.14159265358979323846;

// One tone of a sound: a frequency gliding from `from` to `to` Hz, starting at `start` seconds.
struct Tone {
    double start, length, from, to;
    double level = 1.0; // relative to kPeak
};

struct Sound {
    const char *number;
    std::vector<Tone> tones;
};

// A soft attack and an exponential fade, so no tone clicks at its ends.
double envelope(double t, double length) {
    const double attack = std::min(0.005, length / 4);
    const double rise = t < attack ? t / attack : 1.0;
    const double fade = std::exp(-4.0 * t / length);
    const double tail = std::min(1.0, (length - t) / 0.004);
    return rise * fade * std::max(0.0, tail);
}

std::vector<double> render(const Sound &sound) {
    double end = 0;
    for (const Tone &tone : sound.tones)
        end = std::max(end, tone.start + tone.length);
    std::vector<double> samples(size_t(end * kRate) + 1, 0.0);
    for (const Tone &tone : sound.tones) {
        double phase = 0;
        const size_t first = size_t(tone.start * kRate);
        const size_t count = size_t(tone.length * kRate);
        for (size_t i = 0; i < count && first + i < samples.size(); ++i) {
            const double t = double(i) / kRate;
            const double frequency = tone.from + (tone.to - tone.from) * t / tone.length;
            phase += 2 * kPi * frequency / kRate;
            // A little of the octave above makes the tone round rather than a bare sine.
            const double wave = std::sin(phase) + 0.25 * std::sin(2 * phase);
            samples[first + i] += kPeak * tone.level * envelope(t, tone.length) * wave / 1.25;
        }
    }
    return samples;
}

void put16(std::ofstream &out, uint16_t v) {
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    out.write(bytes, 2);
}

void put32(std::ofstream &out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

bool writeWave(const std::string &path, const std::vector<double> &samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);        // format chunk size
    put16(out, 1);         // PCM
    put16(out, 1);         // mono
    put32(out, kRate);     // samples per second
    put32(out, kRate * 2); // bytes per second
    put16(out, 2);         // bytes per sample frame
    put16(out, 16);        // bits per sample
    out.write("data", 4);
    put32(out, dataBytes);
    for (double s : samples)
        put16(out, uint16_t(int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767))));
    return bool(out);
}

// The events behind the numbers: 02 a drive error, 03 a question opens, 04 a dialog or question is
// done, 10 and 11 a click, 13 an archive job starts, 14 it has finished, 15 a window or dialog appears.
const std::vector<Sound> kSounds = {
    {"02", {{0.00, 0.13, 240, 230}, {0.17, 0.15, 200, 190}}},
    {"03", {{0.00, 0.09, 660, 660}, {0.09, 0.13, 880, 880}}},
    {"04", {{0.00, 0.08, 880, 880, 0.8}, {0.08, 0.14, 587, 587, 0.8}}},
    {"10", {{0.00, 0.045, 1250, 1100, 0.7}}},
    {"11", {{0.00, 0.05, 940, 820, 0.7}}},
    {"13", {{0.00, 0.20, 420, 840, 0.8}}},
    {"14", {{0.00, 0.28, 784, 784}, {0.10, 0.30, 1047, 1047, 0.8}}},
    {"15", {{0.00, 0.16, 523, 523, 0.7}, {0.08, 0.16, 659, 659, 0.7}, {0.16, 0.22, 784, 784, 0.7}}},
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sounds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const Sound &sound : kSounds) {
        const std::string path = folder + "/snd" + sound.number + ".wav";
        if (!writeWave(path, render(sound))) {
            std::fprintf(stderr, "make-sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
