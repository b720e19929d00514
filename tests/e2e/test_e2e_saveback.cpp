// The real program on a virtual X server: an entry opened in a stand-in editor that saves it twice in a
// row by renaming a new file over the copy gives one question, and Yes puts the new bytes into the
// archive while every other entry stays as it was.
#include "mainwindow/frmKZipLayout.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QMap>

namespace {

const QString app = QStringLiteral("KAZMO-Zip");
const QByteArray edited = "edited by the stand-in\n";

using kztest::readFile;
using kztest::writeFile;

QRect rounded(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

QStringList linesOf(const QString &path) {
    return QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

// Each entry's sizes, method, time and CRC as the outside tool lists them, by name.
QMap<QString, QString> entryFacts(const QString &archive) {
    QMap<QString, QString> facts;
    const QString listing = QString::fromUtf8(kztest::runTool("unzip", {"-lv", archive}).output);
    for (const QString &line : listing.split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() == 8 && fields[6].size() == 8 && fields[0] != u"--------")
            facts[fields[7]] = fields.mid(0, 7).join(u' ');
    }
    return facts;
}

} // namespace

class SaveBackEndToEnd : public QObject {
    Q_OBJECT
    const int S = 640, H = 480;
    const QPoint endButton{60, 427}; // End's row at 640 x 480

    // The program's message boxes: its windows named like the program, the main window aside.
    static QStringList boxesOf(kze2e::Session &x) {
        QStringList boxes =
            kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "^KAZMO-Zip$"}, x.display)
                .split(u'\n', Qt::SkipEmptyParts);
        boxes.removeAll(x.window);
        return boxes;
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void twoQuickSavesOneQuestionYes() {
        QTemporaryDir work;
        const QString archive = work.filePath("backup.zip"), source = work.filePath("src");
        writeFile(source + "/docs/readme.txt", "the old readme\n");
        writeFile(source + "/notes.txt", QByteArray(3000, 'n'));
        writeFile(source + "/data/table.bin", QByteArray(70000, '\x07'));
        QVERIFY(
            kztest::runTool("zip", {"-q", "-X", "-D", "-r", archive, "docs", "notes.txt", "data"}, source));
        const QMap<QString, QString> before = entryFacts(archive);

        // The stand-in editor: logs the copy, then saves it twice, 50 ms apart, each time by renaming
        // a new file over it, and logs that it is done.
        const QString log = work.filePath("opened.log");
        const QString opener = work.filePath("bin/xdg-open");
        writeFile(opener,
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$1\" >> \"$KZ_OPENER_LOG\"\n"
                  "( sleep 1; printf 'a first draft\\n' > \"$1.new\"; mv \"$1.new\" \"$1\"; sleep 0.05;\n"
                  "  printf '" +
                      edited.trimmed() +
                      "\\n' > \"$1.new\"; mv \"$1.new\" \"$1\";\n"
                      "  echo saved >> \"$KZ_OPENER_LOG\" ) >/dev/null 2>&1 &\n");
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment extra;
        extra.insert("PATH", work.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
        extra.insert("KZ_OPENER_LOG", log);
        QVERIFY(QDir().mkpath(work.filePath("temp")));
        WriteSetting("", "TempDir", work.filePath("temp"), app);

        kze2e::Session x;
        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(S).arg(H)));
        QVERIFY(x.startProgram(KAZMO_ZIP, {archive}, extra));
        MainLayout l = DesignLayout(15);
        LayoutPass(l, S, H);
        QPoint icon;
        QVERIFY(kze2e::waitFor(
            [&] { return !(icon = kze2e::firstDrawnPoint(x.screenshot(), rounded(l.lvZip))).isNull(); }));
        x.doubleClickAt(icon + QPoint(2, 8));
        QVERIFY(kze2e::waitFor([&] { return !linesOf(log).isEmpty(); }));
        QVERIFY(kze2e::waitFor([&] { return linesOf(log).contains("saved"); }));
        const QString copy = linesOf(log).first();
        const QString bare = QFileInfo(copy).fileName().mid(QStringLiteral("KZipTemp_").size());
        QString entry;
        for (const QString &name : before.keys())
            if (name.section(u'/', -1) == bare)
                entry = name;
        QVERIFY2(!entry.isEmpty(), qPrintable(copy));

        // One question, also once the saves have long settled.
        QVERIFY(kze2e::waitFor([&] { return !boxesOf(x).isEmpty(); }));
        QTest::qWait(2000);
        QCOMPARE(boxesOf(x).size(), 1);
        // Yes is the box's default button.
        x.key("Return");
        QVERIFY(kze2e::waitFor([&] {
            return kztest::runTool("unzip", {"-p", archive, entry}).output == edited;
        }));
        const QMap<QString, QString> after = entryFacts(archive);
        QCOMPARE(after.keys(), before.keys());
        for (const QString &name : before.keys())
            if (name != entry)
                QCOMPARE(after[name], before[name]);
        QVERIFY(kztest::runTool("unzip", {"-tq", archive}));
        QTest::qWait(2000);
        QCOMPARE(boxesOf(x).size(), 0);

        // Saved back, the copy is no unsaved change: End removes it without asking.
        x.clickAt(endButton);
        QVERIFY(x.waitForExit());
        QCOMPARE(x.program.exitCode(), 0);
        QVERIFY(!QFile::exists(copy));
    }
};

KZ_TEST_MAIN(SaveBackEndToEnd)
#include "test_e2e_saveback.moc"
