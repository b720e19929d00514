// Open through the program's own file chooser on a virtual X server: a typed path and Enter list an
// archive made by the zip tool, Escape gives back the window as it was, and a missing name is refused
// with the German message box when no language is stored and the locale is German.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <utility>

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;

QPoint centreOf(const RectD &r) {
    return QPoint(qRound(r.left + r.width / 2), qRound(r.top + r.height / 2));
}

QRect rectOf(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

} // namespace

class OpenEndToEnd : public QObject {
    Q_OBJECT
    kze2e::Session x;
    QTemporaryDir work;
    MainLayout layout;

    // Clicks Open and waits until the chooser is up with its OK picture slid in.
    bool openChooser() { return kze2e::chooserOpened(x, centreOf(layout.pb[btnOpen])); }

    bool chooserGone() {
        return kze2e::waitFor([&] {
            return kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "file chooser$"}, x.display)
                .isEmpty();
        });
    }

    // The title and the list as the screen shows them.
    QImage titleAndList() {
        const QRect area = rectOf(layout.lblFilename).united(rectOf(layout.lvZip));
        return x.screenshot().copy(area);
    }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        layout = DesignLayout(15);
        LayoutPass(layout, kScreenWidth, kScreenHeight);
    }
    void cleanup() { x.stop(); }

    void openEscapeAndMissingName() {
        const QString archive = work.filePath("Photos.zip");
        for (const char *name : {"first.txt", "second.txt"}) {
            QFile f(work.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("some text\n");
        }
        QProcess zip;
        zip.setWorkingDirectory(work.path());
        zip.start("zip", {"-q", archive, "first.txt", "second.txt"});
        QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);

        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(kScreenWidth).arg(kScreenHeight)));
        // No "Language" is stored: a German locale gives the German messages.
        QProcessEnvironment german;
        german.insert("LC_ALL", "de_DE.UTF-8");
        QVERIFY(x.startProgram(KAZMO_ZIP, {}, german));

        // A typed path and Enter: the archive is listed and the caption names it.
        QVERIFY(openChooser());
        x.type(archive);
        x.key("Return");
        QVERIFY(chooserGone());
        QVERIFY(kze2e::waitFor([&] { return x.windowName() == QLatin1String("Photos.zip - KAZMO-Zip"); }));

        // Escape: the same title and list again, the caption untouched.
        // The caption changes as the listing starts: wait for the list drawn (its empty middle white)
        // and for two looks in a row that agree.
        QVERIFY(x.pixelBecomes(centreOf(layout.lvZip), QColor(Qt::white)));
        QImage before = titleAndList();
        QVERIFY(kze2e::waitFor([&] {
            const QImage again = titleAndList();
            return std::exchange(before, again) == again;
        }));
        QVERIFY(openChooser());
        QVERIFY(titleAndList() != before); // "Open" in the title, the list hidden
        x.key("Escape");
        QVERIFY(chooserGone());
        QVERIFY(kze2e::waitFor([&] { return titleAndList() == before; }));
        QCOMPARE(x.windowName(), QStringLiteral("Photos.zip - KAZMO-Zip"));

        // A missing name in the must-exist mode: the German message box, the chooser stays open.
        QVERIFY(openChooser());
        x.type(work.filePath("missing.zip"));
        x.key("Return");
        const QString box = x.waitForWindow(QStringLiteral("^Fehler!$"));
        QVERIFY(!box.isEmpty());
        x.key("Return");
        QVERIFY(kze2e::waitFor([&] {
            return kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "^Fehler!$"}, x.display)
                .isEmpty();
        }));
        QVERIFY(!kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "file chooser$"}, x.display)
                     .isEmpty());
        x.key("Escape");
        QVERIFY(chooserGone());
        QCOMPARE(x.windowName(), QStringLiteral("Photos.zip - KAZMO-Zip"));
        QCOMPARE(x.program.state(), QProcess::Running);
    }
};

KZ_TEST_MAIN(OpenEndToEnd)
#include "test_e2e_open.moc"
