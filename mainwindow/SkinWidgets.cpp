#include "mainwindow/SkinWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

namespace {
// A click is a press and a release of the left button on the same control.
bool isClickRelease(const QWidget *w, const QMouseEvent *event) {
    return event->button() == Qt::LeftButton && w->rect().contains(event->position().toPoint());
}
} // namespace

PictureBox::PictureBox(QWidget *parent) : QWidget(parent) {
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
    pressWasDoubleClick = false;
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    pressWasDoubleClick = true;
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (isClickRelease(this, event) && !pressWasDoubleClick)
        emit clicked();
}

SkinLabel::SkinLabel(QWidget *parent) : QLabel(parent) {
    setMouseTracking(true);
}

void SkinLabel::setPicture(const QPixmap *picture) {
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
    pressWasDoubleClick = false;
}

void SkinLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    pressWasDoubleClick = true;
}

void SkinLabel::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (isClickRelease(this, event) && !pressWasDoubleClick)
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
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
