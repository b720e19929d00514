/*
 * Computes the rectangles of the main window's controls as plain numbers, without touching a
 * widget. DesignLayout converts the design positions from twips, and LayoutPass then reworks the
 * same MainLayout in place for a window S wide and H high. The status band is placed before the
 * list and the title, which take their left edge and width from it. The band's scaling and the
 * column's shift both start from the values already in the layout.
 */
#include "mainwindow/frmKZipLayout.h"

#include <algorithm>
#include <cmath>

namespace {

double roundTo4(double value) {
    return std::round(value * 10000.0) / 10000.0;
}

// Design tops of the left column in twips, New to End.
constexpr double leftButtonTops[LeftButtonCount] = {3180, 3780, 4380, 5010, 5610, 6240};

// The order matters, as each line reads results of earlier ones. With tpp 15 and S = 800,
// Shape4.left is 800 - 93 - 8 = 699, Image2.left 674, Shape2.left 41 + 88 + 12 = 141 and
// Shape2.width 674 - 141 + 2 = 535.
void placeStatusBand(MainLayout &l, double S) {
    const RectD &end = l.pb[btnEnd];
    l.Shape2.left = end.left + end.width + 12;
    l.Shape2.top = l.Shape2.top * l.kVertical;
    l.Image2.top = l.Shape2.top - 15;
    l.Shape4.left = S - l.Shape4.width - 8;
    l.pbAdd.left = l.Shape4.left - 1;
    l.pbExtract.left = l.Shape4.left - 1;
    l.Image2.left = l.Shape4.left - 25;
    l.Shape2.width = l.Image2.left - l.Shape2.left + 2;
    l.lblStatus.top = l.Shape2.top + 1;
    l.lblStatus.left = l.Shape2.left + 3;
    l.lblStatus.width = l.Shape2.width;
    l.Shape4.height = l.Image2.top - l.Shape4.top - 6;
}

// The column moves down by the extra height and is re-spaced with the gap between New and Open.
void placeLeftColumn(MainLayout &l, double H) {
    const double d = std::round(H - 480);
    // Read before New moves, or the shift would distort the gap. With tpp 15 it is 252 - 212 - 30
    // = 10; at H = 600 New moves to 332, Open to 372 and the next button to 412.
    const double gap = l.pb[btnOpen].top - l.pb[btnNew].top - l.pb[btnNew].height;
    l.pb[btnNew].top += d;
    for (int i = btnOpen; i < LeftButtonCount; ++i)
        l.pb[i].top = roundTo4(l.pb[i - 1].top + l.pb[i - 1].height + gap);
    for (int i = 0; i < LeftButtonCount; ++i)
        l.im[i].top = l.pb[i].top;
}

} // namespace

RectD TwipsRect(double left, double top, double width, double height, double tpp) {
    return {left / tpp, top / tpp, width / tpp, height / tpp};
}

MainLayout DesignLayout(double tpp) {
    MainLayout l;
    l.Image1 = TwipsRect(45, 45, 3075, 645, tpp);
    l.Shape1 = TwipsRect(3120, 60, 6375, 630, tpp);
    l.lblFilename = TwipsRect(2010, 870, 5655, 525, tpp);
    l.lvZip = TwipsRect(2025, 1500, 5640, 5190, tpp);
    l.Shape4 = TwipsRect(8010, 900, 1395, 5760, tpp);
    l.pbAdd = TwipsRect(7995, 900, 1410, 405, tpp);
    l.pbExtract = TwipsRect(7995, 1290, 1410, 405, tpp);
    l.Shape2 = TwipsRect(2010, 6870, 5820, 240, tpp);
    l.lblStatus = TwipsRect(2055, 6885, 2520, 210, tpp);
    l.Image2 = TwipsRect(7635, 6645, 1755, 450, tpp);
    for (int i = 0; i < LeftButtonCount; ++i) {
        l.pb[i] = TwipsRect(615, leftButtonTops[i], 1320, 450, tpp);
        l.im[i] = TwipsRect(105, leftButtonTops[i], 450, 450, tpp);
    }
    return l;
}

bool LayoutPass(MainLayout &l, double S, double H) {
    // Only the width is compared: the same S with another H changes nothing and returns false.
    if (S == l.tag)
        return false;
    l.k = roundTo4(S / 640);
    // The smaller ratio wins: 1280 by 720 gives min(2, 1.5) = 1.5. It must be set before
    // placeStatusBand, which reads it.
    l.kVertical = roundTo4(std::min(S / 640, H / 480));
    l.tag = S;
    l.Shape1.width = S - l.Shape1.left - 7;
    placeStatusBand(l, S);
    placeLeftColumn(l, H);
    l.lvZip.width = l.Shape2.width;
    // Ends the list level with the bottom of Shape4, whose height placeStatusBand has just set.
    l.lvZip.height = l.Shape4.top + l.Shape4.height - l.lvZip.top;
    l.lvZip.left = l.Shape2.left + 2;
    l.lblFilename.width = l.lvZip.width;
    l.lblFilename.left = l.lvZip.left;
    return true;
}
