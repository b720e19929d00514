/*
 * Turns raw Qt pointer, key and focus events into the skin's signals and draws its controls. A
 * picture box or label hands each press and double press to its own ClickRule, which stores what
 * it needs, and the release then asks that rule whether to emit clicked; keys on a picture box
 * reach the same signal without the rule. Qt reports a double click as press, release, double
 * press, release, so the handlers rely on that order. The rule also leans on the program-wide
 * count of modal showings.
 */
#include "skin/SkinWidgets.h"

#include "skin/ProgramState.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QToolTip>

// Clears what an earlier double press left behind, and notes the count that a following double
// press is compared with.
void ClickRule::press() {
    secondOfDouble = false;
    modalsAtPress = ModalSessionsStarted();
}

void ClickRule::doublePress() {
    // If the count was 4 at the first press and is still 4, this press is the second half and its
    // release is dropped; if the first click opened a dialog, it is 5 and the release counts. The
    // comparison must come before the new count is stored, or it would always match.
    secondOfDouble = ModalSessionsStarted() == modalsAtPress;
    modalsAtPress = ModalSessionsStarted();
}

// The button is checked only here, as the presses record none. Qt sends the release to the pressed
// control even when the pointer has left it, so the rectangle test lets the user drag off to
// cancel.
bool ClickRule::isClick(const QWidget *control, const QMouseEvent *release) const {
    return !secondOfDouble && release->button() == Qt::LeftButton &&
           control->rect().contains(release->position().toPoint());
}

// Other reasons leave the flag alone instead of clearing it, so a window becoming active again
// finds the mark it had.
void FocusMark::focusIn(const QFocusEvent *event) {
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        keyboard = true;
}

// Another window taking the keys for a while (a dialog, a menu) leaves the mark for their return.
void FocusMark::focusOut(const QFocusEvent *event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyboard = false;
}

void FocusMark::paint(QPainter &painter, const QRect &rect) {
    QPen pen(Qt::white, 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence 3 against 2:
    // a 20-pixel side is drawn from 2 to 17, leaving two pixels free at both ends.
    painter.drawRect(rect.adjusted(2, 2, -3, -3));
    painter.drawRect(rect.adjusted(3, 3, -4, -4));
}

bool IsPressKey(const QKeyEvent *event) {
    const int key = event->key();
    // Enter on the number pad carries the keypad flag, which would otherwise fail the test for no
    // modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

PictureBox::PictureBox(QWidget *parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
}

void PictureBox::setBackColor(const QColor &color) {
    if (color == back)
        return;
    back = color;
    update();
    emit backColorChanged();
}

void PictureBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), back);
    if (mark.shown(this))
        FocusMark::paint(painter, rect());
}

void PictureBox::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    emit mouseMoved();
}

void PictureBox::enterEvent(QEnterEvent *) {
    emit mouseMoved();
}

void PictureBox::mousePressEvent(QMouseEvent *event) {
    event->accept();
    clicks.press();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    clicks.doublePress();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (clicks.isClick(this, event))
        emit clicked();
}

void PictureBox::keyPressEvent(QKeyEvent *event) {
    mark.keyPressed();
    update();
    if (!IsPressKey(event)) {
        // The base class ignores the key, so it travels on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    // A key held down runs the command once.
    event->accept();
    if (!event->isAutoRepeat())
        emit clicked();
}

void PictureBox::focusInEvent(QFocusEvent *event) {
    mark.focusIn(event);
    update();
    QWidget::focusInEvent(event);
}

void PictureBox::focusOutEvent(QFocusEvent *event) {
    mark.focusOut(event);
    update();
    QWidget::focusOutEvent(event);
}

SkinLabel::SkinLabel(QWidget *parent) : QLabel(parent) {
    setMouseTracking(true);
}

void SkinLabel::setPicture(const QPixmap *picture) {
    // Compares addresses, not pixels: a picture changed in place is not shown again by passing the
    // same pointer.
    if (picture == source)
        return;
    source = picture;
    setPixmap(picture ? *picture : QPixmap());
    emit pictureChanged();
}

void SkinLabel::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    emit mouseMoved();
}

void SkinLabel::enterEvent(QEnterEvent *) {
    emit mouseMoved();
}

void SkinLabel::mousePressEvent(QMouseEvent *event) {
    event->accept();
    clicks.press();
}

void SkinLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    clicks.doublePress();
}

void SkinLabel::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (clicks.isClick(this, event))
        emit clicked();
}

SkinShape::SkinShape(const QColor &color, QWidget *parent) : QWidget(parent), fill(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SkinShape::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), fill);
}

ElidingLabel::ElidingLabel(QWidget *parent) : QLabel(parent) {}

QString ElidingLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool ElidingLabel::event(QEvent *event) {
    // A text that fits falls through to QLabel's own tooltip handling.
    if (event->type() == QEvent::ToolTip && ShownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

QPixmap RenderSvg(const QString &resource, const QSize &size) {
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return QPixmap();
    QPixmap pixmap(size);
    // A new pixmap's content is undefined, so it is cleared before the painter opens on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
