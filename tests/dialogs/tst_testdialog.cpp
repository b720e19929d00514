// The test dialog: the line each entry gets from the real engine (intact, damaged, encrypted, an
// unsupported method), the password asked once and known for the archive afterwards, the summary line
// and its sound, Cancel between entries, and the Test command from the menu and Ctrl+T.
#include "dialogs/FileLists.h"
#include "dialogs/frmTest.h"
#include "dialogs/frmUnzip.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "mainwindow/frmMenu.h"
#include "session/ArchiveSession.h"
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {

// Runs the test dialog against the real engine on small zip archives that a Python script writes
// for the purpose. init gives each test and each table row a fresh session, main window and work
// folder, and cleanup takes them down again. A typical test lists an archive in the window's view,
// builds the dialog on that view and the session, calls Run and reads the status lines and sounds.
// The password question goes to a hook that returns answer and notes the prompt in asked, so a
// test sets answer before it runs the dialog. TestSummary and TestLine are also checked directly
// with plain values.
const QString kRealEngine = QStringLiteral(KZ_BUILD_DIR "/libunzip32.so");

// One entry of a fixture archive: its method ("stored", "deflated", or "unsupported": stored bytes
// under a method number no reader knows), the password it is encrypted with (none when empty), and
// whether one byte in the middle of its stored data is flipped.
struct Entry {
    // The tables fill these members by position, so their order matters: {"b.txt"} is deflated,
    // plain and intact, {"a.txt", "stored", "", true} is stored and damaged. A name ending in a
    // slash gets no data, so a stored folder cannot be marked damaged: the script would find no
    // byte to flip and fail.
    QString name;
    QString method = QStringLiteral("deflated");
    QString password = {};
    bool damaged = false;
};

// Writes the archive byte by byte, so each entry is exactly as described (traditional encryption
// included, which Python's zipfile cannot write).
const char *const kWriter = R"(
import base64, json, struct, sys, zlib

def crc_byte(crc, b):
    return zlib.crc32(bytes([b]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

def encrypt(body, password, check):
    keys = [0x12345678, 0x23456789, 0x34567890]
    def update(p):
        keys[0] = crc_byte(keys[0], p)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_byte(keys[2], keys[1] >> 24)
    def stream():
        t = (keys[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF
    for p in password:
        update(p)
    out = bytearray()
    for p in bytes(range(7, 18)) + bytes([check]):
        out.append(p ^ stream())
        update(p)
    for p in body:
        out.append(p ^ stream())
        update(p)
    return bytes(out)

out, central = bytearray(), bytearray()
entries = json.load(sys.stdin)
for e in entries:
    name = e["name"].encode()
    data = b"" if name.endswith(b"/") else b"".join(b"%s line %d\n" % (name, i) for i in range(400))
    crc = zlib.crc32(data)
    method = 8 if e["method"] == "deflated" else 0
    if method == 8:
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        body = z.compress(data) + z.flush()
    else:
        body = data
    flags = 0
    if e["password"]:
        body, flags = encrypt(body, e["password"].encode(), crc >> 24), 1
    if e["method"] == "unsupported":
        method = 97
    body = bytearray(body)
    if e["damaged"]:
        body[len(body) // 2] ^= 0x55
    offset = len(out)
    out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x2000, 0x2A43, crc, len(body),
                       len(data), len(name), 0) + name + body
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0x2000, 0x2A43, crc,
                           len(body), len(data), len(name), 0, 0, 0, 0, 0, offset) + name
out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                             len(out), 0)
open(sys.argv[1], "wb").write(out)
)";

// Passes the script itself on the command line and the entries as JSON through standard input. The
// result is false if python3 does not start, does not finish within 60 seconds or ends with an
// error, so a caller must check it before using the path.
bool writeArchive(const QString &path, const QList<Entry> &entries) {
    QJsonArray list;
    // The script looks up these four keys by name for each entry; a key renamed on one side only
    // ends the script with an exception.
    for (const Entry &e : entries)
        list.append(QJsonObject{
            {"name", e.name}, {"method", e.method}, {"password", e.password}, {"damaged", e.damaged}});
    QProcess p;
    p.start("python3", {"-c", kWriter, path});
    p.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    // The script reads its input up to the end, so without this it would wait for more and the 60
    // seconds below would run out.
    p.closeWriteChannel();
    // An exception in the script still counts as a normal exit, with code 1, which is why the exit
    // code is checked as well as the status.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What the user types into the password box: nothing (the box is cancelled) or the text.
using Answer = std::optional<QString>;

} // namespace

// Test columns carry their values in a QVariant, which needs these types declared. The macro has
// to stand at global scope, so it comes after the unnamed namespace that holds Entry and Answer.
Q_DECLARE_METATYPE(QList<Entry>)
Q_DECLARE_METATYPE(Answer)

class TestTestDialog : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    // The window is built on *session, so the session is created before it and must be destroyed
    // after it.
    std::unique_ptr<ArchiveSession> session;
    std::unique_ptr<frmKZip> window;
    std::unique_ptr<QTemporaryDir> work;
    // The password box: the answer it gives, and the questions it was asked.
    Answer answer;
    QStringList asked;

    // Returns an empty string when the archive could not be written, which callers check first.
    // The file name is fixed, so a second call within one test replaces the first archive;
    // testCommand also expects to find this name in the window's label.
    QString listArchive(const QList<Entry> &entries) {
        const QString path = work->filePath("fixture.zip");
        if (!writeArchive(path, entries))
            return QString();
        window->ViewZip(path);
        return path;
    }

    // The status lines of a whole run: the entry lines sorted (the list's order is the view's), the
    // last line kept last.
    static QStringList runLines(const frmTest &dialog) {
        // Sorting makes the comparison independent of the order in which the view lists the
        // entries. Lines for b.txt, a.txt and a summary come back as a.txt, b.txt, summary.
        QStringList lines = dialog.lstStatus->Lines();
        if (lines.isEmpty())
            return lines;
        // The last line is set aside before the sort because "No errors in..." or "1 of 3..."
        // would otherwise sort ahead of the lines that start with "Testing". The check for an
        // empty list above is needed since takeLast must not be called on one.
        const QString last = lines.takeLast();
        lines.sort();
        return lines << last;
    }

    // Reports sound 11 as 10, so an expected "10" accepts either of the two. The other numbers
    // stay as they were played, in their order.
    QStringList sounds() const {
        QStringList played = fx.sink.numbers;
        played.replaceInStrings(QRegularExpression("^11$"), "10");
        return played;
    }

private slots:
    // Qt Test calls this before each test function and before each row of a table, so a password
    // learned by one row's session cannot answer the question in the next row.
    void init() {
        fx.setUp();
        InstallOptionsSoundSource();
        SetUnzipLibraryPath(kRealEngine);
        work = std::make_unique<QTemporaryDir>();
        session = std::make_unique<ArchiveSession>();
        window = std::make_unique<frmKZip>(*session);
        window->resize(800, 600);
        window->lvZip->setGeometry(100, 100, 600, 400);
        // An empty answer means the question is cancelled. A test that expects no question can
        // leave it so: an unexpected one then shows up in asked and gives no password.
        answer.reset();
        asked.clear();
        // The hook reads answer at the moment of the question, so a test may change it between two
        // runs. It captures this test object and stays installed until cleanup replaces it.
        SetTextHook([this](const QString &, const QString &prompt) {
            asked << prompt;
            return answer;
        });
        // The message buffer is reached through a free function and is not part of the session or
        // window made above, so it has to be emptied separately.
        UnzipMessageBuffer().clear();
    }

    // Qt Test also calls this after a failed check, so the hook and library path do not leak into
    // the next test. The window goes before the session it was built on, and the work folder with
    // the listed archive goes after both.
    void cleanup() {
        window.reset();
        session.reset();
        SetUnzipLibraryPath(QString());
        SetTextHook({});
        work.reset();
        fx.tearDown();
    }

    // --- The lines of a run --------------------------------------------------------------------------

    void entryLines_data() {
        // The sound column follows the damage alone: "02" as soon as one entry is damaged, "14"
        // otherwise, even when entries were skipped or none could be tested.
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<Answer>("typed");
        QTest::addColumn<QStringList>("lines"); // entry lines sorted, then the summary
        QTest::addColumn<QString>("sound");
        const QString notTested = QStringLiteral(" not tested (wrong password or unsupported method).");

        // A folder has no data but still gets its own line and counts as tested, hence 3 entries
        // in the summary.
        QTest::newRow("intact stored, deflated and a folder")
            << QList<Entry>{{"a.txt", "stored"}, {"b.txt"}, {"d/", "stored"}} << Answer()
            << QStringList{"Testing a.txt... OK.", "Testing b.txt... OK.", "Testing d/... OK.",
                           "No errors in 3 entries."}
            << "14";
        // The flipped byte lies inside the compressed data, where a change can also break the
        // stream itself. The data is built from the entry's name and 400 numbered lines, so
        // changing either could bring a reason other than the CRC error expected here.
        QTest::newRow("one damaged deflated entry")
            << QList<Entry>{{"a.txt"}, {"b.txt", "deflated", "", true}, {"c.txt", "stored"}} << Answer()
            << QStringList{"Testing a.txt... OK.", "Testing b.txt... CRC error.", "Testing c.txt... OK.",
                           "1 of 3 entries are damaged."}
            << "02";
        // The script takes the checksum from the data before it flips the byte, so the stored
        // bytes no longer match it.
        QTest::newRow("one damaged stored entry")
            << QList<Entry>{{"a.txt", "stored", "", true}, {"b.txt", "stored"}} << Answer()
            << QStringList{"Testing a.txt... CRC error.", "Testing b.txt... OK.",
                           "1 of 2 entries are damaged."}
            << "02";
        QTest::newRow("encrypted, right password")
            << QList<Entry>{{"a.txt", "deflated", "right"}, {"b.txt", "stored", "right"}, {"c.txt"}}
            << Answer("right")
            << QStringList{"Testing a.txt... OK.", "Testing b.txt... OK.", "Testing c.txt... OK.",
                           "No errors in 3 entries."}
            << "14";
        // Zip's traditional encryption has a single check byte here, so about one wrong password
        // in 256 would pass it and fail only later. The script's header bytes are fixed, so
        // "wrong" gives the same result on each run, but another word in its place might not.
        QTest::newRow("encrypted, wrong password")
            << QList<Entry>{{"a.txt", "deflated", "right"}, {"b.txt", "stored", "right"}, {"c.txt"}}
            << Answer("wrong")
            << QStringList{"Testing a.txt... wrong password.", "Testing b.txt... wrong password.",
                           "Testing c.txt... OK.", "No errors in 1 entry. 2 entries" + notTested}
            << "14";
        // With nothing typed the line says so in brackets. No entry was tested, so the summary
        // takes its "None of" form instead of "No errors in 0 entries".
        QTest::newRow("encrypted, the question cancelled")
            << QList<Entry>{{"a.txt", "deflated", "right"}} << Answer()
            << QStringList{"Testing a.txt... wrong password (none given).",
                           "None of 1 entry could be tested (wrong password or unsupported method)."}
            << "14";
        QTest::newRow("unsupported method")
            << QList<Entry>{{"a.bin", "unsupported"}, {"b.txt"}} << Answer()
            << QStringList{"Testing a.bin... Compression method not supported.", "Testing b.txt... OK.",
                           "No errors in 1 entry. 1 entry" + notTested}
            << "14";
        // Three entries, one of them unsupported, leave two that were tested. One of those is
        // damaged, so the summary counts 1 of 2, not 1 of 3, and adds the untested one in a
        // sentence of its own.
        QTest::newRow("damaged and unsupported")
            << QList<Entry>{{"a.bin", "unsupported"}, {"b.txt", "stored", "", true}, {"c.txt"}} << Answer()
            << QStringList{"Testing a.bin... Compression method not supported.",
                           "Testing b.txt... CRC error.", "Testing c.txt... OK.",
                           "1 of 2 entries are damaged. 1 entry" + notTested}
            << "02";
    }
    void entryLines() {
        QFETCH(QList<Entry>, entries);
        QFETCH(Answer, typed);
        QFETCH(QStringList, lines);
        QFETCH(QString, sound);
        QVERIFY(!listArchive(entries).isEmpty());
        // Makes sure the view holds each entry, folders included, before the run; a listing that
        // lost one would otherwise look like a fault of the dialog.
        QCOMPARE(window->lvZip->ItemCount(), entries.size());
        answer = typed;
        // Drops whatever was played while the archive was listed, so that sounds() below covers
        // the run alone.
        fx.sink.numbers.clear();
        frmTest dialog(window.get(), window->lvZip, *session);
        // Run works on a dialog that was never shown and returns once the run is over, so lines,
        // sounds and Running() can be checked right after it.
        dialog.Run();
        QCOMPARE(runLines(dialog), lines);
        QCOMPARE(sounds(), (QStringList{"13", sound}));
        QCOMPARE(dialog.lblComplete->text(), QStringLiteral("100% complete."));
        // Asked once for the run, however many entries are encrypted, and only when one is.
        const bool encrypted =
            std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return !e.password.isEmpty(); });
        QCOMPARE(asked.size(), encrypted ? 1 : 0);
        QVERIFY(!dialog.Running());
    }

    // A password that proved right is known for the archive for the rest of the run: the next test does
    // not ask again; a wrong one is not kept.
    void passwordKnownAfterwards_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("askedSecondTime");
        QTest::newRow("right") << "right" << 0;
        QTest::newRow("wrong") << "wrong" << 1;
    }
    // The first dialog lives in a block of its own and is gone before the second is built, so a
    // remembered password can only have come through the session or something longer lived. In the
    // "wrong" row the first run asks and fails, and the second asks again and gets "right".
    void passwordKnownAfterwards() {
        QFETCH(QString, typed);
        QFETCH(int, askedSecondTime);
        QVERIFY(!listArchive({{"a.txt", "deflated", "right"}}).isEmpty());
        answer = typed;
        {
            frmTest first(window.get(), window->lvZip, *session);
            first.Run();
        }
        // Forgets the first run's question, so the count below is that of the second run alone.
        asked.clear();
        answer = QStringLiteral("right");
        frmTest second(window.get(), window->lvZip, *session);
        second.Run();
        QCOMPARE(asked.size(), askedSecondTime);
        QCOMPARE(second.lstStatus->Lines().last(), QStringLiteral("No errors in 1 entry."));
    }

    // The password the user gave to open an entry is the one the test uses.
    void passwordFromOpening() {
        // Opens a.txt only, yet the run tests b.txt as well without a question: the password is
        // known for the archive, not just for the entry that was opened.
        QVERIFY(!listArchive({{"a.txt", "deflated", "right"}, {"b.txt", "stored", "right"}}).isEmpty());
        QTemporaryDir folder;
        // This callback supplies the password for opening and does not go through the text hook.
        // asked therefore stays empty unless the test dialog itself puts the question.
        const auto ask = [](const QString &, bool, bool &answered) -> std::optional<QByteArray> {
            answered = true;
            return QByteArray("right");
        };
        QCOMPARE(session->ExtractForOpening("a.txt", folder.path(), ask), std::optional<int>(0));
        frmTest dialog(window.get(), window->lvZip, *session);
        dialog.Run();
        QCOMPARE(asked, QStringList());
        QCOMPARE(dialog.lstStatus->Lines().last(), QStringLiteral("No errors in 2 entries."));
    }

    // So is the one that extracted an encrypted entry in the extract dialog.
    void passwordFromExtraction() {
        QVERIFY(!listArchive({{"a.txt", "deflated", "right"}, {"b.txt"}}).isEmpty());
        QTemporaryDir folder;
        {
            frmUnzip extract(window.get(), window->lvZip, *session, {});
            extract.show();
            // Waits until Cancel has reached its place at the end of the slide-in, so the dialog
            // is not operated while its pictures still move.
            QVERIFY(QTest::qWaitFor([&] { return extract.Cancel->Left() == 3885.0; }, 10000));
            QVERIFY(extract.Text1->isEnabled());
            extract.Text1->setText("right");
            QCOMPARE(extract.Dir1->SetPath(folder.path()), 0);
            // The extraction is finished when this call returns, as the last status line is read
            // straight afterwards.
            extract.OK_Click();
            QCOMPARE(extract.lstStatus->Lines().last(), QStringLiteral("Done."));
        }
        frmTest dialog(window.get(), window->lvZip, *session);
        dialog.Run();
        QCOMPARE(asked, QStringList());
        QCOMPARE(dialog.lstStatus->Lines().last(), QStringLiteral("No errors in 2 entries."));
    }

    // A warning about the archive as a whole comes with every request; it is shown once, not with
    // every entry.
    void archiveWarningShownOnce() {
        const QString path = work->filePath("prefixed.zip");
        QVERIFY(writeArchive(path, {{"a.txt"}, {"b.txt", "stored"}, {"c.txt"}}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The 64 bytes in front shift the whole archive, while the offsets written inside it still
        // count from its old start. The entries remain readable, as the three OK lines below show,
        // but the engine warns about the extra bytes.
        const QByteArray bytes = QByteArray(64, 'x') + file.readAll();
        file.close();
        kztest::writeFile(path, bytes);
        window->ViewZip(path);
        QCOMPARE(window->lvZip->ItemCount(), 3);
        frmTest dialog(window.get(), window->lvZip, *session);
        dialog.Run();
        const QStringList lines = dialog.lstStatus->Lines();
        QCOMPARE(lines.filter("extra bytes").size(), 1);
        QVERIFY2(lines.filter("extra bytes").first().startsWith("  warning: "), qPrintable(lines.join('|')));
        // The pattern is anchored at both ends, so a warning that had been joined to an entry's
        // line would make this count fall below 3.
        QCOMPARE(lines.filter(QRegularExpression("^Testing .*\\.\\.\\. OK\\.$")).size(), 3);
        QCOMPARE(lines.last(), QStringLiteral("No errors in 3 entries."));
    }

    // The summary for each mix of counts.
    void summary_data() {
        // tested includes the damaged entries but not the untested ones: 3, 1, 1 stands for four
        // entries, of which three were tested and one of those was damaged.
        QTest::addColumn<int>("tested");
        QTest::addColumn<int>("damaged");
        QTest::addColumn<int>("notTested");
        QTest::addColumn<QString>("text");
        QTest::newRow("all intact") << 5 << 0 << 0 << "No errors in 5 entries.";
        QTest::newRow("one intact") << 1 << 0 << 0 << "No errors in 1 entry.";
        // Without any entries the result is still "No errors"; the "None of" form needs at least
        // one untested entry, as in the last row.
        QTest::newRow("empty archive") << 0 << 0 << 0 << "No errors in 0 entries.";
        QTest::newRow("some damaged") << 5 << 2 << 0 << "2 of 5 entries are damaged.";
        // The noun and verb follow the number tested, not the number damaged: "1 of 1 entry is",
        // but "1 of 3 entries are".
        QTest::newRow("the only one damaged") << 1 << 1 << 0 << "1 of 1 entry is damaged.";
        QTest::newRow("intact and untested")
            << 3 << 0 << 2
            << "No errors in 3 entries. 2 entries not tested (wrong password or unsupported method).";
        QTest::newRow("damaged and untested")
            << 3 << 1 << 1
            << "1 of 3 entries are damaged. 1 entry not tested (wrong password or unsupported method).";
        QTest::newRow("none tested")
            << 0 << 0 << 4 << "None of 4 entries could be tested (wrong password or unsupported method).";
    }
    void summary() {
        QFETCH(int, tested);
        QFETCH(int, damaged);
        QFETCH(int, notTested);
        QFETCH(QString, text);
        QCOMPARE(TestSummary(tested, damaged, notTested), text);
    }

    // Lines the engine gives in other words than "error: name: reason" are shown as they are.
    void lineFromEngineText_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("engineLines");
        QTest::addColumn<QString>("line");
        QTest::newRow("OK") << 0 << QStringList() << "Testing d/x.txt... OK.";
        // The severity and the entry's name are cut from the front, as the line already names the
        // entry, and a full stop is added at the end.
        QTest::newRow("reason after the name")
            << 2 << QStringList{"error: d/x.txt: CRC error"} << "Testing d/x.txt... CRC error.";
        QTest::newRow("skipped dropped") << 82 << QStringList{"error: d/x.txt: wrong password, skipped"}
                                         << "Testing d/x.txt... wrong password.";
        QTest::newRow("other words") << 11 << QStringList{"caution: no entry named d/x.txt in /a.zip"}
                                     << "Testing d/x.txt... caution: no entry named d/x.txt in /a.zip.";
        // Several engine lines are cut one by one and joined with a semicolon, in the order they
        // came. A "warning:" in front is removed just like an "error:".
        QTest::newRow("two lines") << 2
                                   << QStringList{"warning: d/x.txt: odd name", "error: d/x.txt: CRC error"}
                                   << "Testing d/x.txt... odd name; CRC error.";
        // A failure without any text falls back to the result code, so the line does not end in
        // nothing or pass for OK.
        QTest::newRow("no words") << 3 << QStringList() << "Testing d/x.txt... Error! (Code:3).";
    }
    void lineFromEngineText() {
        QFETCH(int, result);
        QFETCH(QStringList, engineLines);
        QFETCH(QString, line);
        QCOMPARE(TestLine("d/x.txt", result, engineLines), line);
    }

    // An archive that went away after it was listed stops the run at once, with the engine's reason.
    void archiveGone() {
        const QString path = listArchive({{"a.txt"}, {"b.txt"}});
        // The view still lists both entries, so the run begins as usual and meets the missing file
        // at its first entry.
        QVERIFY(QFile::remove(path));
        frmTest dialog(window.get(), window->lvZip, *session);
        fx.sink.numbers.clear();
        dialog.Run();
        const QStringList lines = dialog.lstStatus->Lines();
        QCOMPARE(lines.size(), 2);
        // The engine's wording is left open here; the line must name a.txt and must not end in OK.
        // Two lines in total mean that b.txt was not tried.
        QVERIFY2(lines[0].startsWith("Testing a.txt... ") && !lines[0].endsWith("OK."), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("The archive could not be tested."));
        QCOMPARE(sounds(), (QStringList{"13", "02"}));
    }

    // --- Cancel ----------------------------------------------------------------------------------------

    // Cancel during a run lets the entry at work finish and stops before the next; no summary and no
    // end sound come, and OK comes into view to close the dialog.
    void cancelBetweenEntries() {
        QVERIFY(!listArchive({{"a.txt"}, {"b.txt"}, {"c.txt"}, {"d.txt"}}).isEmpty());
        frmTest dialog(window.get(), window->lvZip, *session);
        // The click is queued, so it arrives when the run next handles events and not from inside
        // the signal, while the line is being added. The index check limits it to one click;
        // without it the "Canceled." line would queue another.
        connect(dialog.lstStatus, &StatusList::LineAdded, &dialog, [&](int index) {
            if (index == 0)
                QMetaObject::invokeMethod(
                    &dialog, [&] { dialog.Cancel_Click(); }, Qt::QueuedConnection);
        });
        fx.sink.numbers.clear();
        dialog.Run();
        const QStringList lines = dialog.lstStatus->Lines();
        // One entry line and "Canceled." out of four entries show that the run stopped before the
        // second.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("Testing ") && lines[0].endsWith("... OK."), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("Canceled."));
        QCOMPARE(sounds(), (QStringList{"13", "10", "04"}));
        QVERIFY(!dialog.Running());
        QVERIFY(dialog.OK->InView());
        QVERIFY(!dialog.Cancel->InView());
        dialog.OK_Click();
        QVERIFY(dialog.IsClosing());
    }

    // Shown, the dialog starts testing once Cancel has slid in, and ends with OK in view.
    void runsWhenShown() {
        QVERIFY(!listArchive({{"a.txt"}, {"b.txt", "stored", "", true}}).isEmpty());
        frmTest dialog(window.get(), window->lvZip, *session);
        dialog.show();
        // OK coming into view marks the end of the run, so the lines are read only after it.
        QVERIFY(QTest::qWaitFor([&] { return dialog.OK->InView(); }, 20000));
        QCOMPARE(dialog.lstStatus->Lines().last(), QStringLiteral("1 of 2 entries are damaged."));
        QVERIFY(!dialog.Cancel->InView());
    }

    // Ctrl+C puts the whole report on the clipboard, a line per line.
    void copyLines() {
        QVERIFY(!listArchive({{"a.txt"}, {"b.txt", "stored", "", true}}).isEmpty());
        frmTest dialog(window.get(), window->lvZip, *session);
        dialog.Run();
        // Text left from before could otherwise pass for the copied report.
        QGuiApplication::clipboard()->clear();
        dialog.CopyLines();
        // The last line ends with a line break too, which join alone would not add.
        QCOMPARE(QGuiApplication::clipboard()->text(), dialog.lstStatus->Lines().join('\n') + '\n');
        QCOMPARE(dialog.lstStatus->Lines().size(), 3);
    }

    // --- The Test command ------------------------------------------------------------------------------

    void testCommand_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("menu item") << "menu";
        QTest::newRow("Ctrl+T") << "key";
    }
    void testCommand() {
        QFETCH(QString, trigger);
        QVERIFY(!listArchive({{"a.txt"}, {"b.txt", "deflated", "", true}}).isEmpty());
        QStringList shown;
        QString title;
        // Takes the place of the dialog's modal loop: it runs the test itself and returns the
        // result code. For a dialog of another type it returns Rejected and leaves shown empty,
        // which fails the size check below.
        SetModalHook([&](QDialog *d) {
            auto *dialog = qobject_cast<frmTest *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            // The label is read while the dialog is open, since the command puts the archive's
            // name back afterwards; both states are checked below.
            title = window->lblFilename->text();
            dialog->Run();
            shown = dialog->lstStatus->Lines();
            return int(QDialog::Accepted);
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        fx.sink.numbers.clear();
        if (trigger == "menu") {
            // The menu is a shared instance, so it has to be told which list its commands apply to
            // before an item is triggered.
            frmMenu::instance()->SetListView(window->lvZip);
            frmMenu::instance()->mnuTest->trigger();
        } else {
            QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
        }
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.last(), QStringLiteral("1 of 2 entries are damaged."));
        QCOMPARE(title, QStringLiteral("Test archive"));
        QCOMPARE(window->lblFilename->text(), QStringLiteral("fixture.zip"));
        // The first sound comes before the run's own "13", so it belongs to giving the command.
        // Both the menu and the key must lead to the same sequence.
        QCOMPARE(sounds(), (QStringList{"10", "13", "02"}));
    }

    // The item sits after the sort items, behind a separator of its own.
    void menuItem() {
        const QList<QAction *> actions = frmMenu::instance()->mnulv->actions();
        const qsizetype test = actions.indexOf(frmMenu::instance()->mnuTest);
        // indexOf gives -1 for an item that is not in the menu, so this also guards the index
        // arithmetic below.
        QVERIFY(test > 0);
        QCOMPARE(actions[test]->text(), QStringLiteral("&Test archive"));
        QVERIFY(actions[test - 1]->isSeparator());
        QCOMPARE(actions[test - 2], frmMenu::instance()->mnuSort[6]);
    }
};

// The moc output is included after this line because the Q_OBJECT class is declared in a source
// file and not in a header; without it the class would lack its meta-object code.
KZ_TEST_MAIN(TestTestDialog)
#include "tst_testdialog.moc"
