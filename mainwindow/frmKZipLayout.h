// The main window's geometry: the design positions and the layout pass that fits them to the screen.
#pragma once

// A position in pixels; fractions are kept (572.5) and rounded only when a widget is placed.
struct RectD {
    double left = 0, top = 0, width = 0, height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// Indices of the left command column, top to bottom.
enum LeftButton { btnNew, btnOpen, btnOptions, btnAbout, btnMinimize, btnEnd, LeftButtonCount };

struct MainLayout {
    RectD Image1, Shape1, lblFilename, lvZip, Shape4, pbAdd, pbExtract, Shape2, lblStatus, Image2;
    RectD pb[LeftButtonCount]; // pbNew .. pbEnd
    RectD im[LeftButtonCount]; // their side images
    double tag = 0;            // the inner width the layout was last made for; 0 before the first pass
    double k = 0;              // S / 640
    double kVertical = 0;      // the factor the status band's top was scaled by
};

// A design rectangle in twips as pixels at the given twips per pixel (15 at 96 dots per inch); every
// design position of the window goes through it.
RectD TwipsRect(double left, double top, double width, double height, double twipsPerPixel);

// The design positions, converted from twips.
MainLayout DesignLayout(double twipsPerPixel);

// One layout pass for the inner size S x H in pixels, starting from the positions in layout. Returns
// false (and changes nothing) when the layout for this width is already made.
//
// The status band is scaled by min(S/640, H/480) rather than by S/640 alone: both are the same on a 4:3
// screen, but on a wider one the width factor would put the band below the bottom edge and run the list
// past the visible area.
bool LayoutPass(MainLayout &layout, double S, double H);
