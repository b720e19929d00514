// The shared presentation of the skinned dialogs: placement over the list, the centred content frame,
// the slide-in marker with its sound, the slides with their steps and yields, and a dialog closed
// while one of its slides is still running.
#include "dialogs/DialogPresentation.h"
#include "platform/sound.h"
#include "support/Options.h"
#include "support/Twips.h"
#include "support/modTools.h"
#include "tests/common/EventLoop.h"
#include "tests/common/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

class RecordingSink : public SoundSink {
public:
    QStringList numbers;
    void play(const QString &path) override {
        numbers << QRegularExpression(QStringLiteral("snd(\\d\\d)\\.wav$")).match(path).captured(1);
    }
};

// Records every position a picture takes, in twips.
class MoveRecorder : public QObject {
public:
    explicit MoveRecorder(DialogImage *watched) : image(watched), last(watched->Left(), watched->Top()) {
        image->installEventFilter(this);
    }
    QList<QPointF> positions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Events that come while the picture is being destroyed find no picture any more.
        if (!qobject_cast<DialogImage *>(watched))
            return false;
        // The move that showing the dialog delivers is no step.
        const QPointF now(image->Left(), image->Top());
        if (event->type() == QEvent::Move && now != last)
            positions << now;
        last = now;
        return false;
    }

private:
    DialogImage *image;
    QPointF last;
};

// A dialog with the add-files dialog's frame and picture places: OK slides up, Cancel slides left.
class TestDialog : public SkinDialog {
public:
    explicit TestDialog(QWidget *owner = nullptr) : SkinDialog(owner, 5715, 4935, 1870, 5145, 5805, 4330) {}
    int slideIns = 0;
    std::function<void()> duringSlideIn;
    bool lastSlideCompleted = true;

    bool SlideOK(bool show) { return Slide(OK, Axis::Top, show ? -50 : 50, show ? 4345 : 5145, Pace::Yield); }
    bool SlideCancel(bool show) {
        return Slide(Cancel, Axis::Left, show ? -50 : 50, show ? 3805 : 5805, Pace::Yield);
    }

protected:
    void SlideIn() override {
        ++slideIns;
        if (duringSlideIn)
            QTimer::singleShot(0, duringSlideIn);
        // The dialog may be gone once the slide returns.
        const QPointer<TestDialog> alive(this);
        const bool completed = SlideCancel(true);
        if (alive)
            lastSlideCompleted = completed;
    }
    void CancelRequested() override { CloseDialog(QDialog::Rejected); }
};

// A dialog that keeps its pictures on the window and moves them 100 twips a step without yielding.
class ChooserLike : public SlidingDialog {
public:
    ChooserLike() : SlidingDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
        resize(TwipsToPixels(5925), TwipsToPixels(4335));
        OK = new DialogImage(DialogImage::OkPicture, this);
        OK->Move(-1960, 3480);
        Cancel = new DialogImage(DialogImage::CancelPicture, this);
        Cancel->Move(3000, 2880);
    }
    bool in() {
        return Slide(OK, Axis::Left, 100, 960, Pace::Repaint) &&
               Slide(Cancel, Axis::Top, 100, 3480, Pace::Repaint);
    }
    bool out() {
        return Slide(OK, Axis::Left, -100, -1960, Pace::Repaint) &&
               Slide(Cancel, Axis::Top, -100, 2880, Pace::Repaint);
    }

protected:
    void SlideIn() override {}
    void CancelRequested() override {}
};

// Counts the paints of the widgets given.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(std::initializer_list<QWidget *> widgets) {
        for (QWidget *w : widgets)
            w->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestPresentation : public QObject {
    Q_OBJECT
    RecordingSink sink;
    QTemporaryDir programFolder;
    const QString programDir = programFolder.path();

private slots:
    void initTestCase() {
        SetProgramFolder(programDir);
        for (const char *n : {"04", "10", "15"})
            QFile(programDir + QStringLiteral("/snd%1.wav").arg(n)).open(QIODevice::WriteOnly);
        SetSoundSink(&sink);
        InstallOptionsSoundSource();
        ProgramOptions().playSounds = true;
    }
    void init() { sink.numbers.clear(); }

    void placedOverTheList() {
        QWidget window;
        window.setGeometry(0, 0, 640, 480);
        auto *list = new QWidget(&window);
        list->setGeometry(143, 100, 375, 337);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TestDialog dialog(&window);
        dialog.PlaceOverList(list);
        QCOMPARE(dialog.geometry(), QRect(list->mapToGlobal(QPoint(0, 0)), QSize(375, 337)));
        QCOMPARE(dialog.OK->tag, QStringLiteral("1"));
    }

    // The frame stays centred on every size, with negative offsets when the window is the smaller one.
    void containerCentred_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger than the frame") << QSize(700, 500);
        QTest::newRow("exactly the frame") << QSize(TwipsToPixels(5715), TwipsToPixels(4935));
        QTest::newRow("narrower and lower") << QSize(200, 150);
    }
    void containerCentred() {
        QFETCH(QSize, size);
        TestDialog dialog;
        dialog.resize(size);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QWidget *frame = dialog.frContainer;
        QCOMPARE(frame->pos(),
                 QPoint(size.width() / 2 - frame->width() / 2, size.height() / 2 - frame->height() / 2));
        dialog.CloseDialog();
    }

    // The first paint slides Cancel in step by step with one sound; later paints do nothing. A dialog
    // no larger than its frame paints only the frame, which counts as well.
    void slideInOnFirstPaintOnly_data() { containerCentred_data(); }
    void slideInOnFirstPaintOnly() {
        QFETCH(QSize, size);
        TestDialog dialog;
        MoveRecorder cancelMoves(dialog.Cancel);
        dialog.resize(size);
        dialog.ArmSlideIn();
        dialog.show();
        QVERIFY(QTest::qWaitFor([&] { return dialog.slideIns == 1 && dialog.Cancel->Left() == 3805; }));
        QCOMPARE(sink.numbers, QStringList{"15"});
        QCOMPARE(dialog.OK->tag, QString());
        QCOMPARE(cancelMoves.positions.size(), 40);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(cancelMoves.positions[i], QPointF(5805 - 50 * (i + 1), 4330));
        dialog.repaint();
        // A paint that comes through the event loop, and whatever it queued, before looking again. A frame
        // that covers the dialog is painted in its place, so both are asked to.
        PaintCounter paints({&dialog, dialog.frContainer});
        dialog.update();
        dialog.frContainer->update();
        QTRY_VERIFY(paints.count > 0);
        kztest::runQueued();
        QCOMPARE(dialog.slideIns, 1);
        QCOMPARE(sink.numbers, QStringList{"15"});
        QCOMPARE(dialog.OK->Top(), 5145.0); // OK is not part of this slide-in
        dialog.CloseDialog();
    }

    // Each step yields once: an event posted before the slide is handled after its first step.
    void eachStepYields() {
        TestDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<double> seenAt;
        std::function<void()> probe = [&] {
            seenAt << dialog.OK->Top();
            if (seenAt.size() < 3)
                QTimer::singleShot(0, probe);
        };
        QTimer::singleShot(0, probe);
        QVERIFY(dialog.SlideOK(true));
        QCOMPARE(dialog.OK->Top(), 4345.0);
        QCOMPARE(seenAt.size(), 3);
        QVERIFY(seenAt[0] < 5145.0);
        // A slide whose picture already stands at its target moves nothing.
        MoveRecorder moves(dialog.OK);
        QVERIFY(dialog.SlideOK(true));
        QVERIFY(moves.positions.isEmpty());
        QVERIFY(dialog.SlideOK(false));
        QCOMPARE(dialog.OK->Top(), 5145.0);
        QCOMPARE(moves.positions.size(), 16);
        dialog.CloseDialog();
    }

    void chooserStopPositions() {
        ChooserLike dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        MoveRecorder okMoves(dialog.OK);
        QVERIFY(dialog.in());
        QCOMPARE(dialog.OK->Left(), 1040.0);
        QCOMPARE(okMoves.positions.size(), 30);
        QCOMPARE(dialog.Cancel->Top(), 3480.0);
        QVERIFY(dialog.out());
        QCOMPARE(dialog.OK->Left(), -1960.0);
        QCOMPARE(dialog.Cancel->Top(), 2880.0);
    }

    // Closed or destroyed while its slide yields: the slide reports it and nothing moves afterwards.
    void closedDuringSlide_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void closedDuringSlide() {
        QFETCH(bool, destroy);
        QPointer<TestDialog> dialog = new TestDialog;
        dialog->resize(600, 450);
        double leftAtClose = 0;
        int movesAfterClose = 0;
        MoveRecorder moves(dialog->Cancel);
        dialog->duringSlideIn = [&] {
            leftAtClose = dialog->Cancel->Left();
            movesAfterClose = -int(moves.positions.size());
            if (destroy)
                delete dialog.data();
            else
                dialog->CloseDialog();
        };
        dialog->ArmSlideIn();
        dialog->show();
        QVERIFY(QTest::qWaitFor([&] { return !dialog || dialog->IsClosing(); }));
        if (destroy) {
            kztest::runQueued();
            QVERIFY(dialog.isNull());
            return;
        }
        // The slide has returned once it has recorded that it did not complete; then nothing may move.
        QTRY_VERIFY(!dialog->lastSlideCompleted);
        kztest::runQueued();
        movesAfterClose += int(moves.positions.size());
        QCOMPARE(dialog->Cancel->Left(), leftAtClose);
        QCOMPARE(movesAfterClose, 0);
        QVERIFY(dialog->Cancel->Left() > 3805);
        QVERIFY(!dialog->isVisible());
        delete dialog.data();
    }

    // Enter is OK while the OK picture lies in view, whichever push button came first, and nothing while
    // it is hidden; a push button with the keys takes its own Enter; a picture with the keys takes Space
    // and Enter as its click.
    void keysOfTheDialog_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<QString>("clicked");
        QTest::newRow("Enter in a box") << "box" << int(Qt::Key_Return) << true << "OK";
        QTest::newRow("keypad Enter in a box") << "box" << int(Qt::Key_Enter) << true << "OK";
        QTest::newRow("Enter in a box, OK hidden") << "box" << int(Qt::Key_Return) << false << "";
        QTest::newRow("Enter in the dialog") << "dialog" << int(Qt::Key_Return) << true << "OK";
        QTest::newRow("Enter on the button") << "button" << int(Qt::Key_Return) << true << "button";
        QTest::newRow("Space on OK") << "OK" << int(Qt::Key_Space) << true << "OK";
        QTest::newRow("Enter on Cancel") << "Cancel" << int(Qt::Key_Return) << true << "Cancel";
        QTest::newRow("Space on Cancel") << "Cancel" << int(Qt::Key_Space) << true << "Cancel";
    }
    void keysOfTheDialog() {
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(bool, okShown);
        QFETCH(QString, clicked);
        TestDialog dialog;
        auto *button = new QPushButton(QStringLiteral("&Make Dir"), dialog.frContainer);
        auto *box = new QLineEdit(dialog.frContainer);
        QStringList clicks;
        QObject::connect(button, &QPushButton::clicked, [&] { clicks << "button"; });
        QObject::connect(dialog.OK, &DialogImage::clicked, [&] { clicks << "OK"; });
        QObject::connect(dialog.Cancel, &DialogImage::clicked, [&] { clicks << "Cancel"; });
        dialog.ArmSlideIn();
        dialog.show();
        QVERIFY(QTest::qWaitFor([&] { return dialog.Cancel->Left() == 3805; }));
        if (okShown)
            QVERIFY(dialog.SlideOK(true));
        QWidget *to = target == u"box"      ? box
                      : target == u"button" ? button
                      : target == u"OK"     ? dialog.OK
                      : target == u"Cancel" ? static_cast<QWidget *>(dialog.Cancel)
                                            : &dialog;
        QTest::keyClick(to, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicks, clicked.isEmpty() ? QStringList() : QStringList{clicked});
    }

    // Tab reaches the dialog's controls first and then the pictures in view, OK before Cancel; a
    // picture out of view is no stop. The picture that has the keys from Tab shows the focus mark.
    void tabReachesThePictures() {
        TestDialog dialog;
        auto *button = new QPushButton(QStringLiteral("&Make Dir"), dialog.frContainer);
        button->setObjectName("button");
        auto *box = new QLineEdit(dialog.frContainer);
        box->setObjectName("box");
        box->move(0, 40);
        dialog.ArmSlideIn();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(QTest::qWaitFor([&] { return dialog.Cancel->Left() == 3805; }));
        auto walk = [&] {
            button->setFocus(Qt::TabFocusReason);
            QStringList stops;
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                stops << QApplication::focusWidget()->objectName();
            }
            return stops;
        };
        QCOMPARE(walk(), (QStringList{"box", "Cancel", "button", "box"}));
        QVERIFY(dialog.SlideOK(true));
        QCOMPARE(walk(), (QStringList{"box", "OK", "Cancel", "button"}));

        // The mark: white dots just inside the top edge of the picture that has the keys, none on the
        // other.
        auto marked = [](QWidget *picture) {
            const QImage look = picture->grab().toImage();
            for (int x = 2; x < look.width() - 2; ++x)
                if (look.pixelColor(x, 2) == QColor(Qt::white) || look.pixelColor(x, 3) == QColor(Qt::white))
                    return true;
            return false;
        };
        dialog.Cancel->setFocus(Qt::TabFocusReason);
        QVERIFY(marked(dialog.Cancel));
        QVERIFY(!marked(dialog.OK));
    }

    // Escape and the close box run the dialog's own Cancel instead of just hiding it.
    void escapeRunsCancel() {
        TestDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.IsClosing());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

KZ_TEST_MAIN(TestPresentation)
#include "tst_presentation.moc"
