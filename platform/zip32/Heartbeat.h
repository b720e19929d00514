// Keeps a caller's window alive during long work: the work calls beat() often, and the signal goes out
// at a steady pace, at most every few tens of milliseconds.
#ifndef KAZMO_HEARTBEAT_H
#define KAZMO_HEARTBEAT_H

#include <chrono>
#include <functional>
#include <utility>

namespace zip32 {

class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;

    explicit Heartbeat(std::function<void()> signal, Clock::duration every = std::chrono::milliseconds(30))
        : signal_(std::move(signal)), every_(every), last_(Clock::now()) {}

    void beat() {
        const auto now = Clock::now();
        if (now - last_ < every_)
            return;
        if (signal_)
            signal_();
        // Counted from when the caller is done, so a slow caller still gets work done between signals.
        last_ = Clock::now();
    }

private:
    std::function<void()> signal_;
    Clock::duration every_;
    Clock::time_point last_;
};

} // namespace zip32

#endif
