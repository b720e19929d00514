// The look and motion the skinned dialogs share: black borderless windows laid over the main window's
// list, their controls in one content frame kept centred, and the OK and Cancel pictures that slide into
// view when the dialog first paints and out again before it closes. Every design position is in twips.
#pragma once

#include "skin/SkinWidgets.h"

#include <QDialog>
#include <QLabel>

class QFrame;

// Places the control at a design position in twips within its parent.
void PlaceTwips(QWidget *control, double left, double top, double width, double height);

// The text colour and black background of the dialogs' lists, boxes and check boxes.
void SetSkinColours(QWidget *control, const QColor &text, const QColor &background = Qt::black);

// A dialog's OK or Cancel picture: placed in twips within its parent, clicked like a button, with a tag
// (the OK picture's tag is the slide-in marker: "1" while the slide-in is still due). While it lies
// wholly in view it takes the keys with Tab, shows the focus mark, and Space or Enter clicks it.
class DialogImage : public QLabel {
    Q_OBJECT
public:
    enum Picture { OkPicture, CancelPicture };
    DialogImage(Picture picture, QWidget *parent);

    QString tag;

    double Left() const { return left; }
    double Top() const { return top; }
    void Move(double leftTwips, double topTwips);
    // Wholly inside its parent: slid in, not hidden beyond the frame's edge.
    bool InView() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    double left = 0;
    double top = 0;
    FocusMark mark;
};

// A dialog whose OK and Cancel pictures slide. The first paint while the marker is armed plays sound
// "15", clears the marker and starts SlideIn (just after the paint, so the slide's own repaints are not
// painted from inside a paint).
class SlidingDialog : public QDialog {
    Q_OBJECT
public:
    DialogImage *OK = nullptr;
    DialogImage *Cancel = nullptr;

    enum class Axis { Left, Top };
    enum class Pace {
        Yield,  // one event-loop yield per step: clicks and repaints are handled between two steps
        Repaint // the picture is redrawn at once and nothing else runs until the slide is over
    };

    // Moves the picture along one axis by step twips at a time while it stands short of the limit (a
    // negative step: while it is greater than the limit; a positive one: while it is less). Returns
    // false when the dialog was closed or destroyed during the slide: the caller must then return at
    // once without touching the dialog.
    bool Slide(DialogImage *image, Axis axis, double step, double limit, Pace pace);

    // Arms the slide-in marker, so the next paint slides the pictures in.
    void ArmSlideIn();
    bool SlideInArmed() const;

    // True once the dialog has been closed (hidden or done) until it is shown again.
    bool IsClosing() const { return closing; }

    // Ends the modal showing with the result; every slide still running stops at its next step.
    void CloseDialog(int result = QDialog::Accepted);

protected:
    SlidingDialog(QWidget *owner, Qt::WindowFlags flags);
    // The pictures' way into view on the first paint.
    virtual void SlideIn() = 0;
    // Escape, the window manager's close box and Alt+F4 run the dialog's own Cancel.
    virtual void CancelRequested() = 0;

    void paintEvent(QPaintEvent *event) override;
    // Paints of a child that is watched (the content frame) count as paints of the dialog.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    // Enter is OK while the OK picture is in view, and nothing otherwise; a push button that has the
    // keys takes its own Enter before the dialog sees it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void painted();
    void putPicturesLastInTabOrder();
    bool closing = false;
    bool slideInQueued = false;
};

// The add-files, extract and options dialogs: borderless, not in the task bar, laid over the main
// window's list, with frContainer (no border, black) centred on every resize.
class SkinDialog : public SlidingDialog {
    Q_OBJECT
public:
    QFrame *frContainer = nullptr;

    // Lays the dialog exactly over the list (its position and size through the twips conversion) and
    // arms the slide-in marker.
    void PlaceOverList(const QWidget *list);

protected:
    // The content frame's size in twips; the pictures are created inside it at their hidden places.
    SkinDialog(QWidget *owner, double frameWidth, double frameHeight, double okLeft, double okTop,
               double cancelLeft, double cancelTop);

    void resizeEvent(QResizeEvent *event) override;

private:
    void centreContainer();
};

// Centres the window on its screen: top = (screen height - window height) / 2, left likewise, the
// window's size taken with its frame when it has one.
void CenterForm(QWidget *window);

// The skin's hand pointer for links (its hot spot at the tip of the index finger).
QCursor LinkCursor();

// Registers the skin's pictures (":/assets/..."); the library is static, so its users call this before
// they load a picture. Calling it again does nothing.
void InitSkinPictures();
