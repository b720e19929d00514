// The command line's batch modes: the real program run offscreen on archives of each shape, and the
// runs that ask the user (passwords, the overwrite prompt) or end with errors, whose window waits to
// be closed, driven in this process through the same entry point.
#include "dialogs/frmBatch.h"
#include "dialogs/frmOverwrite.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "mainwindow/BatchModes.h"
#include "skin/ProgramState.h"
#include "support/Options.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/FileLists.h"

namespace {

// Both paths come from macros. The first is the executable that the child-process tests start, the
// second the folder from which asking() loads the two engine libraries.
const QString kProgram = QStringLiteral(KAZMO_ZIP);
const QString kBuild = QStringLiteral(KZ_BUILD_DIR);
using kztest::writeFile;

// Every file and folder below the folder (folders end in "/"), sorted.
QStringList everythingBelow(const QString &folder) {
    QStringList found;
    // Hidden and System entries are listed as well, so a dot file left behind by a run shows up in
    // the comparison instead of passing unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo item = it.nextFileInfo();
        // The plus binds tighter than the stream operator, so the slash joins the path before the
        // item is appended: the folder top/sub is listed as "top/sub/", a file without the slash.
        found << QDir(folder).relativeFilePath(item.filePath()) + (item.isDir() ? "/" : "");
    }
    // The order is by character code, and expected lists must be written in it: a space sorts
    // before a slash or a dot, so "top (2)/" comes before "top/" and "only (2).txt" before
    // "only.txt".
    found.sort();
    return found;
}

// The names an archive holds, as Python's zipfile reads them.
QStringList namesIn(const QString &archive) {
    QProcess p;
    // The archive's path travels as an argument of its own, sys.argv[1], so it needs no quoting
    // inside the script.
    p.start(
        "python3",
        {"-c", "import sys,zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)", archive});
    // The result is not checked here. If python3 is missing or fails, the list stays empty and the
    // comparison in program(), made only when names are expected, fails.
    p.waitForFinished(60000);
    QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// These must stay the names that makeFixtures() writes. A fixture added there but not here would
// appear as an addition in every row of program().
const QStringList kFixtures = {"top.zip", "loose.zip", "single.zip", "-dash.zip", "p1.txt", "p2.txt"};

// The fixtures every case starts with, in folder: an archive under one top folder, one of loose files,
// one of a single file, and two plain files.
void makeFixtures(const QString &folder) {
    QVERIFY(kztest::makeArchive(
        folder + "/top.zip", {{"top/", {}}, {"top/a.txt", "a"}, {"top/sub/", {}}, {"top/sub/b.txt", "b"}}));
    QVERIFY(kztest::makeArchive(folder + "/loose.zip", {{"l1.txt", "new 1"}, {"l2.txt", "new 2"}}));
    QVERIFY(kztest::makeArchive(folder + "/single.zip", {{"only.txt", "only"}}));
    // It has the same content as single.zip, so extracting it must give only.txt. Just the name
    // differs, with a leading dash that could be taken for an option.
    QVERIFY(QFile::copy(folder + "/single.zip", folder + "/-dash.zip"));
    writeFile(folder + "/p1.txt", "p1");
    writeFile(folder + "/p2.txt", "p2");
}

// What a case added or left below the folder: the fixtures left out unless changed.
QStringList addedBelow(const QString &folder) {
    QStringList found = everythingBelow(folder);
    // Names are compared as whole relative paths, so only the fixtures at the top are taken out. A
    // file such as "sub/p1.txt" would stay in the list.
    for (const QString &fixture : kFixtures)
        found.removeOne(fixture);
    return found;
}

} // namespace

// The tests fall into two halves. program() and helpListsTheModes() start the built executable and
// see only its exit status, output and files. windowArguments() and asking() call RunCommandLine()
// in this process, where hooks can answer the dialogs.
class TestBatchModes : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> work;
    // This is the child's working folder and the root of its comparisons. It lies one level below
    // the temporary folder, so the folder that asking() makes beside it never mixes with it.
    QString in;

private slots:
    // Qt Test runs this before each data row, so no row sees files or a stored option left by the
    // one before.
    void init() {
        work = std::make_unique<QTemporaryDir>();
        in = work->filePath("in");
        QVERIFY(QDir().mkpath(in));
        makeFixtures(in);
        ProgramOptions().overwrite = Options::Prompt;
        ProgramOptions().save();
    }
    // The hooks set in asking() hold references to its local variables. A failed check returns
    // from asking() early, so they are cleared here, where it happens after a failure too, and no
    // later dialog can reach variables that are gone.
    void cleanup() {
        SetModalHook({});
        SetTextHook({});
        work.reset();
    }

    // --- The real program ---------------------------------------------------------------------------

    void program_data() {
        // Each row below must stream its values in exactly this order and with these types, which
        // is why even empty lists are written as QStringList{}.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("overwrite");      // the stored Overwrite option
        QTest::addColumn<QStringList>("before"); // made below the folder first ("/" ends a folder)
        // The rows expect 0 for a finished run and 2 for a command line that is refused. The value
        // 1, for a run with errors, appears in asking_data().
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("after");    // what was added or left below the folder
        QTest::addColumn<QStringList>("archived"); // for a written archive (first item): its names
        const QStringList topTree = {"top/", "top/a.txt", "top/sub/", "top/sub/b.txt"};
        QTest::newRow("single top-level folder") << QStringList{"--extract-here", "top.zip"} << 3
                                                 << QStringList{} << 0 << topTree << QStringList{};
        // Two loose entries get a folder named after the archive, loose.zip giving "loose/". The
        // rows around this one expect no such folder for an archive with one top folder or one
        // file.
        QTest::newRow("loose files") << QStringList{"--extract-here", "loose.zip"} << 3 << QStringList{} << 0
                                     << QStringList{"loose/", "loose/l1.txt", "loose/l2.txt"}
                                     << QStringList{};
        QTest::newRow("single file") << QStringList{"--extract-here", "single.zip"} << 3 << QStringList{} << 0
                                     << QStringList{"only.txt"} << QStringList{};
        // "top/keep" makes the folder top exist beforehand. The whole tree must then go to "top
        // (2)/", and nothing is merged into the existing folder.
        QTest::newRow("top folder name taken")
            << QStringList{"--extract-here", "top.zip"} << 3 << QStringList{"top/keep"} << 0
            << QStringList{"top (2)/",          "top (2)/a.txt", "top (2)/sub/",
                           "top (2)/sub/b.txt", "top/",          "top/keep"}
            << QStringList{};
        // The first name is taken by a folder and the second by a plain file, since "loose (2)"
        // has no slash. Both count as taken, so the next free name is "loose (3)/".
        QTest::newRow("archive's folder name taken twice")
            << QStringList{"--extract-here", "loose.zip"} << 3 << QStringList{"loose/", "loose (2)"} << 0
            << QStringList{"loose (2)", "loose (3)/", "loose (3)/l1.txt", "loose (3)/l2.txt", "loose/"}
            << QStringList{};
        // For a file the number goes before the extension: "only (2).txt".
        QTest::newRow("single file name taken")
            << QStringList{"--extract-here", "single.zip"} << 3 << QStringList{"only.txt"} << 0
            << QStringList{"only (2).txt", "only.txt"} << QStringList{};
        QTest::newRow("several archives")
            << QStringList{"--extract-here", "single.zip", "top.zip"} << 3 << QStringList{} << 0
            << QStringList{"only.txt"} + topTree << QStringList{};
        // The two dashes end the options, so the name after them is read as a path. The row with
        // "-x" shows what happens to an unknown dash argument without them.
        QTest::newRow("a path after --") << QStringList{"--extract-here", "--", "-dash.zip"} << 3
                                         << QStringList{} << 0 << QStringList{"only.txt"} << QStringList{};
        // With a named target both archives unpack into the same folder, which is created if
        // needed. The loose files go straight into it, with no "loose/" folder around them.
        QTest::newRow("extract to a folder")
            << QStringList{"--extract-to", "out", "top.zip", "loose.zip"} << 3 << QStringList{} << 0
            << QStringList{"out/",          "out/l1.txt",   "out/l2.txt",       "out/top/",
                           "out/top/a.txt", "out/top/sub/", "out/top/sub/b.txt"}
            << QStringList{};
        // Only l1.txt exists beforehand, holding "old". It must keep that content while l2.txt is
        // still extracted, and keeping a file is no error: the status is 0.
        QTest::newRow("extract to, stored Never keeps files")
            << QStringList{"--extract-to", "out", "loose.zip"} << 2 << QStringList{"out/l1.txt"} << 0
            << QStringList{"out/", "out/l1.txt", "out/l2.txt"} << QStringList{};
        QTest::newRow("extract to, stored Always replaces")
            << QStringList{"--extract-to", "out", "loose.zip"} << 1 << QStringList{"out/l1.txt"} << 0
            << QStringList{"out/", "out/l1.txt", "out/l2.txt"} << QStringList{};
        // The folder operand goes in with everything below it, and the folders get entries of
        // their own. Names are relative to the working folder.
        QTest::newRow("add to a new archive")
            << QStringList{"--add-to", "new.zip", "p1.txt", "sub"} << 3 << QStringList{"sub/deep/c.txt"} << 0
            << QStringList{"new.zip", "sub/", "sub/deep/", "sub/deep/c.txt"}
            << QStringList{"p1.txt", "sub/", "sub/deep/", "sub/deep/c.txt"};
        // The archive takes the first operand's full name with ".zip" added, so p1.txt gives
        // "p1.txt.zip".
        QTest::newRow("compress") << QStringList{"--compress", "p1.txt", "p2.txt"} << 3 << QStringList{} << 0
                                  << QStringList{"p1.txt.zip"} << QStringList{"p1.txt", "p2.txt"};
        // The number goes before the added ".zip" only, giving "p2.txt (2).zip" and not "p2
        // (2).txt.zip".
        QTest::newRow("compress, name taken")
            << QStringList{"--compress", "p2.txt"} << 3 << QStringList{"p2.txt.zip"} << 0
            << QStringList{"p2.txt (2).zip", "p2.txt.zip"} << QStringList{"p2.txt"};
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "top.zip"} << 3 << QStringList{} << 2
                                        << QStringList{} << QStringList{};
        // The archive named after the bad option must stay unextracted: the command line is
        // refused before any work is done.
        QTest::newRow("unknown option after a mode") << QStringList{"--extract-here", "-x", "top.zip"} << 3
                                                     << QStringList{} << 2 << QStringList{} << QStringList{};
        QTest::newRow("mode without its operands") << QStringList{"--add-to", "new.zip"} << 3 << QStringList{}
                                                   << 2 << QStringList{} << QStringList{};
    }
    void program() {
        QFETCH(QStringList, arguments);
        QFETCH(int, overwrite);
        QFETCH(QStringList, before);
        QFETCH(int, status);
        QFETCH(QStringList, after);
        QFETCH(QStringList, archived);
        for (const QString &path : before) {
            // A trailing slash asks for an empty folder. Anything else becomes a file holding
            // "old", the content that the check at the end looks for when files are to be kept.
            if (path.endsWith('/'))
                QVERIFY(QDir().mkpath(in + "/" + path));
            else
                writeFile(in + "/" + path, "old");
        }
        // The option has to be saved before the start, because the child is another process and
        // cannot see this one's memory.
        ProgramOptions().overwrite = overwrite;
        ProgramOptions().save();
        QProcess p;
        p.setWorkingDirectory(in);
        p.start(kProgram, arguments);
        QVERIFY(p.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QCOMPARE(addedBelow(in), after);
        // A refused command line must write exactly one line to the error output, with the
        // program's name in front.
        if (status == 2)
            QVERIFY2(errors.count('\n') == 1 && errors.startsWith("kazmo-zip: "), qPrintable(errors));
        // Taking the first item works because the lists are sorted and the new archive sorts first
        // in these rows: "new.zip" before "sub/", "p2.txt (2).zip" before "p2.txt.zip".
        if (!archived.isEmpty())
            QCOMPARE(namesIn(in + "/" + after.first()), archived);
        // Existing files follow the stored option.
        if (before.contains("out/l1.txt"))
            QCOMPARE(kztest::readFile(in + "/out/l1.txt"), overwrite == 1 ? QByteArray("new 1") : "old");
    }

    // From a terminal with no display at all, too: no window is needed to answer.
    void helpListsTheModes() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go too: an inherited "offscreen" would let a window start without
        // a display and hide the very dependence tested here.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(kProgram, {"--help"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
        // The two leading spaces and the trailing one pin down the whole option. Without them "--"
        // would be found inside "--help" and prove nothing.
        for (const char *option :
             {"--extract-here", "--extract-to", "--add-to", "--compress", "--unlink", "--help", "--"})
            QVERIFY2(text.contains(QString("  ") + option + " "), option);
        // The same process object keeps the reduced environment, so the refusal too must work
        // without a display.
        p.start(kProgram, {"--no-such-option"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()).count(u'\n'), 1);
    }

    // --- In this process: what the window asks, and runs that fail ----------------------------------

    void windowArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("window");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("a lone path") << QStringList{"/a b.zip"} << QStringList{"/a b.zip"};
        QTest::newRow("a path in parts") << QStringList{"/a", "b.zip"} << QStringList{"/a", "b.zip"};
        // The separator itself is dropped and only the path is passed on to the window.
        QTest::newRow("a path after --") << QStringList{"--", "-a.zip"} << QStringList{"-a.zip"};
        QTest::newRow("a lone dash is a path") << QStringList{"-"} << QStringList{"-"};
    }
    void windowArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, window);
        const CommandLine line = RunCommandLine(arguments);
        // An empty exitStatus means that no batch mode took the arguments and the window is to
        // open with windowArguments. A set one, even 0, would mean that the run is over.
        QVERIFY(!line.exitStatus);
        QCOMPARE(line.windowArguments, window);
    }

    void asking_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<int>>("answers");                      // the overwrite prompt's, in order
        QTest::addColumn<QList<std::optional<QString>>>("passwords"); // the password box's, in order
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("prompts"); // overwrite prompts shown
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<QByteArray>("l2After"); // out/l2.txt after the run; empty: not looked at
        using A = frmOverwrite::Answer;
        using P = QList<std::optional<QString>>;
        const QStringList loose = {"out/", "out/l1.txt", "out/l2.txt"};
        const QStringList secret = {"secret/", "secret/s1.txt", "secret/s2.txt"};
        QTest::newRow("damaged archive")
            << QStringList{"--extract-here", "damaged.zip"} << QStringList{} << QList<int>{} << P{} << 1
            << QStringList{"damaged.zip"} << 0 << true << QByteArray();
        // Only c1.txt is damaged and c2.txt is whole, yet neither a crc folder nor any part of it
        // may remain.
        QTest::newRow("damaged entry data")
            << QStringList{"--extract-here", "crc.zip"} << QStringList{} << QList<int>{} << P{} << 1
            << QStringList{"crc.zip"} << 0 << true << QByteArray();
        // Here the target folder existed before the run, so it must survive, but empty.
        QTest::newRow("damaged entry data, extract to")
            << QStringList{"--extract-to", "out", "crc.zip"} << QStringList{"out/"} << QList<int>{} << P{}
            << 1 << QStringList{"crc.zip", "out/"} << 0 << true << QByteArray();
        // The failure of the first archive does not stop the second: only.txt is extracted, and
        // the status still reports the error.
        QTest::newRow("damaged among good")
            << QStringList{"--extract-here", "damaged.zip", "single.zip"} << QStringList{} << QList<int>{}
            << P{} << 1 << QStringList{"damaged.zip", "only.txt"} << 0 << true << QByteArray();
        // One missing operand means that no archive is left at all, not one with p1.txt alone.
        QTest::newRow("compress with a missing file")
            << QStringList{"--compress", "p1.txt", "gone.txt"} << QStringList{} << QList<int>{} << P{} << 1
            << QStringList{} << 0 << true << QByteArray();
        QTest::newRow("encrypted, right password")
            << QStringList{"--extract-here", "secret.zip"} << QStringList{} << QList<int>{} << P{"sesame"}
            << 0 << QStringList{"secret.zip"} + secret << 0 << false << QByteArray();
        QTest::newRow("encrypted, wrong then right")
            << QStringList{"--extract-here", "secret.zip"} << QStringList{} << QList<int>{}
            << P{"wrong", "sesame"} << 0 << QStringList{"secret.zip"} + secret << 0 << false << QByteArray();
        // An empty optional stands for a cancelled password box. Declining counts as the user's
        // choice: status 0, no error shown and nothing extracted.
        QTest::newRow("encrypted, password declined")
            << QStringList{"--extract-here", "secret.zip"} << QStringList{} << QList<int>{} << P{std::nullopt}
            << 0 << QStringList{"secret.zip"} << 0 << false << QByteArray();
        // Both files exist, but one prompt must settle both. l2.txt, the second, still holds
        // "old", which shows that the answer carried over.
        QTest::newRow("prompt no to all holds for the run")
            << QStringList{"--extract-to", "out", "loose.zip"} << QStringList{"out/l1.txt", "out/l2.txt"}
            << QList<int>{A::NoToAll} << P{} << 0 << loose << 1 << false << QByteArray("old");
        QTest::newRow("prompt all holds for the run")
            << QStringList{"--extract-to", "out", "loose.zip"} << QStringList{"out/l1.txt", "out/l2.txt"}
            << QList<int>{A::All} << P{} << 0 << loose << 1 << false << QByteArray("new 2");
        // A plain No covers l1.txt alone, so a second prompt comes for l2.txt, and its Yes
        // replaces the content with "new 2".
        QTest::newRow("prompt no asks again")
            << QStringList{"--extract-to", "out", "loose.zip"} << QStringList{"out/l1.txt", "out/l2.txt"}
            << QList<int>{A::No, A::Yes} << P{} << 0 << loose << 2 << false << QByteArray("new 2");
    }
    void asking() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, before);
        QFETCH(QList<int>, answers);
        QFETCH(QList<std::optional<QString>>, passwords);
        QFETCH(int, status);
        QFETCH(QStringList, after);
        QFETCH(int, prompts);
        QFETCH(bool, errorShown);
        QFETCH(QByteArray, l2After);
        const QString folder = work->filePath("asking");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(kztest::makeArchive(folder + "/loose.zip", {{"l1.txt", "new 1"}, {"l2.txt", "new 2"}}));
        QVERIFY(kztest::makeArchive(folder + "/single.zip", {{"only.txt", "only"}}));
        QVERIFY(
            kztest::makeArchive(folder + "/crc.zip", {{"c1.txt", QByteArray(4000, 'c')}, {"c2.txt", "c2"}}));
        // The stored data of the first entry damaged behind its local header: the listing still works.
        QFile crc(folder + "/crc.zip");
        QVERIFY(crc.open(QIODevice::ReadWrite));
        // A local header has 30 fixed bytes, then the name, here the 6 characters of "c1.txt".
        // With no extra field the data starts at byte 36, and the write begins 5 bytes into it, at
        // 41.
        QVERIFY(crc.seek(30 + 6 + 5));
        QVERIFY(crc.write("XXXXXXXX") == 8);
        crc.close();
        // A zip archive keeps its directory at the end, so the first 100 bytes hold entry data but
        // no listing.
        writeFile(folder + "/damaged.zip", kztest::readFile(folder + "/loose.zip").left(100));
        writeFile(folder + "/p1.txt", "p1");
        // An encrypted archive of two loose files, made by zip in a folder of its own, then moved away.
        writeFile(folder + "/source/s1.txt", "secret one");
        writeFile(folder + "/source/s2.txt", "secret two");
        // The tool runs inside the source folder, so the entries are named without a folder, which
        // makes them loose and leads to the expected "secret/" folder.
        QVERIFY(kztest::runTool("zip", {"-q", "-P", "sesame", "../secret.zip", "s1.txt", "s2.txt"},
                                folder + "/source"));
        // The source files would otherwise be listed among what the run left behind.
        QVERIFY(QDir(folder + "/source").removeRecursively());
        for (const QString &path : before) {
            if (path.endsWith('/'))
                QVERIFY(QDir().mkpath(folder + "/" + path));
            else
                writeFile(folder + "/" + path, "old");
        }
        const QStringList fixtures = {"loose.zip", "single.zip", "p1.txt"};

        SetUnzipLibraryPath(kBuild + "/libunzip32.so");
        SetZipLibraryPath(kBuild + "/libzip32.so");
        ProgramOptions().overwrite = Options::Prompt;
        int shownPrompts = 0;
        QStringList windowLines;
        SetModalHook([&](QDialog *d) {
            if (auto *prompt = qobject_cast<frmOverwrite *>(d)) {
                ++shownPrompts;
                // The answer's value is also the index of its button. When the planned answers run
                // out, No is clicked, so an unexpected prompt cannot hang the test and shows up in
                // the count compared later.
                prompt->cmdOverwrite[answers.isEmpty() ? int(frmOverwrite::No) : answers.takeFirst()]
                    ->click();
                return prompt->result();
            }
            if (auto *batch = qobject_cast<frmBatch *>(d)) {
                // The lines are copied before the click closes the window. The list stays empty if
                // this window is never shown modally, and the errorShown check relies on that.
                windowLines = batch->lstStatus->Lines();
                batch->cmdCancel->click();
                return batch->result();
            }
            return int(QDialog::Rejected);
        });
        // Once the list is empty the box counts as cancelled, so a run that keeps rejecting
        // passwords still comes to an end.
        SetTextHook([&](const QString &, const QString &) -> std::optional<QString> {
            return passwords.isEmpty() ? std::nullopt : passwords.takeFirst();
        });
        // The current folder belongs to the whole process. It is restored before the first check,
        // because a failed check returns at once and would leave the process in a folder that
        // cleanup() deletes.
        const QString startFolder = QDir::currentPath();
        QDir::setCurrent(folder);
        const CommandLine line = RunCommandLine(arguments);
        QDir::setCurrent(startFolder);
        // Comparing with an optional makes an unset status fail, even in rows that expect 0.
        QCOMPARE(line.exitStatus, std::optional<int>(status));
        QStringList left = everythingBelow(folder);
        for (const QString &fixture : fixtures)
            left.removeOne(fixture);
        left.removeOne("crc.zip");
        left.removeOne("damaged.zip");
        left.removeOne("secret.zip");
        QStringList expected = after;
        // The three special archives are taken out of both lists, so it makes no difference
        // whether a row names them.
        expected.removeOne("crc.zip");
        expected.removeOne("damaged.zip");
        expected.removeOne("secret.zip");
        QCOMPARE(left, expected);
        QCOMPARE(shownPrompts, prompts);
        // Every planned password must have been asked for. In the row with "wrong" and "sesame"
        // this proves that the box came back after the first.
        QCOMPARE(passwords, (QList<std::optional<QString>>{}));
        // A run with errors waits with them in its window; any other closes by itself.
        QCOMPARE(!windowLines.isEmpty(), errorShown);
        // At least one line must be indented by exactly two spaces with text right after them.
        if (errorShown)
            QVERIFY(windowLines.filter(QRegularExpression("^  \\S")).size() > 0);
        // The name alone would not prove the decryption, so the content is compared with what was
        // written to the source file.
        if (after.contains("secret/s1.txt"))
            QCOMPARE(kztest::readFile(folder + "/secret/s1.txt"), QByteArray("secret one"));
        if (!l2After.isEmpty())
            QCOMPARE(kztest::readFile(folder + "/out/l2.txt"), l2After);
    }
};

KZ_TEST_MAIN(TestBatchModes)
#include "test_batchmodes.moc"
