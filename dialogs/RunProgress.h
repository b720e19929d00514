// What a dialog's run shows while it works through its entries: the status list and the percentage
// label. During a run both are painted only every few tens of milliseconds (a run of thousands of
// entries would otherwise spend its time painting), and the percentage text changes only when the
// whole number does.
#pragma once

#include <QElapsedTimer>

class QLabel;
class QWidget;

class RunProgress {
public:
    void Attach(QWidget *statusList, QLabel *percentage);
    // Quiet: painted by Show alone, at its pace; otherwise as usual.
    void PaintQuietly(bool quiet);
    // Redraws the list (and the percentage) now, or during a quiet run only when the last redraw is
    // long enough ago.
    void Show(bool now);
    // "N% complete." for done of total, the division done first.
    void ShowPercentage(int done, int total);
    // A new run: the next percentage is shown whatever it is.
    void ResetPercentage() { shownPercentage = -1; }

private:
    QWidget *list = nullptr;
    QLabel *label = nullptr;
    bool quietPainting = false;
    QElapsedTimer lastPaint;
    int shownPercentage = -1;
};
