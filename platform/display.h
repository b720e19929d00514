// Colour depth of the screen, standing in for the device-context capabilities BITSPIXEL and PLANES.
#pragma once

class QScreen;

// Bits per pixel of the screen (the primary screen when none is given); without any screen 24, so a
// session whose screen is not known yet is not refused as a low-colour display.
int DisplayBitsPerPixel(const QScreen *screen = nullptr);
// Colour planes of the screen: always one here, the depth carries all bits.
int DisplayPlanes(const QScreen *screen = nullptr);
// Number of colours the screen can show: planes x 2^bits.
double DisplayColours(const QScreen *screen = nullptr);

// Tests pretend a screen of the given depth; 0 returns to the real screen.
void SetDisplayBitsPerPixelForTests(int bits);
