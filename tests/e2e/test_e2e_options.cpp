// The real program on a virtual X server: the Options dialog stores Play sounds switched off, and a
// double click on an entry hands its copy KZipTemp_<name> to the desktop's opener (a recording
// stand-in on PATH).
#include "mainwindow/frmKZipLayout.h"
#include "support/Twips.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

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

// The first point, row by row, where the list shows something other than its background: the first
// entry's icon in the large-icon view.
QPoint firstDrawnPoint(const QImage &shot, const QRect &list) {
    const QRect inside = list.adjusted(4, 4, -4, -4);
    const QColor background = shot.pixelColor(inside.bottomRight());
    for (int y = inside.top(); y < inside.bottom(); ++y)
        for (int x = inside.left(); x < inside.right(); ++x)
            if (shot.pixelColor(x, y) != background)
                return QPoint(x, y);
    return QPoint();
}

} // namespace

class OptionsEndToEnd : public QObject {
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

    void untickPlaySoundsThenOpenAnEntry() {
        const int S = 1024, H = 768;
        QTemporaryDir work;
        const QString src = work.filePath("src");
        QDir().mkpath(src);
        QFile text(src + "/readme.txt");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("opened from the list\n");
        text.close();
        const QString archive = work.filePath("one.zip");
        QProcess zip;
        zip.setWorkingDirectory(src);
        zip.start("zip", {"-q", archive, "readme.txt"});
        QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);

        // The stand-in opener notes each argument it is given.
        const QString log = work.filePath("opened.log");
        QDir().mkpath(work.filePath("bin"));
        QFile opener(work.filePath("bin/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$KZ_OPENER_LOG\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        QVERIFY(kze2e::waitFor([&] { return !(icon = firstDrawnPoint(x.screenshot(), list)).isNull(); }));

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
};

KZ_TEST_MAIN(OptionsEndToEnd)
#include "test_e2e_options.moc"
