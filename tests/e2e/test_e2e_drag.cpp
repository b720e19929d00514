// The real program on a virtual X server drags entries out of its list with the pointer onto drop
// targets of the tests' own (tests/e2e/drop_target.cpp): one taking the file addresses as a file
// manager does, one taking the direct-save protocol, one asking for the data while the pointer only
// hovers as browsers do. What arrives is compared byte for byte with what unzip makes of the archive;
// a cancelled drag and the End command leave none of the program's private drag folders behind.
#include "mainwindow/frmKZipLayout.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

using kztest::readFile;
using kztest::writeFile;

// Every file and folder below root by its relative path: a folder as "/", a file as its bytes.
QMap<QString, QByteArray> treeOf(const QString &root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        tree.insert(relative, it.fileInfo().isDir() ? QByteArray("/") : readFile(path));
    }
    return tree;
}

// Three top-level rows, one a folder with a folder inside; b.bin large enough to take a moment.
bool makeArchive(const QString &work, const QString &archive, const QString &password) {
    const QString src = work + "/src";
    writeFile(src + "/a.txt", "alpha\n");
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += char((unsigned(i) * 7919u) % 251u);
    writeFile(src + "/b.bin", bytes);
    writeFile(src + "/docs/x.txt", "in the folder\n");
    writeFile(src + "/docs/sub/y.txt", "deeper\n");
    QStringList arguments{"-q", "-r", "-X"};
    if (!password.isEmpty())
        arguments << "-P" << password;
    return bool(kztest::runTool("zip",
                                arguments << archive << "a.txt"
                                          << "b.bin"
                                          << "docs",
                                src));
}

// What unzip makes of the archive.
QMap<QString, QByteArray> unzipped(const QString &archive, const QString &folder, const QString &password) {
    QStringList arguments{"-q"};
    if (!password.isEmpty())
        arguments << "-P" << password;
    kztest::runTool("unzip", arguments << archive << "-d" << folder);
    return treeOf(folder);
}

// The runs' drag folders and what lies in each.
QStringList dragFolders() {
    QStringList found;
    QDirIterator it(DefaultTempFolder() + "/drag", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

QRect rounded(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

} // namespace

class DragEndToEnd : public QObject {
    Q_OBJECT
    kze2e::Session x;
    QProcess target;
    QRect list;
    QPoint firstIcon;
    QRect targetArea;

    // The program with the archive, its whole list selected, and a drop target in the mode over the
    // right part of the list, mapped after the program's window so it lies on top.
    bool start(const QString &archive, const QString &mode, const QString &out) {
        if (!x.startServer(QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)) ||
            !x.startProgram(KAZMO_ZIP, {archive}))
            return false;
        MainLayout layout = DesignLayout(15);
        LayoutPass(layout, kWidth, kHeight);
        list = rounded(layout.lvZip);
        if (!kze2e::waitFor(
                [&] { return !(firstIcon = kze2e::firstDrawnPoint(x.screenshot(), list)).isNull(); }))
            return false;
        firstIcon += QPoint(2, 8);
        targetArea = QRect(list.center().x() + 60, list.top() + 60, 200, 200);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        target.setProcessEnvironment(env);
        target.start(KZ_DROP_TARGET,
                     {mode, out, QString::number(targetArea.x()), QString::number(targetArea.y()),
                      QString::number(targetArea.width()), QString::number(targetArea.height())});
        if (!kze2e::waitFor([&] {
                return !kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "^drop target$"},
                                   x.display, 5000)
                            .isEmpty();
            }))
            return false;
        // A click on the list's empty part gives it the keys (one on an icon and the press that drags
        // would make a double click, which opens the entry).
        x.clickAt(list.bottomLeft() + QPoint(40, -20));
        x.key("ctrl+a");
        return true;
    }

    // Presses on the first icon and moves in steps onto the target; releases there unless told not to.
    void drag(bool release = true) {
        const auto move = [&](QPoint at) {
            kze2e::run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())}, x.display);
            QTest::qWait(80);
        };
        move(firstIcon);
        kze2e::run("xdotool", {"mousedown", "1"}, x.display);
        QTest::qWait(80);
        const QPoint end = targetArea.center();
        for (int step = 1; step <= 12; ++step)
            move(firstIcon + (end - firstIcon) * step / 12);
        move(end + QPoint(3, 3));
        if (release)
            kze2e::run("xdotool", {"mouseup", "1"}, x.display);
    }

    void stopAll() {
        if (target.state() != QProcess::NotRunning) {
            target.kill();
            target.waitForFinished();
        }
        x.stop();
    }

    // End by its key on the main window; true once the program has ended.
    bool end() {
        kze2e::run("xdotool", {"windowfocus", "--sync", x.window}, x.display);
        x.key("alt+F4");
        return x.waitForExit();
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable("unzip").isEmpty())
            QSKIP("unzip is not installed");
    }
    void cleanup() { stopAll(); }

    void dropTakesTheTree_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        // The Overwrite option as stored (empty: none stored) and, with one, a file of the user's
        // already where a.txt goes.
        QTest::addColumn<QString>("overwrite");
        QTest::addColumn<QByteArray>("aTxtAfter");
        QTest::newRow("addresses") << "uri"
                                   << ""
                                   << "" << QByteArray("alpha\n");
        QTest::newRow("addresses, encrypted") << "uri"
                                              << "drag-secret"
                                              << "" << QByteArray("alpha\n");
        QTest::newRow("direct save") << "xds"
                                     << ""
                                     << "" << QByteArray("alpha\n");
        QTest::newRow("direct save, encrypted") << "xds"
                                                << "drag-secret"
                                                << "" << QByteArray("alpha\n");
        QTest::newRow("direct save, Overwrite Always") << "xds"
                                                       << ""
                                                       << " 1" << QByteArray("alpha\n");
        QTest::newRow("direct save, Overwrite Never") << "xds"
                                                      << ""
                                                      << " 2" << QByteArray("the user's\n");
    }
    void dropTakesTheTree() {
        QFETCH(QString, mode);
        QFETCH(QString, password);
        QFETCH(QString, overwrite);
        QFETCH(QByteArray, aTxtAfter);
        QTemporaryDir work;
        const QString archive = work.filePath("three.zip"), out = work.filePath("out");
        QVERIFY(makeArchive(work.path(), archive, password));
        QDir().mkpath(out);
        if (!overwrite.isEmpty()) {
            WriteSetting("", "Overwrite", overwrite, "KAZMO-Zip");
            writeFile(out + "/a.txt", "the user's\n");
        }
        QVERIFY(start(archive, mode, out));
        if (!password.isEmpty()) {
            // The first press asks, no drag starts; the password holds for the next.
            drag();
            const QString box = x.waitForWindow("^KAZMO-Zip$");
            QVERIFY(!box.isEmpty());
            QTest::qWait(300);
            x.type(password);
            x.key("Return");
            QVERIFY(kze2e::waitFor([&] {
                return kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "^KAZMO-Zip$"}, x.display)
                           .split('\n', Qt::SkipEmptyParts)
                           .size() <= 1;
            }));
            QVERIFY(!QFile::exists(out + ".done"));
        }
        drag();
        const bool dropped = kze2e::waitFor([&] { return QFile::exists(out + ".done"); });
        if (!dropped)
            x.saveScreenshot(QDir::current().filePath("test_e2e_drag-" + mode + ".png"));
        QVERIFY(dropped);
        if (mode == "xds") {
            QCOMPARE(readFile(out + ".done"), QByteArray("S"));
            // Written straight into the folder: nothing went through a private folder.
            QCOMPARE(dragFolders(), QStringList());
        } else {
            QVERIFY2(!readFile(out + ".done").contains("failed"), readFile(out + ".done").constData());
        }
        QMap<QString, QByteArray> expected = unzipped(archive, work.filePath("reference"), password);
        expected["a.txt"] = aTxtAfter;
        QCOMPARE(treeOf(out), expected);
        QVERIFY(end());
        QCOMPARE(dragFolders(), QStringList());
    }

    // A wrong password gives no file and leaves no drag hanging: the drop takes nothing, and the next
    // press asks again.
    void wrongPasswordGivesNoFile() {
        QTemporaryDir work;
        const QString archive = work.filePath("three.zip"), out = work.filePath("out");
        QVERIFY(makeArchive(work.path(), archive, "drag-secret"));
        QDir().mkpath(out);
        QVERIFY(start(archive, "uri", out));
        for (int attempt = 0; attempt < 2; ++attempt) {
            drag();
            QVERIFY(!x.waitForWindow("^KAZMO-Zip$").isEmpty());
            QTest::qWait(300);
            x.type("wrong");
            x.key("Return");
            QVERIFY(kze2e::waitFor([&] {
                return kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "^KAZMO-Zip$"}, x.display)
                           .split('\n', Qt::SkipEmptyParts)
                           .size() <= 1;
            }));
            QFile::remove(out + ".done");
            drag();
            QVERIFY(kze2e::waitFor([&] { return QFile::exists(out + ".done"); }));
            // Every item holds an encrypted entry: none came out.
            QCOMPARE(readFile(out + ".done"), QByteArray());
            QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        }
        QVERIFY(end());
        QCOMPARE(dragFolders(), QStringList());
    }

    // A target that asks for the data while the pointer only hovers, then Escape: whatever the early
    // request extracted goes with the drag, and nothing half written is left.
    void cancelledDragLeavesNothing() {
        QTemporaryDir work;
        const QString archive = work.filePath("three.zip"), out = work.filePath("out");
        QVERIFY(makeArchive(work.path(), archive, QString()));
        QDir().mkpath(out);
        QVERIFY(start(archive, "hover", out));
        drag(false);
        QVERIFY(kze2e::waitFor([&] { return readFile(out + ".hover").contains("file://"); }));
        // The same files for every request: one extraction, all of it in place.
        const QList<QByteArray> addresses = readFile(out + ".hover").trimmed().split('\n');
        QCOMPARE(addresses.size(), 3);
        x.key("Escape");
        kze2e::run("xdotool", {"mouseup", "1"}, x.display);
        QVERIFY(kze2e::waitFor([&] {
            const QStringList left = dragFolders();
            return left.size() == 1 && left.first().section('/', -1).startsWith("run-");
        }));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(end());
        QCOMPARE(dragFolders(), QStringList());
    }

    // A run that is killed leaves its drag folder to the next start, which removes it.
    void killedRunsFoldersGoAtNextStart() {
        QTemporaryDir work;
        const QString archive = work.filePath("three.zip"), out = work.filePath("out");
        QVERIFY(makeArchive(work.path(), archive, QString()));
        QDir().mkpath(out);
        QVERIFY(start(archive, "uri", out));
        drag();
        QVERIFY(kze2e::waitFor([&] { return QFile::exists(out + ".done"); }));
        QVERIFY(!dragFolders().isEmpty());
        stopAll();
        QVERIFY(!dragFolders().isEmpty());
        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)));
        QVERIFY(x.startProgram(KAZMO_ZIP));
        QVERIFY(kze2e::waitFor([&] { return dragFolders().isEmpty(); }));
    }
};

KZ_TEST_MAIN(DragEndToEnd)
#include "test_e2e_drag.moc"
