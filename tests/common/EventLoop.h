// Waiting on the event loop without a fixed sleep.
#pragma once

#include <QTest>
#include <QTimer>

namespace kztest {

// Runs what is queued on the event loop so far (posted events, calls queued for later, such as a
// slide-in a paint queued or keys still waiting), by waiting for a call queued behind them.
inline void runQueued() {
    bool reached = false;
    QTimer::singleShot(0, [&] { reached = true; });
    QTRY_VERIFY(reached);
}

} // namespace kztest
