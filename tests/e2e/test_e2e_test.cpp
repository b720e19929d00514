// The real program on a virtual X server tests an archive made by zip in which one byte of one entry's
// data was flipped: Ctrl+T runs the test dialog, and the report it copies with Ctrl+C names exactly
// that entry as damaged and ends with the count.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QImage>
#include <QProcess>

namespace {

constexpr int kWidth = 1024, kHeight = 768;
const QColor okBlue(0x00A5F7);

using kztest::writeFile;

// Flips the byte in the middle of the entry's stored data, found through its local header.
const char *const kFlip = R"(
import struct, sys, zipfile
path, name = sys.argv[1], sys.argv[2]
info = zipfile.ZipFile(path).getinfo(name)
data = bytearray(open(path, "rb").read())
n, m = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
data[info.header_offset + 30 + n + m + info.compress_size // 2] ^= 0x55
open(path, "wb").write(data)
)";

// The test dialog's pictures at their shown places: the dialog lies over the list with its content
// frame (392 x 272 pixels at 96 dpi) centred in it; places inside the frame are in twips.
struct DialogPoints {
    QPoint frame;
    explicit DialogPoints(const RectD &list) {
        frame = QPoint(qRound(list.left) + qRound(list.width) / 2 - 392 / 2,
                       qRound(list.top) + qRound(list.height) / 2 - 272 / 2);
    }
    QPoint at(double leftTwips, double topTwips) const {
        return frame + QPoint(qRound(leftTwips / 15), qRound(topTwips / 15));
    }
    QPoint ok() const { return at(1965 + 1570, 3465 + 247); }
    QPoint cancel() const { return at(3885 + 1650, 3465 + 255); }
};

// What the X clipboard holds, read by a small Tk client on the display; empty when there is none.
QString clipboardText(const QString &display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    const char *script = "import tkinter\n"
                         "r = tkinter.Tk()\n"
                         "r.withdraw()\n"
                         "print(r.clipboard_get(), end='')\n";
    return QString::fromUtf8(kztest::runTool("python3", {"-c", script}, {}, env, 30000).output);
}

bool tkPresent() {
    return bool(kztest::runTool("python3", {"-c", "import tkinter"}));
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
    kze2e::Session x;

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (!tkPresent())
            QSKIP("Python's tkinter, which reads the clipboard, is not installed");
    }
    void cleanup() { x.stop(); }

    void damagedEntryNamed() {
        QTemporaryDir work;
        const QString src = work.filePath("src");
        for (const char *name : {"alpha.txt", "beta.txt", "gamma.txt"}) {
            QByteArray text;
            for (int i = 0; i < 500; ++i)
                text += QByteArray(name) + " line " + QByteArray::number(i) + '\n';
            writeFile(src + "/" + name, text);
        }
        const QString archive = work.filePath("damaged.zip");
        QVERIFY(kztest::runTool("zip", {"-q", archive, "alpha.txt", "beta.txt", "gamma.txt"}, src));
        QVERIFY(kztest::runTool("python3", {"-c", kFlip, archive, "beta.txt"}));
        // The entry's data is what zip wrote less the one byte: unzip finds that entry and no other.
        const kztest::ToolRun peer = kztest::runTool("unzip", {"-tq", archive});
        QVERIFY2(!peer && QString::fromLocal8Bit(peer.output).contains("beta.txt"), peer.output.constData());

        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)));
        QVERIFY(x.startProgram(KAZMO_ZIP, {archive}));
        MainLayout layout = DesignLayout(15);
        LayoutPass(layout, kWidth, kHeight);
        const RectD &list = layout.lvZip;
        const DialogPoints dialog(list);
        QVERIFY(x.pixelBecomes(QPoint(qRound(list.left) + 3, qRound(list.bottom()) - 3), Qt::white));

        x.clickAt(QPoint(qRound(list.left) + 40, qRound(list.bottom()) - 20));
        x.key("ctrl+t");
        // Done: Cancel has slid out and OK has come in.
        const bool done = x.pixelBecomes(dialog.ok(), okBlue) && x.pixelBecomes(dialog.cancel(), Qt::black);
        if (!done)
            x.saveScreenshot(QDir::current().filePath("test_e2e_test-run.png"));
        QVERIFY(done);
        x.key("ctrl+c");
        QString report;
        QVERIFY(kze2e::waitFor([&] {
            report = clipboardText(x.display);
            return report.endsWith("damaged.\n");
        }));
        QStringList lines = report.split('\n', Qt::SkipEmptyParts);
        qInfo("%s", qPrintable(report));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.takeLast(), QStringLiteral("1 of 3 entries are damaged."));
        lines.sort();
        QCOMPARE(lines[0], QStringLiteral("Testing alpha.txt... OK."));
        QVERIFY2(lines[1].startsWith("Testing beta.txt... ") && !lines[1].endsWith("OK."),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("Testing gamma.txt... OK."));

        // OK closes the dialog: the list shows again.
        x.clickAt(dialog.ok());
        QVERIFY(x.pixelBecomes(dialog.ok(), Qt::white));
    }
};

KZ_TEST_MAIN(TestEndToEnd)
#include "test_e2e_test.moc"
