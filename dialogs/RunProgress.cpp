/*
 * Paces the repainting of a status list and percentage label during a long loop: quiet painting
 * turns their updates off, and Show then paints both at most once per 40 ms unless told to paint
 * now.
 */
#include "dialogs/RunProgress.h"

#include <QLabel>
#include <QWidget>
#include <cstdint>

namespace {
constexpr int kPaintInterval = 40; // ms
}

void RunProgress::Attach(QWidget *statusList, QLabel *percentage) {
    list = statusList;
    label = percentage;
}

void RunProgress::PaintQuietly(bool quiet) {
    quietPainting = quiet;
    // Turned back on, both are painted again with the next round of the event loop.
    list->setUpdatesEnabled(!quiet);
    label->setUpdatesEnabled(!quiet);
    lastPaint.start();
}

void RunProgress::Show(bool now) {
    if (!quietPainting) {
        list->repaint();
        return;
    }
    if (!now && lastPaint.elapsed() < kPaintInterval)
        return;
    // repaint does nothing while updates are disabled, so each widget is enabled just for its own
    // repaint.
    for (QWidget *shown : {list, static_cast<QWidget *>(label)}) {
        shown->setUpdatesEnabled(true);
        shown->repaint();
        shown->setUpdatesEnabled(false);
    }
    lastPaint.restart();
}

void RunProgress::ShowPercentage(int done, int total) {
    const double share = double(done) / double(total) * 100;
    // The cast cuts the fraction off: 2 of 3 gives 66.67 and shows 66.
    const int percentage = int(int64_t(share));
    if (percentage == shownPercentage)
        return;
    shownPercentage = percentage;
    label->setText(QString::number(percentage) + QStringLiteral("% complete."));
}
