/*
 * Converts between twips and pixels using the primary screen's vertical logical resolution, asked
 * anew on each call.
 */
#include "support/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

double TwipsPerPixel() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // The fallback to 96 keeps the divisor above zero.
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

int TwipsToPixels(double twips) {
    return int(std::lround(twips / TwipsPerPixel()));
}

double PixelsToTwips(double pixels) {
    return pixels * TwipsPerPixel();
}
