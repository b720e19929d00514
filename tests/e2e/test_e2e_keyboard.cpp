// The real program on a virtual X server driven by the keyboard alone: Tab to Open and Space, the
// archive highlighted in the chooser's file list with the arrow keys and opened with Enter; Tab to
// Extract and Space, Enter for OK, Enter again to close the finished dialog; and once more Tab to the
// Cancel picture and Space, which extracts nothing. Where the keys are is read from the screen: the
// control that has them from Tab shows the white focus mark.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QImage>
#include <QProcess>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

QRect rectOf(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

using kztest::readFile;
using kztest::writeFile;

// White pixels in the two rows just inside the control's top edge, where the focus mark runs.
int markPixels(const QImage &screen, const QRect &control) {
    int white = 0;
    for (int x = control.left() + 2; x < control.right() - 2; ++x)
        for (int y : {control.top() + 2, control.top() + 3})
            white += screen.pixelColor(x, y) == QColor(Qt::white);
    return white;
}

// The extract dialog's pictures at their shown places: the dialog lies over the list with its content
// frame (392 x 272 pixels at 96 dpi) centred in it; places inside the frame are in twips.
struct ExtractPictures {
    QRect ok, cancel;
    explicit ExtractPictures(const RectD &list) {
        const QPoint frame(qRound(list.left) + qRound(list.width) / 2 - 392 / 2,
                           qRound(list.top) + qRound(list.height) / 2 - 272 / 2);
        auto at = [&](double left, double top, double width, double height) {
            return QRect(frame + QPoint(qRound(left / 15), qRound(top / 15)),
                         QSize(qRound(width / 15), qRound(height / 15)));
        };
        ok = at(1965, 3465, 1845, 495);
        cancel = at(3885, 3465, 1875, 510);
    }
    QPoint okSpot() const { return ok.topLeft() + QPoint(105, 16); }
    QPoint cancelSpot() const { return cancel.topLeft() + QPoint(110, 17); }
};

const QColor okBlue(0x00A5F7), cancelRed(0xDE524A);

} // namespace

class KeyboardEndToEnd : public QObject {
    Q_OBJECT
    kze2e::Session x;
    MainLayout layout;

    // Presses Tab until the control shows the focus mark; false when a round of stops never reaches it.
    bool tabTo(const QRect &control) {
        const int unmarked = markPixels(x.screenshot(), control);
        for (int stop = 0; stop < 12; ++stop) {
            x.key("Tab");
            // The mark is drawn a moment after the key; a few looks tell a stop that is not ours.
            const bool marked =
                kze2e::waitFor([&] { return markPixels(x.screenshot(), control) > unmarked + 4; }, 600);
            if (marked)
                return true;
        }
        return false;
    }

    bool windowGone(const QString &pattern) {
        return kze2e::waitFor([&] {
            return kze2e::run("xdotool", {"search", "--onlyvisible", "--name", pattern}, x.display).isEmpty();
        });
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        layout = DesignLayout(15);
        LayoutPass(layout, kWidth, kHeight);
    }
    void cleanup() { x.stop(); }

    void openAndExtractByKeys() {
        QTemporaryDir work;
        writeFile(work.filePath("src/hello.txt"), "typed, not clicked\n");
        writeFile(work.filePath("src/other.txt"), "the other archive\n");
        const QString archive = work.filePath("keys.zip");
        for (const auto &[zipName, member] :
             {std::pair{"keys.zip", "hello.txt"}, {"zz-other.zip", "other.txt"}}) {
            QVERIFY(kztest::runTool("zip",
                                    {"-q", work.filePath(QLatin1String(zipName)), QLatin1String(member)},
                                    work.filePath("src")));
        }

        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)));
        // The chooser and the extract dialog start in the archives' folder.
        x.program.setWorkingDirectory(work.path());
        QVERIFY(x.startProgram(KAZMO_ZIP));
        const QRect openButton = rectOf(layout.pb[btnOpen]);
        QVERIFY(x.pixelBecomes(openButton.topLeft() + QPoint(8, openButton.height() / 2), QColor(0xFF8C00)));

        // Open: Tab to the button, Space; in the chooser Tab into the file list, End and Up highlight
        // keys.zip (the name box follows), Enter opens it.
        QVERIFY(tabTo(openButton));
        x.key("space");
        QVERIFY(!x.waitForWindow(QStringLiteral("file chooser$")).isEmpty());
        x.key("Tab");
        x.key("End");
        x.key("Up");
        x.key("Return");
        QVERIFY(windowGone(QStringLiteral("file chooser$")));
        QVERIFY(kze2e::waitFor([&] { return x.windowName() == QLatin1String("keys.zip - KAZMO-Zip"); }));

        // Extract: Tab on to the button, Space; Enter is OK (all files into the archive's folder), and
        // Enter again closes the finished dialog.
        const QRect extractButton = rectOf(layout.pbExtract);
        QVERIFY(tabTo(extractButton));
        x.key("space");
        const ExtractPictures pictures(layout.lvZip);
        QVERIFY(x.pixelBecomes(pictures.cancelSpot(), cancelRed));
        QVERIFY(x.pixelBecomes(pictures.okSpot(), okBlue));
        x.key("Return");
        QVERIFY(
            kze2e::waitFor([&] { return readFile(work.filePath("hello.txt")) == "typed, not clicked\n"; }));
        QVERIFY(x.pixelBecomes(pictures.cancelSpot(), Qt::black));
        QVERIFY(x.pixelBecomes(pictures.okSpot(), okBlue));
        x.key("Return");
        QVERIFY(x.pixelBecomes(pictures.okSpot(), Qt::white)); // the list shows again

        // Once more, and Tab to the Cancel picture: Space there closes the dialog, nothing extracted.
        QFile::remove(work.filePath("hello.txt"));
        x.key("space"); // Extract still has the keys
        QVERIFY(x.pixelBecomes(pictures.okSpot(), okBlue));
        QVERIFY(x.pixelBecomes(pictures.cancelSpot(), cancelRed));
        QVERIFY(tabTo(pictures.cancel));
        x.key("space");
        QVERIFY(x.pixelBecomes(pictures.okSpot(), Qt::white));
        QVERIFY(!QFile::exists(work.filePath("hello.txt")));
        QCOMPARE(x.windowName(), QStringLiteral("keys.zip - KAZMO-Zip"));
        QCOMPARE(x.program.state(), QProcess::Running);
    }
};

KZ_TEST_MAIN(KeyboardEndToEnd)
#include "test_e2e_keyboard.moc"
