// The real program on a virtual X server adds three files: Add on an archive made by `zip`, or New with
// a name typed into the chooser; the files double-clicked into the list, OK, the run to its end, OK
// again. The main window then lists the new entries, `unzip -t` accepts the archive, and the stored
// names follow the relative path choice. Cancel during a 300 MB file stops it at once, and the list
// shows what the run did add.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Pixels at 96 dots per inch (15 twips a pixel), as the program runs on the virtual screen.
int px(double twips) {
    return qRound(twips / 15);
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

// 300 MB that deflate gains nothing on and takes seconds over: one MB of noise again and again, quick
// to write.
bool writeLargeFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (char &c : block) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    for (int i = 0; i < 300; ++i) {
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

} // namespace

class EndToEndAdd : public QObject {
    Q_OBJECT
    kze2e::Session x;
    MainLayout l;
    QRect list;
    QPoint frame; // the dialog's content frame, centred over the list
    QPoint cancelShown, okShown;

    QPoint at(double left, double top) const { return frame + QPoint(px(left), px(top)); }

    // One large icon a column, the first entry's icon at the list's top left.
    QRect iconBox(int k) const { return QRect(list.left() + 30 + 80 * k, list.top() + 4, 20, 28); }

    // Makes the files a.txt, b.txt and c.txt (and any others named) in the folder.
    static bool writeFiles(const QString &folder, QStringList names) {
        names << "a.txt"
              << "b.txt"
              << "c.txt";
        for (const QString &name : names) {
            QFile f(folder + "/" + name);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write("text of " + name.toUtf8() + "\n");
        }
        return true;
    }

    // Starts the program in the folder, where the add-files dialog opens, on a screen of 1024 x 768.
    bool start(const QString &folder, const QStringList &arguments) {
        x.program.setWorkingDirectory(folder);
        return x.startServer("1024x768") && x.startProgram(KAZMO_ZIP, arguments);
    }

    // Waits for the add-files dialog: Cancel slid in, OK not yet there.
    bool dialogUp() {
        const QColor black(Qt::black);
        return kze2e::waitFor([&] { return x.screenshot().pixelColor(cancelShown) != black; }) &&
               x.screenshot().pixelColor(okShown) == black;
    }

    // Collects the three files, chooses the stored names ("" bare names, "volume" relative to "/",
    // "typed" relative to the root typed), adds them and closes the dialog with OK after "Done.".
    void addThree(const QString &relative, const QString &typedRoot) {
        const QColor black(Qt::black);
        // File1 (inside Frame3) lists a.txt, b.txt, c.txt first, one row of 13 pixels each.
        const QPoint firstRow = at(90 + 2385, 60 + 240) + QPoint(20, 7);
        for (int row = 0; row < 3; ++row)
            x.doubleClickAt(firstRow + QPoint(0, 13 * row));
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(okShown) != black; }));

        if (!relative.isEmpty()) {
            x.clickAt(at(90 + 120 + 8, 3705 + 240 + 7)); // chkRP
            if (relative == "typed") {
                x.clickAt(at(90 + 2385 + 2000, 3705 + 225 + 9)); // txtRP, whose right part stays put
                x.key("ctrl+a");
                x.type(typedRoot);
            }
        }
        x.clickAt(okShown);
        // Finished: Cancel has slid out and OK is back.
        QVERIFY(kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return shot.pixelColor(cancelShown) == black && shot.pixelColor(okShown) != black;
        }));
        x.clickAt(okShown);
    }

    // The dialog is gone and the list shows entries up to the icon place `count` - 1 and none after.
    bool listedEntries(int count) {
        return kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return anyOtherThan(shot, iconBox(count - 1), Qt::white) &&
                   allOf(shot, iconBox(count), Qt::white) &&
                   shot.pixelColor(list.center()) == QColor(Qt::white);
        });
    }

    static QStringList storedNames(const QString &archive) {
        const int code = kztest::runTool("unzip", {"-tq", archive}, QDir::rootPath()).exitCode;
        if (code != 0)
            return {QStringLiteral("unzip -t failed with %1").arg(code)};
        return QString::fromLocal8Bit(kztest::runTool("unzip", {"-Z1", archive}, QDir::rootPath()).output)
            .split('\n', Qt::SkipEmptyParts);
    }

    // Clicks New and waits until the chooser is up with its OK picture slid in.
    bool openNewChooser() {
        return kze2e::chooserOpened(x, QPoint(qRound(l.pb[btnNew].left + l.pb[btnNew].width / 2),
                                              qRound(l.pb[btnNew].top + l.pb[btnNew].height / 2)));
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        l = DesignLayout(15);
        LayoutPass(l, 1024, 768);
        list =
            QRect(qRound(l.lvZip.left), qRound(l.lvZip.top), qRound(l.lvZip.width), qRound(l.lvZip.height));
        frame = QPoint(list.left() + list.width() / 2 - px(5715) / 2,
                       list.top() + list.height() / 2 - px(4935) / 2);
        // Points of plain colour on the pictures, right of their captions.
        cancelShown = at(3805 + 1875 * 0.85, 4330 + 510 / 2.0);
        okShown = at(1870 + 1845 * 0.75, 4345 + 495 / 2.0);
    }
    void cleanup() { x.stop(); }

    void addThreeFiles_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("bare names") << "";
        QTest::newRow("relative to the volume root") << "volume";
        QTest::newRow("relative to a typed root") << "typed";
    }
    void addThreeFiles() {
        QFETCH(QString, relative);
        QTemporaryDir top;
        const QString folder = top.filePath("work");
        QDir().mkpath(folder);
        QVERIFY(writeFiles(folder, {"seed.txt"}));
        QCOMPARE(kztest::runTool("zip", {"-q", "seed.zip", "seed.txt"}, folder).exitCode, 0);
        QFile::remove(folder + "/seed.txt");

        QVERIFY(start(folder, {folder + "/seed.zip"}));
        // The first entry is listed, the place of the second is empty.
        QVERIFY(listedEntries(1));
        x.clickAt(QPoint(qRound(l.pbAdd.left + 20), qRound(l.pbAdd.top + l.pbAdd.height / 2)));
        QVERIFY(dialogUp());
        addThree(relative, top.path() + "/");
        if (QTest::currentTestFailed())
            return;
        // The three new entries beside the first.
        QVERIFY(listedEntries(4));

        QString prefix;
        if (relative == "volume")
            prefix = folder.mid(1) + "/";
        else if (relative == "typed")
            prefix = QStringLiteral("work/");
        QCOMPARE(storedNames(folder + "/seed.zip"),
                 (QStringList{"seed.txt", prefix + "a.txt", prefix + "b.txt", prefix + "c.txt"}));
    }

    // Cancel while a 300 MB file is being added: the label shows that file's progress while it runs, the
    // file is left out at once (the archive keeps what the run added before it, nothing else, and no
    // journal or temporary file stays), and Cancel then closes the dialog with the list showing the file
    // the run did add.
    void cancelDuringALargeFile() {
        QTemporaryDir folder;
        QVERIFY(writeFiles(folder.path(), {}));
        // A long name fills the label while the file runs, wider than any "n% complete." text.
        const QString large = folder.filePath("big-file-of-three-hundred-megabytes.bin");
        QVERIFY(writeLargeFile(large));
        QCOMPARE(kztest::runTool("zip", {"-q", "seed.zip", "c.txt"}, folder.path()).exitCode, 0);

        QVERIFY(start(folder.path(), {folder.filePath("seed.zip")}));
        QVERIFY(listedEntries(1));
        x.clickAt(QPoint(qRound(l.pbAdd.left + 20), qRound(l.pbAdd.top + l.pbAdd.height / 2)));
        QVERIFY(dialogUp());
        // a.txt and the large file, the first and third rows of File1 (a.txt, b.txt, big-..., c.txt).
        const QPoint firstRow = at(90 + 2385, 60 + 240) + QPoint(20, 7);
        x.doubleClickAt(firstRow);
        x.doubleClickAt(firstRow + QPoint(0, 26));
        const QColor black(Qt::black);
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(okShown) != black; }));
        x.clickAt(okShown);

        const QRect label(at(255, 4530), QSize(px(1455), px(195)));
        const QRect labelEnd = label.adjusted(px(1455) * 7 / 8, 0, 0, 0);
        QVERIFY(kze2e::waitFor([&] { return anyOtherThan(x.screenshot(), labelEnd, black); }));
        x.clickAt(cancelShown);
        // Interrupted: the label back at the files done, OK still away, Cancel still there.
        QVERIFY(kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return allOf(shot, labelEnd, black) && anyOtherThan(shot, label, black) &&
                   shot.pixelColor(okShown) == black && shot.pixelColor(cancelShown) != black;
        }));
        QCOMPARE(storedNames(folder.filePath("seed.zip")), (QStringList{"c.txt", "a.txt"}));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")),
                 QStringList());

        x.clickAt(cancelShown);
        QVERIFY(listedEntries(2));
        QFile::remove(large);
    }

    // New with a name that does not exist yet: ".zip" is added, the add-files dialog comes up at once,
    // and the archive it writes is listed under the new name.
    void newArchiveWithThreeFiles() {
        QTemporaryDir folder;
        QVERIFY(writeFiles(folder.path(), {}));
        QVERIFY(start(folder.path(), {}));
        QVERIFY(openNewChooser());
        x.type("fresh");
        x.key("Return");
        QVERIFY(dialogUp());
        QVERIFY(!QFileInfo::exists(folder.filePath("fresh.zip")));
        addThree(QString(), QString());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(listedEntries(3));
        QVERIFY(kze2e::waitFor([&] { return x.windowName() == QLatin1String("fresh.zip - KAZMO-Zip"); }));
        QCOMPARE(storedNames(folder.filePath("fresh.zip")), (QStringList{"a.txt", "b.txt", "c.txt"}));
    }
};

KZ_TEST_MAIN(EndToEndAdd)
#include "test_e2e_add.moc"
