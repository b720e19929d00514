/*
 * Provides the mouse-aware widgets, plain shapes and SVG rendering that a skinned window is drawn
 * with. PictureBox and SkinLabel pass their presses and releases through a ClickRule, which
 * decides whether a release becomes clicked(). They report pointer movement as a signal and
 * announce a change of colour or picture only when the value differs.
 */
#include "mainwindow/SkinWidgets.h"

#include "mainwindow/ProgramState.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QToolTip>

void ClickRule::press() {
    secondOfDouble = false;
    modalsAtPress = ModalSessionsStarted();
}

// A double click normally yields one click, as its second release is ignored. If the first click
// started a modal session, the count has moved on, say from 3 to 4, and the second press counts as
// a click of its own.
void ClickRule::doublePress() {
    secondOfDouble = ModalSessionsStarted() == modalsAtPress;
    modalsAtPress = ModalSessionsStarted();
}

bool ClickRule::isClick(const QWidget *control, const QMouseEvent *release) const {
    return !secondOfDouble && release->button() == Qt::LeftButton &&
           control->rect().contains(release->position().toPoint());
}

PictureBox::PictureBox(QWidget *parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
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

SkinLabel::SkinLabel(QWidget *parent) : QLabel(parent) {
    setMouseTracking(true);
}

void SkinLabel::setPicture(const QPixmap *picture) {
    // Pictures are compared by address, so new content in the same pixmap object is not noticed.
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
    // Mouse events pass through to whatever lies beneath the shape.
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
    // The tooltip gives the full text only when the label shows it cut; otherwise QLabel handles
    // the event as usual.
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
    // A new pixmap's content is undefined, so it is cleared before the drawing, which may leave
    // parts uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
