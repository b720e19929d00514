#include "platform/display.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {
int injectedBits = 0;

const QScreen *screenOrPrimary(const QScreen *screen) {
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

int DisplayBitsPerPixel(const QScreen *screen) {
    if (injectedBits > 0)
        return injectedBits;
    const QScreen *s = screenOrPrimary(screen);
    return s ? s->depth() : 24;
}

int DisplayPlanes(const QScreen *) {
    return 1;
}

double DisplayColours(const QScreen *screen) {
    return DisplayPlanes(screen) * std::pow(2.0, DisplayBitsPerPixel(screen));
}

void SetDisplayBitsPerPixelForTests(int bits) {
    injectedBits = bits > 0 ? bits : 0;
}
