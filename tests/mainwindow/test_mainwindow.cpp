// The main window's layout pass, hover highlighting, command clicks and Minimize.
#include "MainWindowFixture.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "tests/common/TestEnv.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QToolTip>

using kztest::sendClick;
using kztest::sendMouseMove;

namespace {

// Layout values as numbers, compared to a millionth (732.8 is 458 x 1.6 in binary fractions).
bool near(double a, double b) {
    // The limit is absolute, not relative. That suits layout values up to a few thousand, where
    // the rounding error of a double lies far below a millionth.
    return std::abs(a - b) < 1e-6;
}

// Taking the array by reference keeps its length in the type, so an array of another size does not
// compile instead of being read past its end.
QVector<double> tops(const RectD (&rects)[LeftButtonCount]) {
    QVector<double> t;
    for (const RectD &r : rects)
        t << r.top;
    return t;
}

// A macro and not a function because QVERIFY2 returns from the function it stands in: a failure
// has to leave the test itself, not just a helper. It also gives the message the text of the
// expression. The arguments may be evaluated more than once, so pass plain values.
#define COMPARE_NEAR(actual, expected)                                                                       \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 is %2, expected %3")                      \
                                                    .arg(QLatin1String(#actual))                             \
                                                    .arg(actual, 0, 'g', 10)                                 \
                                                    .arg(expected, 0, 'g', 10)))

// The order is relied on: litButtons pairs these by index with the normal colours and, for the
// first six, with the side pictures. It is also the order in which litButtons names what is lit,
// so pbAdd comes before pbExtract in expected lists.
const char *buttonNames[] = {"pbNew",      "pbOpen", "pbOptions", "pbAbout",
                             "pbMinimize", "pbEnd",  "pbAdd",     "pbExtract"};

} // namespace

// Each test gets a window of its own from init. Events are sent straight to the widgets, and the
// outcome is read from button colours through litButtons, from the window's signals, and from the
// sound numbers and the End count that the fixture gathers.
class MainWindowTest : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    // The open archive the window shows; each test has its own, as each run of the program does.
    std::unique_ptr<ArchiveSession> session;
    // Built on a reference to *session, so it is declared after it and has to be gone before the
    // session is replaced.
    std::unique_ptr<frmKZip> w;

    // The buttons whose colour is their highlight colour, with the side picture to match.
    QStringList litButtons() {
        QStringList lit;
        // Index by index the colours of buttonNames: pbNew, pbAbout and pbEnd share one, pbOpen,
        // pbOptions and pbMinimize another, and pbAdd and pbExtract have their own.
        const QColor normal[] = {QColor(0x007B42), QColor(0xFF8C00), QColor(0xFF8C00), QColor(0x007B42),
                                 QColor(0xFF8C00), QColor(0x007B42), QColor(0x006BCE), QColor(0xDE524A)};
        // The picture beside a button is often named after another one: pbOpen goes with
        // imOptions, pbOptions with imAbout, pbAbout with imMinimize and pbMinimize with
        // imMinimiz.
        SkinLabel *sides[] = {w->imMakeIt, w->imOptions, w->imAbout, w->imMinimize, w->imMinimiz, w->imEnd};
        for (int i = 0; i < 8; ++i) {
            auto *box = w->findChild<PictureBox *>(QLatin1String(buttonNames[i]));
            // An unlit button is passed over before its picture is looked at. That the pictures go
            // dark again is checked in backgroundAndListReset.
            if (box->backColor() == normal[i])
                continue;
            lit << box->objectName();
            // pbAdd and pbExtract, at 6 and 7, have no entry in sides.
            if (i < 6) {
                const bool green = normal[i] == QColor(0x007B42);
                // A wrong picture adds a second string instead of failing here, so the caller's
                // comparison with plain button names fails and shows which button it was.
                if (sides[i]->picture() != (green ? &w->imhg : &w->imhy))
                    lit << box->objectName() + QStringLiteral(" without its lit side picture");
            }
        }
        return lit;
    }

    // pbAdd and pbExtract are lit through their captions lblNew and lblDelete. Moving onto the two
    // buttons themselves would leave one lit, since each puts the other out (see addExtractTouch).
    void lightEverything() {
        for (const char *name : {"pbNew", "pbOpen", "pbOptions", "pbAbout", "pbMinimize", "pbEnd"})
            sendMouseMove(w->findChild<QWidget *>(QLatin1String(name)));
        sendMouseMove(w->lblNew);
        sendMouseMove(w->lblDelete);
    }

private slots:
    void init() {
        fx.setUp();
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        QVERIFY(w->Load({}));
        // The size at which the layout scale is 1. The tests that send the pointer to fixed points
        // of the window, such as (60, 247), count on it.
        w->resize(640, 480);
        w->pbAdd->show(); // as with an archive open
        w->pbExtract->show();
    }
    void cleanup() {
        // The window goes first, while the session it refers to and the fixture's setup still
        // stand. The session itself stays until the next init replaces it.
        w.reset();
        fx.tearDown();
    }

    void layoutPass_data() {
        QTest::addColumn<int>("S");
        QTest::addColumn<int>("H");
        QTest::addColumn<double>("k");
        QTest::addColumn<double>("shape1Width");
        QTest::addColumn<QVector<double>>("shape2");     // left, top, width
        QTest::addColumn<QVector<double>>("image2");     // left, top
        QTest::addColumn<QVector<double>>("shape4");     // left, height
        QTest::addColumn<double>("addLeft");             // pbAdd and pbExtract
        QTest::addColumn<QVector<double>>("status");     // left, top, width
        QTest::addColumn<QVector<double>>("columnTops"); // New .. End
        QTest::addColumn<QVector<double>>("list");       // left, top, width, height
        // The base of the other rows: scale 1, as 640 / 640. Those below can be worked out from
        // these numbers.
        QTest::newRow("640x480") << 640 << 480 << 1.0 << 425.0 << QVector<double>{141, 458, 375}
                                 << QVector<double>{514, 443} << QVector<double>{539, 377} << 538.0
                                 << QVector<double>{144, 459, 375}
                                 << QVector<double>{212, 252, 292, 332, 372, 412}
                                 << QVector<double>{143, 100, 375, 337};
        // The scale is 800 / 640 = 1.25, so the status band's top is 458 x 1.25 = 572.5, which is
        // 114.5 lower. Image2 and the heights of Shape4 and the list gain the same 114.5 (337 +
        // 114.5 = 451.5). Widths and right-hand positions gain 800 - 640 = 160, and the left
        // column moves down by 600 - 480 = 120, from 212 to 332.
        QTest::newRow("800x600") << 800 << 600 << 1.25 << 585.0 << QVector<double>{141, 572.5, 535}
                                 << QVector<double>{674, 557.5} << QVector<double>{699, 491.5} << 698.0
                                 << QVector<double>{144, 573.5, 535}
                                 << QVector<double>{332, 372, 412, 452, 492, 532}
                                 << QVector<double>{143, 100, 535, 451.5};
        // The same sums at 1.6: the band moves by 732.8 - 458 = 274.8, the widths grow by 384 (375
        // + 384 = 759) and the column moves down by 288, from 212 to 500.
        QTest::newRow("1024x768") << 1024 << 768 << 1.6 << 809.0 << QVector<double>{141, 732.8, 759}
                                  << QVector<double>{898, 717.8} << QVector<double>{923, 651.8} << 922.0
                                  << QVector<double>{144, 733.8, 759}
                                  << QVector<double>{500, 540, 580, 620, 660, 700}
                                  << QVector<double>{143, 100, 759, 611.8};
    }
    void layoutPass() {
        QFETCH(int, S);
        QFETCH(int, H);
        QFETCH(double, k);
        QFETCH(double, shape1Width);
        QFETCH(QVector<double>, shape2);
        QFETCH(QVector<double>, image2);
        QFETCH(QVector<double>, shape4);
        QFETCH(double, addLeft);
        QFETCH(QVector<double>, status);
        QFETCH(QVector<double>, columnTops);
        QFETCH(QVector<double>, list);

        MainLayout l = DesignLayout(15);
        // The pass changes the layout it is given and returns true when it has laid it out. The
        // same call at the end of the test has to return false.
        QVERIFY(LayoutPass(l, S, H));
        COMPARE_NEAR(l.k, k);
        // tag holds the width the layout was made for.
        COMPARE_NEAR(l.tag, double(S));
        COMPARE_NEAR(l.Shape1.width, shape1Width);
        COMPARE_NEAR(l.Shape2.left, shape2[0]);
        COMPARE_NEAR(l.Shape2.top, shape2[1]);
        COMPARE_NEAR(l.Shape2.width, shape2[2]);
        COMPARE_NEAR(l.Image2.left, image2[0]);
        COMPARE_NEAR(l.Image2.top, image2[1]);
        COMPARE_NEAR(l.Shape4.left, shape4[0]);
        COMPARE_NEAR(l.Shape4.height, shape4[1]);
        COMPARE_NEAR(l.pbAdd.left, addLeft);
        COMPARE_NEAR(l.pbExtract.left, addLeft);
        COMPARE_NEAR(l.lblStatus.left, status[0]);
        COMPARE_NEAR(l.lblStatus.top, status[1]);
        COMPARE_NEAR(l.lblStatus.width, status[2]);
        // Whole numbers in these rows, with no binary fraction to allow for, so they are compared
        // exactly. Buttons and side pictures share their tops.
        QCOMPARE(tops(l.pb), columnTops);
        QCOMPARE(tops(l.im), columnTops);
        COMPARE_NEAR(l.lvZip.left, list[0]);
        COMPARE_NEAR(l.lvZip.top, list[1]);
        COMPARE_NEAR(l.lvZip.width, list[2]);
        COMPARE_NEAR(l.lvZip.height, list[3]);
        // The file name keeps the left edge and width of the list it stands above, so it has no
        // column of its own in the table.
        COMPARE_NEAR(l.lblFilename.left, list[0]);
        COMPARE_NEAR(l.lblFilename.width, list[2]);
        // Unchanged by the pass.
        COMPARE_NEAR(l.lblFilename.top, 58.0);
        COMPARE_NEAR(l.Shape4.top, 60.0);
        COMPARE_NEAR(l.pbExtract.top, 86.0);
        QVERIFY(!LayoutPass(l, S, H)); // the layout for this width is made
    }

    // Wider than 4:3: the status band, the list and the left column stay on the screen.
    void wideScreen_data() {
        QTest::addColumn<int>("S");
        QTest::addColumn<int>("H");
        // Scaling by the width alone, as the rows of layoutPass_data do, would put the band at 458
        // x 2 = 916, below the end of a screen 800 high. The height has to limit it.
        QTest::newRow("1280x800") << 1280 << 800;
        QTest::newRow("1920x1080") << 1920 << 1080;
        QTest::newRow("1366x768") << 1366 << 768;
        // Here the same 916 fits above 1024, so this row covers a screen with height to spare.
        QTest::newRow("1280x1024 (taller than 4:3)") << 1280 << 1024;
    }
    void wideScreen() {
        QFETCH(int, S);
        QFETCH(int, H);
        MainLayout l = DesignLayout(15);
        QVERIFY(LayoutPass(l, S, H));
        QVERIFY(l.Shape2.bottom() <= H);
        QVERIFY(l.lblStatus.bottom() <= H);
        QVERIFY(l.Image2.bottom() <= H);
        // The list and Shape4 have to end above the corner picture, not just on the screen, or
        // they would overlap it.
        QVERIFY(l.lvZip.bottom() <= l.Image2.top);
        QVERIFY(l.Shape4.bottom() <= l.Image2.top);
        QVERIFY(l.pb[btnEnd].bottom() <= H);
        QVERIFY(l.Shape4.right() <= S && l.Shape1.right() <= S);
        // The band's left edge does not depend on the width; a wider screen moves its right end.
        COMPARE_NEAR(l.Shape2.left, 141.0);
    }

    void layoutPlacesWidgets() {
        // Resizing the window is enough to have the layout made again, which tag shows by its new
        // width.
        w->resize(800, 600);
        QCOMPARE(w->Layout().tag, 800.0);
        QCOMPARE(w->Shape2->geometry(), QRect(141, 573, 535, 16)); // 572.5 rounded at placing only
        // 451.5 high in the layout, 452 on the widget.
        QCOMPARE(w->lvZip->geometry(), QRect(143, 100, 535, 452));
        QCOMPARE(w->pbEnd->geometry(), QRect(41, 532, 88, 30));
        QCOMPARE(w->imEnd->geometry(), QRect(7, 532, 30, 30));
        QCOMPARE(w->Image1->geometry(), QRect(3, 3, 205, 43));
        QCOMPARE(w->lblMakeit->geometry(), QRect(5, 10, 78, 16));
        QCOMPARE(w->lblNew->geometry(), QRect(4, 6, 54, 14));
        // isHidden tells whether the widget itself was hidden. isVisible would also depend on the
        // window being on the screen.
        for (QWidget *shown : std::initializer_list<QWidget *>{w->Shape1, w->Shape2, w->Shape4, w->Image2,
                                                               w->pbNew, w->imMinimiz})
            QVERIFY2(!shown->isHidden(), qPrintable(shown->objectName()));
        // A later width starts again from the design, as a first pass at that width would.
        w->resize(1024, 768);
        // Going on from the 800 wide layout would add the shifts up: the first button's top would
        // be 332 + 288 = 620 instead of 212 + 288 = 500.
        MainLayout fresh = DesignLayout(15);
        LayoutPass(fresh, 1024, 768);
        QCOMPARE(tops(w->Layout().pb), tops(fresh.pb));
        COMPARE_NEAR(w->Layout().Shape2.top, fresh.Shape2.top);
    }

    void windowLooks() {
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->windowTitle(), QStringLiteral("KAZMO-Zip"));
        QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(w->lblFilename->text(), QStringLiteral("Untitled"));
        // 26.25 and 11.25 have exact binary forms, so no tolerance is needed.
        QCOMPARE(w->lblFilename->font().pointSizeF(), 26.25);
        QVERIFY(w->lblFilename->font().bold());
        QCOMPARE(w->lblEnd->font().pointSizeF(), 11.25);
        QCOMPARE(w->lblEnd->text(), QStringLiteral("End"));
        // lblDelete is the caption that belongs to pbExtract; its name does not say so.
        QCOMPARE(w->lblDelete->text(), QStringLiteral("Extract"));
        QVERIFY(w->lblEnd->alignment() & Qt::AlignRight);
        QVERIFY(w->lblNew->alignment() & Qt::AlignLeft);
        QCOMPARE(w->Shape1->fillColor(), QColor(0x00A5F7));
        QCOMPARE(w->Shape4->fillColor(), QColor(0x006BCE));
        QCOMPARE(w->pbExtract->backColor(), QColor(0xDE524A));
        QCOMPARE(w->lblStatus->palette().color(QPalette::Window), QColor(0x006BCE));
        // Pictures are compared by address: the labels point at pictures the window holds, so an
        // equal copy would fail. Beside the green buttons pbNew and pbAbout it is imdg, beside the
        // others imdy.
        QCOMPARE(w->imMakeIt->picture(), &w->imdg);
        QCOMPARE(w->imMinimiz->picture(), &w->imdy);
        QCOMPARE(w->imAbout->picture(), &w->imdy);
        QCOMPARE(w->imMinimize->picture(), &w->imdg);
    }

    void minimizeAndRestore_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("minimizes");
        QTest::addColumn<bool>("sound");
        // Three widgets of one command behave differently: the button minimizes with a sound, its
        // caption minimizes silently, and the picture beside it does neither.
        QTest::newRow("pbMinimize") << "pbMinimize" << true << true;
        QTest::newRow("lbMinimize") << "lbMinimize" << true << false;
        QTest::newRow("imMinimiz") << "imMinimiz" << false << false;
    }
    void minimizeAndRestore() {
        QFETCH(QString, source);
        QFETCH(bool, minimizes);
        QFETCH(bool, sound);
        w->resize(800, 600);
        const QRect list = w->lvZip->geometry(), end = w->pbEnd->geometry(), band = w->Shape2->geometry();
        // Sounds played before this point are dropped, so the count below is that of the click
        // alone.
        fx.sink.numbers.clear();
        sendClick(w->findChild<QWidget *>(source));
        QCOMPARE(w->isMinimized(), minimizes);
        QCOMPARE(fx.sink.numbers.size(), sound ? 1 : 0);
        // Either number is accepted for a click, so the test does not depend on which of the two
        // is played.
        if (sound)
            QVERIFY(fx.sink.numbers[0] == "10" || fx.sink.numbers[0] == "11");
        // Whatever sizes the window went through while minimized, back at 800 x 600 the places
        // have to be the same as before, to the pixel.
        w->showNormal();
        w->resize(800, 600);
        QCOMPARE(w->lvZip->geometry(), list);
        QCOMPARE(w->pbEnd->geometry(), end);
        QCOMPARE(w->Shape2->geometry(), band);
    }

    void hover_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("lit");
        const QStringList none;
        // The names do not tell which button a widget belongs to: lblOptions and imOptions light
        // pbOpen, imAbout lights pbOptions and imMinimize lights pbAbout. The captions lblAbout,
        // lblMinimize and lbMinimize and the picture imMinimiz light nothing, and the rows hold
        // them to that.
        const QList<QPair<const char *, QStringList>> rows = {
            {"pbNew", {"pbNew"}},
            {"lblMakeit", {"pbNew"}},
            {"imMakeIt", {"pbNew"}},
            {"pbOpen", {"pbOpen"}},
            {"lblOptions", {"pbOpen"}},
            {"imOptions", {"pbOpen"}},
            {"pbOptions", {"pbOptions"}},
            {"imAbout", {"pbOptions"}},
            {"lblAbout", none},
            {"pbAbout", {"pbAbout"}},
            {"imMinimize", {"pbAbout"}},
            {"lblMinimize", none},
            {"pbMinimize", {"pbMinimize"}},
            {"lbMinimize", none},
            {"imMinimiz", none},
            {"pbEnd", {"pbEnd"}},
            {"lblEnd", {"pbEnd"}},
            {"imEnd", {"pbEnd"}},
            {"pbAdd", {"pbAdd"}},
            {"lblNew", {"pbAdd"}},
            {"pbExtract", {"pbExtract"}},
            {"lblDelete", {"pbExtract"}},
            {"Shape2", none},
            {"Image1", none},
        };
        for (const auto &[source, lit] : rows)
            QTest::newRow(source) << QString::fromLatin1(source) << lit;
    }
    void hover() {
        QFETCH(QString, source);
        QFETCH(QStringList, lit);
        QWidget *target = w->findChild<QWidget *>(source);
        // findChild gives null for a name that no widget has, so a mistyped row fails here and not
        // in the mouse event.
        QVERIFY(target);
        sendMouseMove(target);
        QCOMPARE(litButtons(), lit);
        sendMouseMove(target); // resting on it changes nothing
        QCOMPARE(litButtons(), lit);
    }

    void backgroundAndListReset_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("window background") << "frmKZip";
        QTest::newRow("status band") << "Shape2";
        QTest::newRow("title band") << "Shape1";
        QTest::newRow("logo") << "Image1";
        QTest::newRow("corner picture") << "Image2";
    }
    void backgroundAndListReset() {
        QFETCH(QString, where);
        lightEverything();
        // Checked first, since a reset proves nothing unless there was something to reset. A wrong
        // side picture would make the count nine or more.
        QCOMPARE(litButtons().size(), 8);
        // findChild searches below the window and does not return the window itself, so it is
        // handled apart. The point (20, 150) is bare background: the logo ends at 46 and the left
        // column starts at 212.
        if (where == "frmKZip")
            kztest::sendMouse(w.get(), QPoint(20, 150), QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
        else
            sendMouseMove(w->findChild<QWidget *>(where));
        QCOMPARE(litButtons(), QStringList());
        // litButtons looks at the pictures of lit buttons only, so the dark ones are checked here,
        // one of each colour.
        QCOMPARE(w->imEnd->picture(), &w->imdg);
        QCOMPARE(w->imOptions->picture(), &w->imdy);
    }

    void listSignalResets() {
        sendMouseMove(w->pbOpen);
        // The list's signal is raised directly, so this tests the window's reaction to it and not
        // how the list comes to send it.
        emit w->lvZip->mouseMoved();
        QCOMPARE(litButtons(), QStringList());
    }

    // Only what differs is written, in the order Extract, Add, About, End, New, Open, Options, Minimize.
    void resetOrder() {
        QStringList changes;
        for (const char *name : buttonNames) {
            auto *box = w->findChild<PictureBox *>(QLatin1String(name));
            // Each change of colour adds the button's name, so the list shows both which buttons
            // were written and in what order.
            connect(box, &PictureBox::backColorChanged, this,
                    [&changes, box] { changes << box->objectName(); });
        }
        w->ResetHighlights();
        QCOMPARE(changes, QStringList());
        // Lit in another order than the reset uses, so a reset that followed the order of lighting
        // would fail. pbEnd, pbOpen and pbOptions stay unlit and must not appear in the result.
        sendMouseMove(w->pbMinimize);
        sendMouseMove(w->pbNew);
        sendMouseMove(w->lblNew);
        sendMouseMove(w->lblDelete);
        sendMouseMove(w->pbAbout);
        // Lighting the buttons was recorded as well; only the changes made by the reset may
        // remain.
        changes.clear();
        w->ResetHighlights();
        QCOMPARE(changes, (QStringList{"pbExtract", "pbAdd", "pbAbout", "pbNew", "pbMinimize"}));
    }

    void addExtractTouch() {
        // The pointer goes straight from one button to the other, with no background between them
        // to reset the first, so each has to put the other out itself.
        sendMouseMove(w->pbAdd);
        QCOMPARE(litButtons(), QStringList{"pbAdd"});
        sendMouseMove(w->pbExtract);
        QCOMPARE(litButtons(), QStringList{"pbExtract"});
        sendMouseMove(w->pbAdd);
        QCOMPARE(litButtons(), QStringList{"pbAdd"});
        sendMouseMove(w->lblDelete); // a caption lights only its own button
        QCOMPARE(litButtons(), (QStringList{"pbAdd", "pbExtract"}));
    }

    void leftButtonsLightOneAtATime() {
        sendMouseMove(w->pbNew);
        // At this size pbNew ends at 212 + 30 = 242 and pbOpen starts at 252, so 247 lies between
        // them. The move over the background there puts pbNew out; without it both would stay lit,
        // as lightEverything relies on.
        kztest::sendMouse(w.get(), QPoint(60, 247), QEvent::MouseMove, Qt::NoButton, Qt::NoButton); // the gap
        sendMouseMove(w->pbOpen);
        QCOMPARE(litButtons(), QStringList{"pbOpen"});
    }

    void clicks_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("command");
        // Whether no button is lit after the click. pbNew and its caption run their command and
        // leave the highlight on, and a click on imMakeIt or imOptions runs nothing and leaves it
        // too.
        QTest::addColumn<bool>("resets");
        const QList<std::tuple<const char *, const char *, bool>> rows = {
            {"pbNew", "newRequested", false},
            {"lblMakeit", "newRequested", false},
            {"pbOpen", "openRequested", true},
            {"lblOptions", "openRequested", true},
            {"pbOptions", "optionsRequested", true},
            {"lblAbout", "optionsRequested", true},
            {"pbAbout", "aboutRequested", true},
            {"lblMinimize", "aboutRequested", true},
            {"pbAdd", "addRequested", true},
            {"lblNew", "addRequested", true},
            {"pbExtract", "extractRequested", true},
            {"lblDelete", "extractRequested", true},
            {"imMakeIt", "", false},
            {"imOptions", "", false},
        };
        for (const auto &[source, command, resets] : rows)
            QTest::newRow(source) << QString::fromLatin1(source) << QString::fromLatin1(command) << resets;
    }
    void clicks() {
        QFETCH(QString, source);
        QFETCH(QString, command);
        QFETCH(bool, resets);
        const char *signalNames[] = {"newRequested",   "openRequested", "optionsRequested",
                                     "aboutRequested", "addRequested",  "extractRequested"};
        QMap<QString, int> fired;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // A name that matches no signal gives a spy that counts nothing, with a warning but no
        // failure, so the names have to follow the window's signals exactly.
        for (const char *name : signalNames)
            spies.push_back(std::make_unique<QSignalSpy>(w.get(), QByteArray("2") + name +
                                                                      "()")); // SIGNAL() form by name
        // Lights one button before the click, so that there is a highlight for the click to take
        // away or leave.
        sendMouseMove(w->pbNew);
        sendClick(w->findChild<QWidget *>(source));
        QStringList emitted;
        for (size_t i = 0; i < spies.size(); ++i)
            if (spies[i]->count() > 0)
                emitted << QString::fromLatin1(signalNames[i]);
        // Compares the whole list, so a click that also set off another command fails. How often a
        // signal came is not looked at here.
        QCOMPARE(emitted, command.isEmpty() ? QStringList() : QStringList{command});
        QCOMPARE(litButtons().isEmpty(), resets);
        QCOMPARE(fx.endCount, 0);
    }

    // Space, Enter and keypad Enter on a button that has the keys run its command, as a click does.
    void keyboardCommands_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("command");
        const QList<std::tuple<const char *, int, const char *>> rows = {
            {"pbNew", Qt::Key_Space, "newRequested"},
            {"pbOpen", Qt::Key_Return, "openRequested"},
            {"pbOptions", Qt::Key_Enter, "optionsRequested"},
            {"pbAbout", Qt::Key_Space, "aboutRequested"},
            {"pbAdd", Qt::Key_Return, "addRequested"},
            {"pbExtract", Qt::Key_Space, "extractRequested"},
        };
        for (const auto &[source, key, command] : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(source)).arg(key)))
                << QString::fromLatin1(source) << key << QString::fromLatin1(command);
    }
    void keyboardCommands() {
        QFETCH(QString, source);
        QFETCH(int, key);
        QFETCH(QString, command);
        QSignalSpy spy(w.get(), QByteArray("2") + command.toLatin1() + "()");
        auto *button = w->findChild<QWidget *>(source);
        // Qt::Key_Enter is the key on the keypad and comes with the keypad modifier; the main key
        // is Qt::Key_Return.
        QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(spy.count(), 1);
        // Held down, the key runs the command once.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        // Sent by hand because keyClick makes a fresh press and release, while this press is
        // marked as an automatic repeat.
        QApplication::sendEvent(button, &repeat);
        QCOMPARE(spy.count(), 1);
    }

    // Tab goes down the left column, into the list, then to Add and Extract and round again; the button
    // that has the keys from Tab shows the white focus mark, one that got them otherwise does not.
    void tabOrderAndFocusMark() {
        // A hidden widget is no Tab stop, so the list has to be shown. pbAdd and pbExtract were
        // shown in init.
        w->lvZip->show();
        w->show();
        // focusWidget is null while no window of the program is active, and the loop below sends
        // its keys there.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->pbNew->setFocus(Qt::TabFocusReason);
        QStringList stops;
        // Nine steps make the full round: the eight other stops and then pbNew again.
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            // Inside the list the keys go to a widget within it, so any focus below lvZip counts
            // as the list.
            stops << (w->lvZip->isAncestorOf(focus) ? QStringLiteral("lvZip") : focus->objectName());
        }
        QCOMPARE(stops, (QStringList{"pbOpen", "pbOptions", "pbAbout", "pbMinimize", "pbEnd", "lvZip",
                                     "pbAdd", "pbExtract", "pbNew"}));
        // The last Tab of the loop brought the focus here, so the mark is due.
        QVERIFY(kztest::hasFocusMark(w->pbNew));
        QVERIFY(!kztest::hasFocusMark(w->pbOpen));
        // Moves the focus for a reason other than Tab: pbOpen gets no mark, and pbNew loses its
        // own along with the focus.
        w->pbOpen->setFocus(Qt::OtherFocusReason);
        QVERIFY(!kztest::hasFocusMark(w->pbOpen));
        QVERIFY(!kztest::hasFocusMark(w->pbNew));
    }

    // One double click on a button or its caption is one command. (A command that shows a dialog
    // holds the second press back itself: the dialog is modal.)
    void doubleClickRunsOnce_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("command"); // "End", or "sound" for Minimize's click sound
        const QList<std::pair<const char *, const char *>> rows = {
            {"pbMinimize", "sound"},
            {"pbEnd", "End"},
            {"lblEnd", "End"},
            {"imEnd", "End"},
        };
        for (const auto &[source, command] : rows)
            QTest::newRow(source) << QString::fromLatin1(source) << QString::fromLatin1(command);
    }
    void doubleClickRunsOnce() {
        QFETCH(QString, source);
        QFETCH(QString, command);
        fx.sink.numbers.clear();
        kztest::sendDoubleClick(w->findChild<QWidget *>(source));
        // The fixture counts End in endCount. Minimize is told by its sound, because a window
        // minimized twice looks the same as one minimized once.
        if (command == "End")
            QCOMPARE(fx.endCount, 1);
        else
            QCOMPARE(fx.sink.numbers.size(), 1);
    }

    // Two quick clicks with a dialog answered between them are two commands, however quick the user.
    void clickAfterADialogIsAClickOfItsOwn() {
        QSignalSpy spy(w.get(), &frmKZip::openRequested);
        // The same events that make one command in doubleClickRunsOnce have to make two here. What
        // holds back the second press therefore cannot go by time or by the event's type alone.
        kztest::sendDoubleClick(w->pbOpen); // the first click's chooser is answered at once (modal hook)
        QCOMPARE(spy.count(), 2);
    }

    // A status line too long for its band ends in an ellipsis; its text stays whole.
    void longStatusLineEndsInAnEllipsis() {
        // The status text is set and cut by ElidingLabel, so the test first makes sure that
        // lblStatus really is one.
        auto *status = qobject_cast<ElidingLabel *>(w->lblStatus);
        QVERIFY(status);
        const QString shortText = QStringLiteral(" 12 files");
        status->setText(shortText);
        QCOMPARE(status->ShownText(), shortText);
        const QString longText =
            QStringLiteral("some/deep/folder/") + QString(200, 'n') + ".txt, 1 KByte uncompressed.";
        status->setText(longText);
        QCOMPARE(status->text(), longText);
        const QString shown = status->ShownText();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Without the ellipsis, what is shown must be the beginning of the text: the line is cut
        // at its right end, not in the middle.
        QVERIFY(longText.startsWith(shown.chopped(1)));
        // The ellipsis counts towards the width too, so room for it has to be kept when the text
        // is cut.
        QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= status->contentsRect().width());
    }

    // The pointer resting on a cut status line shows the whole line; a line that fits shows nothing.
    void cutStatusLineShowsWholeInATooltip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tip");
        QTest::newRow("fits") << QStringLiteral(" 12 files") << false;
        QTest::newRow("cut") << QStringLiteral("some/deep/folder/") + QString(200, 'n') +
                                    ".txt, 1 KByte uncompressed."
                             << true;
    }
    void cutStatusLineShowsWholeInATooltip() {
        QFETCH(QString, text);
        QFETCH(bool, tip);
        w->lblStatus->setText(text);
        const QPoint at = w->lblStatus->rect().center();
        // Sent directly, so the test need not hold the pointer still and wait for the tooltip
        // delay.
        QHelpEvent help(QEvent::ToolTip, at, w->lblStatus->mapToGlobal(at));
        QApplication::sendEvent(w->lblStatus, &help);
        // An event starts out accepted, so a false here means it was turned down and not merely
        // left alone.
        QCOMPARE(help.isAccepted(), tip);
        if (tip)
            QCOMPARE(QToolTip::text(), text);
    }

    // The command keys, with the keys in the list as a user has them: each runs its command, sounds
    // included; the archive's commands only while an archive is open (its buttons shown).
    void commandKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("archiveOpen");
        QTest::addColumn<QString>("command"); // a signal, "End", "all selected", or "" for nothing
        const QList<std::tuple<const char *, int, int, bool, const char *>> rows = {
            {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, false, "openRequested"},
            {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, false, "newRequested"},
            {"Ctrl+E", Qt::Key_E, Qt::ControlModifier, true, "extractRequested"},
            {"Ctrl+E without an archive", Qt::Key_E, Qt::ControlModifier, false, ""},
            {"Insert", Qt::Key_Insert, Qt::NoModifier, true, "addRequested"},
            {"Insert without an archive", Qt::Key_Insert, Qt::NoModifier, false, ""},
            {"Delete", Qt::Key_Delete, Qt::NoModifier, true, "deleteRequested"},
            {"Delete without an archive", Qt::Key_Delete, Qt::NoModifier, false, ""},
            {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, false, "End"},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, true, "all selected"},
        };
        for (const auto &[name, key, modifiers, open, command] : rows)
            QTest::newRow(name) << key << modifiers << open << QString::fromLatin1(command);
    }
    void commandKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, archiveOpen);
        QFETCH(QString, command);
        // The visible buttons are what marks an archive as open. init has shown them, so a row
        // without an archive has to hide them again.
        w->pbAdd->setVisible(archiveOpen);
        w->pbExtract->setVisible(archiveOpen);
        w->lvZip->setVisible(archiveOpen);
        if (archiveOpen) {
            session->SetPath(fx.path(QStringLiteral("keys.zip")));
            w->lvZip->AddEntries(
                {{QStringLiteral("a.txt")}, {QStringLiteral("b.txt")}, {QStringLiteral("c.txt")}});
            // One of three rows is selected: enough for the commands that work on a selection, and
            // Ctrl+A still has to raise the count from 1 to 3.
            w->lvZip->SetSelected(1, true);
        }
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // A hidden list cannot take the keys, so without an archive they go to pbNew. With one,
        // they go to the view now in use inside the list.
        QWidget *target = archiveOpen ? static_cast<QWidget *>(w->lvZip->CurrentView()) : w->pbNew;
        target->setFocus();
        const char *signalNames[] = {"newRequested", "openRequested", "addRequested", "extractRequested",
                                     "deleteRequested"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char *name : signalNames)
            spies.push_back(std::make_unique<QSignalSpy>(w.get(), QByteArray("2") + name + "()"));
        // Cleared right before the key press, so that sounds from loading and showing the window
        // do not count.
        fx.sink.numbers.clear();

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QStringList emitted;
        for (size_t i = 0; i < spies.size(); ++i)
            if (spies[i]->count() > 0)
                emitted << QString::fromLatin1(signalNames[i]) +
                               QStringLiteral(" x%1").arg(spies[i]->count());
        // A row whose command ends in Requested names a signal. The count is part of the string,
        // so a key that runs its command twice gives " x2" and fails.
        if (command.endsWith(QLatin1String("Requested"))) {
            QCOMPARE(emitted, QStringList{command + QStringLiteral(" x1")});
            QCOMPARE(fx.sink.numbers.value(0).left(1), QStringLiteral("1")); // the command's "10" or "11"
        } else {
            // End, selecting the rows and a key with nothing to do must leave the command signals
            // silent.
            QCOMPARE(emitted, QStringList());
        }
        QCOMPARE(fx.endCount, command == "End" ? 1 : 0);
        // Looks at the last sound played. With no sound the index is -1, for which value gives an
        // empty string, so the comparison fails instead of reading outside the list.
        if (command == "End")
            QCOMPARE(fx.sink.numbers.value(fx.sink.numbers.size() - 1), QStringLiteral("04"));
        if (command == "all selected")
            QCOMPARE(w->lvZip->SelectedCount(), 3);
        // A command that is not available must not sound either.
        if (command.isEmpty())
            QCOMPARE(fx.sink.numbers, QStringList());
    }

    // Enter in the list opens the selected entry, as a double click on it does.
    void enterOpensTheSelectedEntry() {
        w->lvZip->show();
        w->lvZip->AddEntries({{QStringLiteral("a.txt")}, {QStringLiteral("b.txt")}});
        // The second row, so that opening row 0 whatever is selected would fail below.
        w->lvZip->SetSelected(1, true);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QSignalSpy opened(w->lvZip, &ZipListView::entryDoubleClicked);
        QTest::keyClick(w->lvZip->CurrentView(), Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        // The signal's first argument is the row that was opened.
        QCOMPARE(opened.at(0).at(0).toInt(), 1);
    }

    void linkCursor() {
        // Asks for anything but the plain arrow, without fixing the shape. These are widgets that
        // act on a click.
        for (QWidget *c :
             std::initializer_list<QWidget *>{w->pbNew, w->lblAbout, w->imEnd, w->lbMinimize, w->lblDelete})
            QVERIFY2(c->cursor().shape() != Qt::ArrowCursor, qPrintable(c->objectName()));
        // A click on either of these two pictures does nothing, as the click and minimize rows
        // show, so the pointer must not promise a command there.
        QCOMPARE(w->imMinimiz->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(w->imMakeIt->cursor().shape(), Qt::ArrowCursor);
    }
};

// As the class with Q_OBJECT stands in this .cpp, the moc output below has to come after it.
KZ_TEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
