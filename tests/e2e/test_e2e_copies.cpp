// The real program on a virtual X server, twice at once: each run's End removes only the copy of an
// opened entry that it made, so the other run's copy and the user's own KZipTemp_ files stay; a run that
// dies leaves its copy to the next start, which removes it.
#include "mainwindow/frmKZipLayout.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QProcess>

namespace {

const QString app = QStringLiteral("KAZMO-Zip");

QRect rounded(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

using kztest::readFile;
using kztest::writeFile;

QStringList linesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// An archive of one file readme.txt with the content, made by zip.
bool zipReadme(const QString &archive, const QByteArray &content) {
    const QString folder = archive + ".src";
    writeFile(folder + "/readme.txt", content);
    return bool(kztest::runTool("zip", {"-q", "-X", archive, "readme.txt"}, folder));
}

} // namespace

class CopiesEndToEnd : public QObject {
    Q_OBJECT
    const int S = 640, H = 480;
    const QPoint endButton{60, 427}; // End's row at 640 x 480

    // Starts the program on the session's screen with the archive and opens its only entry by a double
    // click; true once the opener got a new path.
    bool startAndOpen(kze2e::Session &x, const QString &archive, const QProcessEnvironment &extra,
                      const QString &log) {
        if (!x.startProgram(KAZMO_ZIP, {archive}, extra))
            return false;
        MainLayout l = DesignLayout(15);
        LayoutPass(l, S, H);
        const QRect list = rounded(l.lvZip);
        QPoint icon;
        if (!kze2e::waitFor([&] { return !(icon = kze2e::firstDrawnPoint(x.screenshot(), list)).isNull(); }))
            return false;
        const qsizetype before = linesOf(log).size();
        x.doubleClickAt(icon + QPoint(2, 8));
        return kze2e::waitFor([&] { return linesOf(log).size() > before; });
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void twoRunsAndTheUsersFiles() {
        QTemporaryDir work;
        const QString one = work.filePath("one.zip"), two = work.filePath("two.zip");
        QVERIFY(zipReadme(one, "from one\n"));
        QVERIFY(zipReadme(two, "from two\n"));
        const QString log = work.filePath("opened.log");
        const QString opener = work.filePath("bin/xdg-open");
        writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$KZ_OPENER_LOG\"\n");
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment extra;
        extra.insert("PATH", work.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
        extra.insert("KZ_OPENER_LOG", log);

        // The user's own files in the temporary folder, one of them at the first copy's name.
        const QString temp = work.filePath("temp");
        writeFile(temp + "/KZipTemp_readme.txt", "the user's readme\n");
        writeFile(temp + "/KZipTemp_mine.txt", "the user's\n");
        WriteSetting("", "TempDir", temp, app);
        const auto usersFilesAreThere = [&] {
            QCOMPARE(readFile(temp + "/KZipTemp_readme.txt"), QByteArray("the user's readme\n"));
            QCOMPARE(readFile(temp + "/KZipTemp_mine.txt"), QByteArray("the user's\n"));
        };

        kze2e::Session first, second;
        QVERIFY(first.startServer(QStringLiteral("%1x%2").arg(S).arg(H)));
        QVERIFY(second.startServer(QStringLiteral("%1x%2").arg(S).arg(H)));
        QVERIFY(startAndOpen(first, one, extra, log));
        QVERIFY(startAndOpen(second, two, extra, log));
        const QString firstCopy = temp + "/KZipTemp_2_readme.txt",
                      secondCopy = temp + "/KZipTemp_3_readme.txt";
        QCOMPARE(linesOf(log), (QStringList{firstCopy, secondCopy}));

        // The second run ends: its copy goes, the first run's (still open in its viewer) stays.
        second.clickAt(endButton);
        QVERIFY(second.waitForExit());
        QCOMPARE(second.program.exitCode(), 0);
        QVERIFY(!QFile::exists(secondCopy));
        QCOMPARE(readFile(firstCopy), QByteArray("from one\n"));
        usersFilesAreThere();

        // The first run dies without End: its copy stays until the next start, which removes it.
        first.stop();
        QVERIFY(QFile::exists(firstCopy));
        QVERIFY(second.startProgram(KAZMO_ZIP, {}, extra));
        QVERIFY(kze2e::waitFor([&] { return !QFile::exists(firstCopy); }));
        usersFilesAreThere();
        second.clickAt(endButton);
        QVERIFY(second.waitForExit());
        QCOMPARE(QDir(temp).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"KZipTemp_mine.txt", "KZipTemp_readme.txt"}));
    }
};

KZ_TEST_MAIN(CopiesEndToEnd)
#include "test_e2e_copies.moc"
