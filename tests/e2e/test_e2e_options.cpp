// The real program on a virtual X server: the Options dialog stores Play sounds switched off, a double
// click on an entry hands its copy KZipTemp_<name> to the desktop's opener (a recording stand-in on
// PATH), and the README's picture of the program with an archive listed.
#include "mainwindow/frmKZipLayout.h"
#include "support/Twips.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace {

QRect rounded(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

QStringList linesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A file with the content and the modification time given.
bool makeFile(const QString &path, const QByteArray &content,
              const QDateTime &when = QDateTime::currentDateTime()) {
    kztest::writeFile(path, content);
    QFile f(path);
    return f.open(QIODevice::Append) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// The named files of the folder in a new archive, made by zip.
bool zipFiles(const QString &folder, const QStringList &names, const QString &archive) {
    return bool(kztest::runTool("zip", QStringList{"-q", "-X", archive} + names, folder));
}

// The repository's docs folder, found from this file's place in it.
QString docsFolder() {
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../docs"));
}

} // namespace

class OptionsEndToEnd : public QObject {
    Q_OBJECT
    kze2e::Session x;
    const int S = 1024, H = 768;

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(false); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void cleanup() { x.stop(); }

    void untickPlaySoundsThenOpenAnEntry() {
        QTemporaryDir work;
        QVERIFY(makeFile(work.filePath("src/readme.txt"), "opened from the list\n"));
        const QString archive = work.filePath("one.zip");
        QVERIFY(zipFiles(work.filePath("src"), {"readme.txt"}, archive));

        // The stand-in opener notes each argument it is given.
        const QString log = work.filePath("opened.log");
        const QString opener = work.filePath("bin/xdg-open");
        QVERIFY(makeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$KZ_OPENER_LOG\"\n"));
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment extra;
        extra.insert("PATH", work.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
        extra.insert("KZ_OPENER_LOG", log);

        const QString temp = work.filePath("temp");
        QDir().mkpath(temp);
        WriteSetting("", "TempDir", temp, "KAZMO-Zip");
        WriteSetting("Main", "Sound", " 1", "QJ");

        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(S).arg(H)));
        QVERIFY(x.startProgram(KAZMO_ZIP, {archive}, extra));
        MainLayout l = DesignLayout(15);
        LayoutPass(l, S, H);
        const QRect list = rounded(l.lvZip);
        QPoint icon;
        QVERIFY(
            kze2e::waitFor([&] { return !(icon = kze2e::firstDrawnPoint(x.screenshot(), list)).isNull(); }));

        // Options: the dialog lies over the list with its frame centred; Cancel's left edge is the
        // last place the slide-in reaches.
        x.clickAt(rounded(l.pb[btnOptions]).center());
        const int frameWidth = TwipsToPixels(4185), frameHeight = TwipsToPixels(2040);
        const QPoint frame =
            list.topLeft() + QPoint(list.width() / 2 - frameWidth / 2, list.height() / 2 - frameHeight / 2);
        auto at = [&](double leftTwips, double topTwips) {
            return frame + QPoint(TwipsToPixels(leftTwips), TwipsToPixels(topTwips));
        };
        QVERIFY(kze2e::waitFor(
            [&] { return x.screenshot().pixelColor(at(2115 + 60, 1486 + 255)) != Qt::black; }));

        x.clickAt(at(1350 + 600, 885 + 120)); // Play sounds
        x.clickAt(at(200 + 920, 1500 + 250)); // OK
        QVERIFY(kze2e::waitFor([] { return ReadSetting("Main", "Sound", "", "QJ") == QLatin1String(" 0"); }));
        QCOMPARE(ReadSetting("", "TempDir", "", "KAZMO-Zip"), temp);

        // The dialog has gone; the entry opens on a double click.
        QVERIFY(kze2e::waitFor([&] { return x.screenshot().pixelColor(icon) != Qt::black; }));
        x.doubleClickAt(icon + QPoint(2, 8));
        QVERIFY(kze2e::waitFor([&] { return !linesOf(log).isEmpty(); }));
        QCOMPARE(linesOf(log), QStringList{temp + "/KZipTemp_readme.txt"});
        QFile copy(temp + "/KZipTemp_readme.txt");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("opened from the list\n"));
    }

    // The README's picture: an archive listed in the report view. Its files have fixed dates, so the
    // picture changes only when the program's look does, and docs/screenshot.png is written only then.
    void readmePicture() {
        QTemporaryDir work;
        const QDateTime when(QDate(2024, 5, 17), QTime(14, 30));
        const QList<QPair<QString, int>> files = {
            {"README.txt", 2400},         {"docs/manual.pdf", 182000},  {"docs/notes.md", 5100},
            {"src/main.c", 12800},        {"src/zipview.h", 3300},      {"images/logo.png", 48200},
            {"images/photo.jpg", 912000}, {"music/theme.ogg", 1450000}, {"data/figures.csv", 27600},
        };
        QStringList names;
        for (const auto &[name, size] : files) {
            QVERIFY(makeFile(work.filePath("project/" + name), QByteArray(size, 'k'),
                             when.addSecs(names.size() * 3600)));
            names << name;
        }
        const QString archive = work.filePath("project.zip");
        QVERIFY(zipFiles(work.filePath("project"), names, archive));
        // The report view with its columns widened as a user would.
        WriteSetting("lv", "Style", " 3", "KAZMO-Zip");
        const int widths[] = {190, 100, 140, 70, 130};
        for (int i = 0; i < 5; ++i)
            WriteSetting("lv", QStringLiteral("CH%1").arg(i + 1), NumberText(widths[i]), "KAZMO-Zip");

        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(S).arg(H)));
        QVERIFY(x.startProgram(KAZMO_ZIP, {archive}));
        // The pointer rests where it lights nothing; the caption names the archive once it is listed.
        x.moveTo(QPoint(S - 2, H - 2));
        QVERIFY(kze2e::waitFor([&] { return x.windowName() == QLatin1String("project.zip - KAZMO-Zip"); }));
        QImage shot;
        // Two equal pictures in a row: nothing is still being drawn.
        QVERIFY(kze2e::waitFor([&] {
            const QImage before = x.screenshot();
            QTest::qWait(300);
            shot = x.screenshot();
            return !shot.isNull() && shot == before;
        }));
        QCOMPARE(shot.size(), QSize(S, H));

        const QString target = docsFolder() + "/screenshot.png";
        const QImage kept(target);
        if (kept.convertToFormat(QImage::Format_RGB32) != shot.convertToFormat(QImage::Format_RGB32)) {
            QDir().mkpath(docsFolder());
            QVERIFY(shot.save(target));
        }
    }
};

KZ_TEST_MAIN(OptionsEndToEnd)
#include "test_e2e_options.moc"
