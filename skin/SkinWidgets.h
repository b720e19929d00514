// The skin's building blocks: coloured picture-box buttons, labels and images that report the pointer,
// and filled bands.
#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;

// The click rule of the skin's controls: a press and a release of the left button on the control. The
// second press of a double click runs nothing, unless a dialog or message box was shown since the first
// (then the user answered it and clicked again, which is a click of its own).
class ClickRule {
public:
    void press();
    void doublePress();
    bool isClick(const QWidget *control, const QMouseEvent *release) const;

private:
    bool secondOfDouble = false;
    int modalsAtPress = 0;
};

// The focus mark of the skin's controls that take the keys: drawn only once the keyboard is in use (the
// focus came with Tab, or a key was pressed on the control), so a window that merely got the focus on
// its first control looks as before; a dialog shown and closed again keeps the mark where it was.
class FocusMark {
public:
    void focusIn(const QFocusEvent *event);
    void focusOut(const QFocusEvent *event);
    void keyPressed() { keyboard = true; }
    bool shown(const QWidget *control) const { return keyboard && control->hasFocus(); }
    // A dotted white frame, two pixels wide, just inside the control's edge: white is the skin's title
    // colour and stands out on every button colour and on the dialogs' black.
    static void paint(QPainter &painter, const QRect &rect);

private:
    bool keyboard = false;
};

// Space, Enter and Return on a control that has the keys: a click.
bool IsPressKey(const QKeyEvent *event);

// A borderless picture box painted in its back colour; reports pointer moves and clicks. A double click
// is one click: its second press and release run nothing. It takes the keys with Tab (not with a click,
// so a click looks as it always did); Space or Enter is then a click.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    QColor backColor() const { return back; }
    // Repaints only when the colour differs, so pointer movement within a button costs nothing.
    void setBackColor(const QColor &color);

signals:
    void mouseMoved();
    void clicked();
    void backColorChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QColor back;
    ClickRule clicks;
    FocusMark mark;
};

// A label or image: takes every pointer move over it (none reaches the control below, as with the
// captions that do not react) and reports moves and clicks to whoever listens, a double click as one.
class SkinLabel : public QLabel {
    Q_OBJECT
public:
    explicit SkinLabel(QWidget *parent = nullptr);

    // Shows one of the window's source pictures; the picture is known by its source, so a side image
    // can be asked which picture it shows even when the pictures could not be drawn.
    void setPicture(const QPixmap *source);
    const QPixmap *picture() const { return source; }

signals:
    void mouseMoved();
    void clicked();
    void pictureChanged();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const QPixmap *source = nullptr;
    ClickRule clicks;
};

// A filled rectangle without border; the pointer passes through it to the window's background.
class SkinShape : public QWidget {
    Q_OBJECT
public:
    SkinShape(const QColor &fill, QWidget *parent = nullptr);
    QColor fillColor() const { return fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill;
};

// A one-line label that ends its text in an ellipsis when the text is wider than the label; text()
// keeps the whole text, and the pointer resting on a cut text shows it whole in a tooltip.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget *parent = nullptr);
    // The text as drawn.
    QString ShownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A picture drawn from an SVG resource at the given pixel size; a null pixmap when it cannot be read.
QPixmap RenderSvg(const QString &resource, const QSize &size);
