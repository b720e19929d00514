// The real program on a virtual X server adds three files to an archive made by `zip`: Add, the files
// double-clicked into the list, OK, the run to its end, OK again; the main window then lists the new
// entries, `unzip -t` accepts the archive, and the stored names follow the relative path choice.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QProcess>

namespace {

// Pixels at 96 dots per inch (15 twips a pixel), as the program runs on the virtual screen.
int px(double twips) {
    return qRound(twips / 15);
}

QString runTool(const QString &program, const QStringList &arguments, const QString &folder, int *exitCode) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, arguments);
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// True when some pixel of the box differs from the colour.
bool anyOtherThan(const QImage &shot, const QRect &box, QColor colour) {
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (shot.pixelColor(x, y) != colour)
                return true;
    return false;
}

bool allOf(const QImage &shot, const QRect &box, QColor colour) {
    return !anyOtherThan(shot, box, colour) && !shot.isNull();
}

} // namespace

class EndToEndAdd : public QObject {
    Q_OBJECT
    kze2e::Session x;

private slots:
    void init() {
        if (!kze2e::toolsPresent())
            QSKIP("Xvfb, xdotool or import is not installed");
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ORVELsoft/registry")
            .removeRecursively();
    }
    void cleanup() { x.stop(); }

    void addThreeFiles_data() {
        QTest::addColumn<QString>(
            "relative"); // "" bare names, "volume" relative to "/", "typed" to a root typed
        QTest::newRow("bare names") << "";
        QTest::newRow("relative to the volume root") << "volume";
        QTest::newRow("relative to a typed root") << "typed";
    }
    void addThreeFiles() {
        QFETCH(QString, relative);
        QTemporaryDir top;
        const QString folder = top.filePath("work");
        QDir().mkpath(folder);
        for (const char *name : {"a.txt", "b.txt", "c.txt", "seed.txt"}) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("text of ") + name + "\n");
        }
        int code = 0;
        runTool("zip", {"-q", "seed.zip", "seed.txt"}, folder, &code);
        QCOMPARE(code, 0);
        QFile::remove(folder + "/seed.txt");

        // The dialog opens on the process's current folder.
        x.program.setWorkingDirectory(folder);
        QVERIFY(x.startServer("1024x768"));
        QVERIFY(x.startProgram(KAZMO_ZIP, {folder + "/seed.zip"}));
        MainLayout l = DesignLayout(15);
        LayoutPass(l, 1024, 768);
        const QRect list(qRound(l.lvZip.left), qRound(l.lvZip.top), qRound(l.lvZip.width),
                         qRound(l.lvZip.height));
        // One large icon a column: the first entry is listed, the place of the second is empty.
        const QRect icon0(list.left() + 30, list.top() + 4, 20, 28);
        auto iconBox = [&](int k) { return icon0.translated(80 * k, 0); };
        QVERIFY(kze2e::waitFor([&] { return anyOtherThan(x.screenshot(), iconBox(0), Qt::white); }));
        QVERIFY(allOf(x.screenshot(), iconBox(1), Qt::white));

        // The dialog lies over the list with its content frame centred.
        const QPoint frame(list.left() + list.width() / 2 - px(5715) / 2,
                           list.top() + list.height() / 2 - px(4935) / 2);
        auto at = [&](double left, double top) { return frame + QPoint(px(left), px(top)); };
        // Points of plain colour on the pictures, right of their captions.
        const QPoint cancelShown = at(3805 + 1875 * 0.85, 4330 + 510 / 2.0);
        const QPoint okShown = at(1870 + 1845 * 0.75, 4345 + 495 / 2.0);
        const QColor black(Qt::black);
        x.clickAt(QPoint(qRound(l.pbAdd.left + 20), qRound(l.pbAdd.top + l.pbAdd.height / 2)));
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(cancelShown) != black; }));
        QVERIFY(x.screenshot().pixelColor(okShown) == black);

        // File1 (inside Frame3) lists a.txt, b.txt, c.txt, one row of 13 pixels each.
        const QPoint firstRow = at(90 + 2385, 60 + 240) + QPoint(20, 7);
        for (int row = 0; row < 3; ++row)
            x.doubleClickAt(firstRow + QPoint(0, 13 * row));
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(okShown) != black; }));

        if (!relative.isEmpty()) {
            x.clickAt(at(90 + 120 + 8, 3705 + 240 + 7)); // chkRP
            if (relative == "typed") {
                x.clickAt(at(90 + 2385 + 100, 3705 + 225 + 9)); // txtRP
                x.key("ctrl+a");
                x.type(top.path() + "/");
            }
        }
        x.clickAt(okShown);
        // Finished: Cancel has slid out and OK is back.
        QVERIFY(kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return shot.pixelColor(cancelShown) == black && shot.pixelColor(okShown) != black;
        }));
        x.clickAt(okShown);
        // The dialog is gone and the list shows the three new entries beside the first.
        QVERIFY(kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return anyOtherThan(shot, iconBox(3), Qt::white) && allOf(shot, iconBox(4), Qt::white) &&
                   shot.pixelColor(list.center()) == QColor(Qt::white);
        }));

        runTool("unzip", {"-tq", "seed.zip"}, folder, &code);
        QCOMPARE(code, 0);
        QStringList names =
            runTool("unzip", {"-Z1", "seed.zip"}, folder, &code).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(code, 0);
        QString prefix;
        if (relative == "volume")
            prefix = folder.mid(1) + "/";
        else if (relative == "typed")
            prefix = QStringLiteral("work/");
        QCOMPARE(names, (QStringList{"seed.txt", prefix + "a.txt", prefix + "b.txt", prefix + "c.txt"}));
    }
};

KZ_TEST_MAIN(EndToEndAdd)
#include "test_e2e_add.moc"
