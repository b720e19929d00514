// The picture in the README: the real program at 1024 x 768 with an archive listed in the report view.
// The archive's files have fixed dates, so the picture changes only when the program's look does; it is
// written to docs/screenshot.png only then.
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The repository's docs folder, found from this file's place in it.
QString docsFolder() {
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../docs"));
}

bool makeFile(const QString &path, const QByteArray &content, const QDateTime &when) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.flush())
        return false;
    return f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

class ScreenshotEndToEnd : public QObject {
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

    void readmePicture() {
        const int S = 1024, H = 768;
        QTemporaryDir work;
        const QString src = work.filePath("project");
        const QDateTime when(QDate(2024, 5, 17), QTime(14, 30));
        const QList<QPair<QString, int>> files = {
            {"README.txt", 2400},         {"docs/manual.pdf", 182000},  {"docs/notes.md", 5100},
            {"src/main.c", 12800},        {"src/zipview.h", 3300},      {"images/logo.png", 48200},
            {"images/photo.jpg", 912000}, {"music/theme.ogg", 1450000}, {"data/figures.csv", 27600},
        };
        QStringList names;
        for (const auto &[name, size] : files) {
            QVERIFY(makeFile(src + "/" + name, QByteArray(size, 'k'), when.addSecs(names.size() * 3600)));
            names << name;
        }
        const QString archive = work.filePath("project.zip");
        QProcess zip;
        zip.setWorkingDirectory(src);
        zip.start("zip", QStringList{"-q", "-X", archive} + names);
        QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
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

KZ_TEST_MAIN(ScreenshotEndToEnd)
#include "test_e2e_screenshot.moc"
