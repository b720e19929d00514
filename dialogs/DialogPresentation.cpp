/*
 * Runs the motion and the closing rules of the skinned dialogs, along with the placing and colour
 * helpers they share. PlaceOverList arms a marker kept in the OK picture's tag; the next paint, of
 * the dialog or of its watched frame, clears it and queues the subclass's SlideIn for a later turn
 * of the event loop. Slide then moves a picture step by step. The closing flag ties this together:
 * showEvent clears it, CloseDialog and hideEvent set it, and yielding slides, queued slide-ins and
 * cancel requests check it before they go on.
 */
#include "dialogs/DialogPresentation.h"

#include "skin/SkinWidgets.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

void PlaceTwips(QWidget *control, double left, double top, double width, double height) {
    control->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                         TwipsToPixels(height));
}

void SetSkinColours(QWidget *control, const QColor &text, const QColor &background) {
    QPalette pal = control->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, text);
    control->setPalette(pal);
    // Without this a widget that does not paint its own background would let its parent show
    // through.
    control->setAutoFillBackground(true);
}

// --- DialogImage -------------------------------------------------------------------------------------

namespace {
struct PictureDesign {
    const char *resource;
    double width, height; // twips
};
// Indexed by DialogImage::Picture, so the order here must be that of the enum: OkPicture, then
// CancelPicture.
const PictureDesign pictures[] = {{":/assets/ok.svg", 1845, 495}, {":/assets/cancel.svg", 1875, 510}};
} // namespace

DialogImage::DialogImage(Picture picture, QWidget *parent) : QLabel(parent) {
    const PictureDesign &design = pictures[picture];
    setObjectName(picture == OkPicture ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    const QSize size(TwipsToPixels(design.width), TwipsToPixels(design.height));
    setPixmap(RenderSvg(QString::fromLatin1(design.resource), size));
    resize(size);
    setCursor(Qt::PointingHandCursor);
    // Not a Tab stop until Move has placed the picture and found it in view.
    setFocusPolicy(Qt::NoFocus);
}

// A picture out of view is no stop for Tab: the keys would go where nobody sees them.
void DialogImage::Move(double leftTwips, double topTwips) {
    // The position is kept in twips as a double and the pixels are worked out from it afresh, so
    // rounding to whole pixels does not add up over the many steps of a slide.
    left = leftTwips;
    top = topTwips;
    move(TwipsToPixels(left), TwipsToPixels(top));
    setFocusPolicy(InView() ? Qt::TabFocus : Qt::NoFocus);
}

bool DialogImage::InView() const {
    // Both rectangles are in the parent's coordinates. A picture cut off by even one pixel is not
    // in view, nor is one without a parent.
    return parentWidget() && parentWidget()->rect().contains(geometry());
}

void DialogImage::mousePressEvent(QMouseEvent *event) {
    // Accepted so that the press does not go on to the parent widget.
    event->accept();
}

void DialogImage::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    // Releasing the button outside the picture calls the click off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void DialogImage::paintEvent(QPaintEvent *event) {
    QLabel::paintEvent(event);
    if (!mark.shown(this))
        return;
    QPainter painter(this);
    FocusMark::paint(painter, rect());
}

void DialogImage::keyPressEvent(QKeyEvent *event) {
    mark.keyPressed();
    update();
    if (!IsPressKey(event)) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    // Repeats of a held key are swallowed, so holding Space or Enter clicks once.
    if (!event->isAutoRepeat())
        emit clicked();
}

void DialogImage::focusInEvent(QFocusEvent *event) {
    mark.focusIn(event);
    update();
    QLabel::focusInEvent(event);
}

void DialogImage::focusOutEvent(QFocusEvent *event) {
    mark.focusOut(event);
    update();
    QLabel::focusOutEvent(event);
}

// --- SlidingDialog -----------------------------------------------------------------------------------

SlidingDialog::SlidingDialog(QWidget *owner, Qt::WindowFlags flags) : QDialog(owner, flags) {
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

// The limit is tested before each step, so the last step may overshoot it: from 220 with step -50
// and limit 100 the picture goes to 170, 120 and 70, then stops. The step must not be zero, or a
// picture short of its limit would never get there.
bool SlidingDialog::Slide(DialogImage *image, Axis axis, double step, double limit, Pace pace) {
    QPointer<SlidingDialog> alive(this);
    auto position = [&] { return axis == Axis::Left ? image->Left() : image->Top(); };
    auto shortOfLimit = [&] { return step < 0 ? position() > limit : position() < limit; };
    while (shortOfLimit()) {
        if (axis == Axis::Left)
            image->Move(image->Left() + step, image->Top());
        else
            image->Move(image->Left(), image->Top() + step);
        if (pace == Pace::Repaint) {
            image->repaint();
            continue;
        }
        // Handlers run from here may close the dialog or even delete it. The guarded pointer is
        // therefore tested before the closing member is read, and neither the dialog nor the image
        // is touched after a false return.
        QCoreApplication::processEvents();
        if (!alive || alive->closing)
            return false;
    }
    return true;
}

void SlidingDialog::ArmSlideIn() {
    // OK must already exist when the marker is armed.
    OK->tag = QStringLiteral("1");
}

bool SlidingDialog::SlideInArmed() const {
    return OK && OK->tag == QLatin1String("1");
}

void SlidingDialog::CloseDialog(int result) {
    // Raised before done(), so that a close or reject reached from there does not run
    // CancelRequested again.
    closing = true;
    done(result);
}

void SlidingDialog::paintEvent(QPaintEvent *event) {
    QDialog::paintEvent(event);
    painted();
}

bool SlidingDialog::eventFilter(QObject *watched, QEvent *event) {
    const bool handled = QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::Paint)
        painted();
    // The filter only watches: the base class's answer is passed on, so the frame still gets its
    // paint event.
    return handled;
}

// A frame that covers the whole dialog is painted in its place, so either paint counts as the first.
void SlidingDialog::painted() {
    if (!SlideInArmed())
        return;
    PlayEventSound(QStringLiteral("15"));
    // Cleared at once, so the paints that follow, the slide's own among them, return at the test
    // above.
    OK->tag.clear();
    // Arming again while a slide-in is still waiting does not queue a second one.
    if (slideInQueued)
        return;
    slideInQueued = true;
    // With this as the timer's context, the call is dropped if the dialog is destroyed first; a
    // dialog closed in the meantime is caught by the closing test.
    QTimer::singleShot(0, this, [this] {
        slideInQueued = false;
        if (!closing)
            SlideIn();
    });
}

void SlidingDialog::showEvent(QShowEvent *event) {
    closing = false;
    putPicturesLastInTabOrder();
    QDialog::showEvent(event);
}

// The pictures are made before the dialog's own controls; Tab reaches them after all of those.
void SlidingDialog::putPicturesLastInTabOrder() {
    // The focus chain is a ring, so the widget before the dialog is the last one Tab reaches. If
    // that is Cancel, the order is already right.
    if (!OK || !Cancel || previousInFocusChain() == Cancel)
        return;
    QWidget::setTabOrder(previousInFocusChain(), OK);
    QWidget::setTabOrder(OK, Cancel);
}

void SlidingDialog::hideEvent(QHideEvent *event) {
    // Covers a dialog hidden without CloseDialog: a slide that yields stops then too.
    closing = true;
    QDialog::hideEvent(event);
}

void SlidingDialog::closeEvent(QCloseEvent *event) {
    // The window never closes by itself; CancelRequested decides how the dialog ends.
    event->ignore();
    if (!closing)
        CancelRequested();
}

void SlidingDialog::reject() {
    if (!closing)
        CancelRequested();
}

void SlidingDialog::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, which is masked out here; Enter with Shift, Ctrl
    // or Alt is left to QDialog.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Not QDialog's default button: that would be whichever push button came first ("Make Dir").
    event->accept();
    if (OK && OK->isVisible() && OK->InView() && !closing)
        emit OK->clicked();
}

// --- SkinDialog --------------------------------------------------------------------------------------

SkinDialog::SkinDialog(QWidget *owner, double frameWidth, double frameHeight, double okLeft, double okTop,
                       double cancelLeft, double cancelTop)
    : SlidingDialog(owner, Qt::Tool | Qt::FramelessWindowHint) {
    frContainer = new QFrame(this);
    frContainer->setObjectName(QStringLiteral("frContainer"));
    frContainer->setFrameShape(QFrame::NoFrame);
    frContainer->setAutoFillBackground(true);
    PlaceTwips(frContainer, 0, 0, frameWidth, frameHeight);
    frContainer->installEventFilter(this);
    // The pictures are children of the frame, not of the dialog, so InView measures them against
    // the frame's edges.
    OK = new DialogImage(DialogImage::OkPicture, frContainer);
    OK->Move(okLeft, okTop);
    Cancel = new DialogImage(DialogImage::CancelPicture, frContainer);
    Cancel->Move(cancelLeft, cancelTop);
    resize(frContainer->size());
}

void SkinDialog::PlaceOverList(const QWidget *list) {
    const double tpp = TwipsPerPixel();
    // The dialog is a window of its own, so it needs the list's place on the screen rather than
    // within its parent.
    const QPoint at = list->mapToGlobal(QPoint(0, 0));
    // Twips, as the design keeps them, turned back into the screen's pixels.
    const double top = at.y() * tpp, left = at.x() * tpp;
    const double width = list->width() * tpp, height = list->height() * tpp;
    setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
    ArmSlideIn();
}

void SkinDialog::resizeEvent(QResizeEvent *event) {
    SlidingDialog::resizeEvent(event);
    centreContainer();
}

// Not clamped: a dialog smaller than its frame cuts the frame off at its edges.
void SkinDialog::centreContainer() {
    // A dialog 400 pixels wide with a frame of 500 puts the frame at 200 - 250 = -50, losing 50
    // pixels on each side.
    frContainer->move(width() / 2 - frContainer->width() / 2, height() / 2 - frContainer->height() / 2);
}

// --- Free helpers ------------------------------------------------------------------------------------

void CenterForm(QWidget *window) {
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize size = window->frameGeometry().size();
    // The screen's own origin is added for desktops with several screens: on one that starts at
    // 1920 and is 1280 wide, a window of 400 goes to 1920 + 440 = 2360.
    window->move(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2);
}

QCursor LinkCursor() {
    InitSkinPictures();
    const QPixmap hand = RenderSvg(QStringLiteral(":/assets/link-cursor.svg"), QSize(32, 32));
    // The system's hand stands in when the picture cannot be rendered. The hot spot is in pixels
    // of the 32 by 32 picture.
    return hand.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(hand, 8, 2);
}

// Outside any namespace, as resource registration requires.
void InitSkinPictures() {
    Q_INIT_RESOURCE(assets);
}
