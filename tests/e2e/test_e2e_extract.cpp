// The real program on a virtual X server extracts two selected entries of an archive made by zip, with
// their folders, into the archive's folder (not the folder it was started in, whose files stay as they
// are); then again over the files it wrote, where the last extraction went, with the overwrite prompt
// answered All.
#include "mainwindow/frmKZipLayout.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString app = QStringLiteral("KAZMO-Zip");
constexpr int kWidth = 1024, kHeight = 768;

using kztest::readFile;
using kztest::writeFile;

// Points of the extract dialog on the screen: it lies over the list with its content frame (392 x 272
// pixels at 96 dpi) centred in it; design places inside the frame are in twips.
struct DialogPoints {
    QPoint frame;
    explicit DialogPoints(const RectD &list) {
        const int width = qRound(list.width), height = qRound(list.height);
        frame = QPoint(qRound(list.left) + width / 2 - 392 / 2, qRound(list.top) + height / 2 - 272 / 2);
    }
    QPoint at(double leftTwips, double topTwips) const {
        return frame + QPoint(qRound(leftTwips / 15), qRound(topTwips / 15));
    }
    // Spots on the coloured part of each picture at its shown place, clear of its words and sign.
    QPoint ok() const { return at(1965 + 1570, 3465 + 247); }
    QPoint cancel() const { return at(3885 + 1650, 3465 + 255); }
    // The left ends of Selected files and Honour directories, where their marks are drawn.
    QRect selectedMark() const { return QRect(at(120 + 240, 120 + 600), QSize(16, 13)); }
    QRect honourMark() const { return QRect(at(1920 + 120, 120 + 600), QSize(16, 17)); }
};

const QColor okBlue(0x00A5F7), cancelRed(0xDE524A);

// Waits until a window other than the main window has the keyboard: the dialog that just opened.
bool dialogHasKeys(kze2e::Session &x) {
    return kze2e::waitFor([&] {
        const QString focused = kze2e::run("xdotool", {"getwindowfocus"}, x.display);
        return !focused.isEmpty() && focused != x.window;
    });
}

// Presses the keys and waits until the screen shows their effect inside the area: a button chosen by
// its mnemonic changes a moment after the key, once its press has been shown.
// A mnemonic clicks its button a moment after the key (the button is drawn pressed and focused first),
// so the area must have changed and come to rest: two looks a while apart alike.
bool keyChanges(kze2e::Session &x, const QString &keys, const QRect &area) {
    const QImage before = x.screenshot().copy(area);
    x.key(keys);
    QImage last = before;
    return kze2e::waitFor([&] {
        const QImage now = x.screenshot().copy(area);
        const bool settled = now == last && now != before;
        last = now;
        if (!settled)
            QTest::qWait(250);
        return settled;
    });
}

} // namespace

class ExtractEndToEnd : public QObject {
    Q_OBJECT
    kze2e::Session x;

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void cleanup() { x.stop(); }

    void extractSelectedWithFolders() {
        QTemporaryDir work;
        const QString src = work.filePath("src"), out = work.filePath("out"),
                      started = work.filePath("started");
        writeFile(src + "/docs/readme.txt", "read me first\n");
        writeFile(src + "/main.c", "int main(void) { return 0; }\n");
        writeFile(src + "/zz-other.txt", "not chosen\n");
        // The user's own file of that name where the program is started: never the target.
        writeFile(started + "/main.c", "the user's own\n");
        QDir().mkpath(out);
        const QString archive = out + "/project.zip";
        QVERIFY(kztest::runTool("zip", {"-q", "-r", "-D", archive, "docs", "main.c", "zz-other.txt"}, src));
        // The report view lists the entries as rows sorted by name: main.c, readme.txt, zz-other.txt.
        WriteSetting("lv", "Style", " 3", app);

        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)));
        // The dialog's folder list starts beside the archive, not in the program's current folder.
        x.program.setWorkingDirectory(started);
        QVERIFY(x.startProgram(KAZMO_ZIP, {archive}));
        MainLayout layout = DesignLayout(15);
        LayoutPass(layout, kWidth, kHeight);
        const RectD &list = layout.lvZip;
        const RectD &extract = layout.pbExtract;
        const QPoint extractButton(qRound(extract.left + extract.width / 2),
                                   qRound(extract.top + extract.height / 2));
        const DialogPoints dialog(list);
        QVERIFY(x.pixelBecomes(QPoint(qRound(list.left) + 3, qRound(list.bottom()) - 3), Qt::white));

        // The first two rows: a click on the empty part of the list gives it the keys.
        x.clickAt(QPoint(qRound(list.left) + 40, qRound(list.bottom()) - 20));
        x.key("Home");
        x.key("shift+Down");

        // First run: Selected files, Honour directories, OK.
        x.clickAt(extractButton);
        QVERIFY(x.pixelBecomes(dialog.cancel(), cancelRed));
        QVERIFY(x.pixelBecomes(dialog.ok(), okBlue));
        QVERIFY(dialogHasKeys(x));
        QVERIFY(keyChanges(x, "alt+s", dialog.selectedMark()));
        QVERIFY(keyChanges(x, "alt+h", dialog.honourMark()));
        x.clickAt(dialog.ok());
        const bool extracted = kze2e::waitFor([&] {
            return readFile(out + "/main.c") == "int main(void) { return 0; }\n" &&
                   readFile(out + "/docs/readme.txt") == "read me first\n";
        });
        // What the screen showed is kept beside the test's output, for finding out what stood in the way.
        if (!extracted)
            x.saveScreenshot(QDir::current().filePath("test_e2e_extract-first-run.png"));
        QVERIFY2(extracted,
                 qPrintable("extracted: " +
                            QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ")));
        // Done: Cancel has slid out and OK is back.
        QVERIFY(x.pixelBecomes(dialog.cancel(), Qt::black));
        QVERIFY(x.pixelBecomes(dialog.ok(), okBlue));
        QVERIFY(!QFile::exists(out + "/zz-other.txt") && !QFile::exists(out + "/readme.txt"));
        QCOMPARE(ReadSetting("", "SelFiles", "", app), QStringLiteral("1"));
        QCOMPARE(ReadSetting("", "HonourDir", "", app), QStringLiteral(" 1"));
        x.clickAt(dialog.ok());
        QVERIFY(x.pixelBecomes(dialog.ok(), Qt::white)); // the list shows again

        // Second run over the files written: the dialog remembers both choices, the list its selection;
        // the option Prompt asks, and All answers for both files.
        writeFile(out + "/main.c", "changed");
        writeFile(out + "/docs/readme.txt", "changed");
        x.clickAt(extractButton);
        QVERIFY(x.pixelBecomes(dialog.ok(), okBlue));
        x.clickAt(dialog.ok());
        const QString prompt = x.waitForWindow("^Overwrite file\\?$");
        QVERIFY(!prompt.isEmpty());
        kze2e::run("xdotool", {"windowfocus", "--sync", prompt}, x.display);
        x.key("alt+a");
        QVERIFY(kze2e::waitFor([&] {
            return readFile(out + "/main.c") == "int main(void) { return 0; }\n" &&
                   readFile(out + "/docs/readme.txt") == "read me first\n";
        }));
        QVERIFY(x.pixelBecomes(dialog.cancel(), Qt::black));
        QVERIFY(x.pixelBecomes(dialog.ok(), okBlue));
        // All held for the second file: one prompt only.
        QCOMPARE(
            kze2e::run("xdotool", {"search", "--onlyvisible", "--name", "^Overwrite file\\?$"}, x.display),
            QString());
        x.clickAt(dialog.ok());
        QVERIFY(x.pixelBecomes(dialog.ok(), Qt::white));
        QVERIFY(!QFile::exists(out + "/zz-other.txt"));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"docs", "main.c", "project.zip"}));
        QCOMPARE(readFile(started + "/main.c"), QByteArray("the user's own\n"));
        QCOMPARE(QDir(started).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"main.c"});
    }
};

KZ_TEST_MAIN(ExtractEndToEnd)
#include "test_e2e_extract.moc"
