// The real program on a virtual X server takes files dragged from a file manager's stand-in with the
// pointer: two files and a folder dropped on the list's empty space go in at the top, dropped on a
// folder row they go under that folder. The add-files dialog's run adds them and ends with OK; the
// archive then holds them, `unzip -t` accepts it and the list shows them.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QProcess>

namespace {

int px(double twips) {
    return qRound(twips / 15);
}

QStringList storedNames(const QString &archive) {
    if (kztest::runTool("unzip", {"-tq", archive}, QDir::rootPath()).exitCode != 0)
        return {QStringLiteral("unzip -t failed")};
    QStringList names =
        QString::fromLocal8Bit(kztest::runTool("unzip", {"-Z1", archive}, QDir::rootPath()).output)
            .split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

} // namespace

class EndToEndDropIn : public QObject {
    Q_OBJECT
    kze2e::Session x;
    MainLayout l;
    QRect list;
    QPoint okShown, cancelShown;

    // Presses on the stand-in's window, drags to the target in small steps and lets go there, as a
    // hand does; the stand-in's answer tells whether the program took the drop.
    bool dragFromStandIn(const QStringList &files, QPoint target) {
        QProcess source;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        source.setProcessEnvironment(env);
        const QPoint from(70, 300); // over the window's left column
        source.start(DRAG_SOURCE,
                     QStringList{QStringLiteral("%1,%2").arg(from.x() - 60).arg(from.y() - 40)} + files);
        if (x.waitForWindow("^drag source$").isEmpty())
            return false;
        QStringList steps{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                          "1"};
        for (int i = 1; i <= 8; ++i) {
            const QPoint p = from + (target - from) * i / 8;
            steps << "sleep"
                  << "0.15"
                  << "mousemove" << QString::number(p.x()) << QString::number(p.y());
        }
        steps << "sleep"
              << "0.3"
              << "mousemove" << QString::number(target.x() + 1) << QString::number(target.y()) << "sleep"
              << "0.3"
              << "mouseup"
              << "1";
        kze2e::run("xdotool", steps, x.display);
        QByteArray answer;
        kze2e::waitFor([&] {
            answer += source.readAllStandardOutput();
            return answer.contains('\n') || source.state() == QProcess::NotRunning;
        });
        source.kill();
        source.waitForFinished();
        return answer.trimmed() == "dropped 1";
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        l = DesignLayout(15);
        LayoutPass(l, 1024, 768);
        list =
            QRect(qRound(l.lvZip.left), qRound(l.lvZip.top), qRound(l.lvZip.width), qRound(l.lvZip.height));
        // The add-files dialog's content frame is centred over the list.
        const QPoint frame(list.left() + list.width() / 2 - px(5715) / 2,
                           list.top() + list.height() / 2 - px(4935) / 2);
        okShown = frame + QPoint(px(1870 + 1845 * 0.75), px(4345 + 495 / 2.0));
        cancelShown = frame + QPoint(px(3805 + 1875 * 0.85), px(4330 + 510 / 2.0));
    }
    void cleanup() { x.stop(); }

    void dragTwoFilesAndAFolderIn_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("on the list") << "list"
                                     << "";
        QTest::newRow("on a folder row") << "folder row"
                                         << "docs/";
    }
    void dragTwoFilesAndAFolderIn() {
        QFETCH(QString, target);
        QFETCH(QString, prefix);
        QTemporaryDir top;
        const QString work = top.filePath("work"), outside = top.filePath("outside");
        for (const QString &file : {work + "/docs/old.txt", work + "/seed.txt", outside + "/a.txt",
                                    outside + "/b.txt", outside + "/photos/c.txt"})
            kztest::writeFile(file, "text of " + QFileInfo(file).fileName().toUtf8() + "\n");
        QVERIFY(kztest::runTool("zip", {"-q", "seed.zip", "docs/", "docs/old.txt", "seed.txt"}, work));
        x.program.setWorkingDirectory(work);
        QVERIFY(x.startServer("1024x768"));
        QVERIFY(x.startProgram(KAZMO_ZIP, {work + "/seed.zip"}));
        // The folder row "docs/" is the first large icon; the list's lower right is empty space.
        const QPoint folderRow(list.left() + 43, list.top() + 20);
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(folderRow) != QColor(Qt::white); }));

        const QPoint at = target == "list" ? list.bottomRight() - QPoint(40, 40) : folderRow;
        QVERIFY(dragFromStandIn({outside + "/a.txt", outside + "/b.txt", outside + "/photos"}, at));
        QStringList expected{"docs/",
                             "docs/old.txt",
                             "seed.txt",
                             prefix + "a.txt",
                             prefix + "b.txt",
                             prefix + "photos/",
                             prefix + "photos/c.txt"};
        expected.sort();
        QVERIFY(kze2e::waitFor([&] { return storedNames(work + "/seed.zip") == expected; }));
        // The run ends with OK in view and Cancel gone; OK closes the dialog and the list is read again.
        QVERIFY(kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return shot.pixelColor(cancelShown) == QColor(Qt::black) &&
                   shot.pixelColor(okShown) != QColor(Qt::black);
        }));
        x.clickAt(okShown);
        // Seven entries: the seventh large icon (one every 84 pixels) is drawn.
        const QPoint seventh = folderRow + QPoint(84 * 6, 0);
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(seventh) != QColor(Qt::white); }));
        QCOMPARE(storedNames(work + "/seed.zip"), expected);
        QCOMPARE(kztest::readFile(outside + "/photos/c.txt"), QByteArray("text of c.txt\n"));
    }
};

KZ_TEST_MAIN(EndToEndDropIn)
#include "test_e2e_dropin.moc"
