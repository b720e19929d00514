// Twips (1/1440 inch), the unit of design positions, and the screen's pixels.
#pragma once

// Twips per pixel of the primary screen: 1440 / logical dots per inch (15 at 96 dpi).
double TwipsPerPixel();

// A length in twips as whole pixels, rounded.
int TwipsToPixels(double twips);

// A length in pixels as twips.
double PixelsToTwips(double pixels);
