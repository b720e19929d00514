// The start-up sequence and the End command of the main window.
#include "MainWindowFixture.h"
#include "dialogs/frmOptions.h"
#include "mainwindow/TemporaryCopies.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "mainwindow/modKZip.h"
#include "session/ArchiveSession.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/TestEnv.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The application name under which these tests read and write the window's settings. The sound
// flag is the exception: soundFlag() stores it under another application name, so the two must not
// be merged.
const QString app = QStringLiteral("KAZMO-Zip");
// Expected texts carry the box's icon as a prefix, "critical: " or "warning: ", because that is
// the form in which the fixture collects messages. The child process in lowColoursEndTheProcess()
// prints its own prefix instead.
const QString lowColours = QStringLiteral("critical: You must have 256 colours or more to run this program");
const QString colourWarning =
    QStringLiteral("warning: It is highly recommended to set the colourdepht to 65000 colours ore more. "
                   "This message will not be shown again.");

// sendEvent() delivers synchronously, so the event can live on the stack: its handling has
// returned before the object goes out of scope. postEvent() would need one on the heap.
void sendQuit() {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
}

// The default is empty, so a key that was never written compares equal to QString(). The tests use
// this to show that a value was not stored.
QString stored(const QString &key) {
    return ReadSetting(QStringLiteral("lv"), key, QString(), app);
}

// The file as a run records the copy it made.
TemporaryCopy copyAsMade(const QString &path) {
    // lstat() describes the name itself and does not follow a symbolic link, so a link is recorded
    // with its own inode and size, not those of its target. When the call fails, the result is a
    // default-constructed record.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The modification time becomes one count of nanoseconds: 2 s and 5 ns give 2000000005. The
    // seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
    // type. The braces fill the fields by position, so the order here must follow the struct.
    return {path, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

// Drives frmKZip through Load() and End() against the fixture's program folder, which holds the
// probe file, and against its lists of messages and sounds. In this process End is only counted in
// fx.endCount, so a test can go on and look at what it left behind; the last two tests start a
// child process to see the real exit. Each test builds its own session before its window, so the
// window, which is given the session, is destroyed first.
class StartupEndTest : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;

private slots:
    // Qt Test calls init() and cleanup() around each data row, not just each function, so a row
    // starts with a newly set up fixture.
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    // The rows sit on both sides of the two limits: 4 bits is refused, 8 and 15 bits start with
    // the warning, and 16 bits is the first depth that starts without a box. Only the warning
    // leaves "1" in CWarning; a refusal stores nothing there.
    void colourDepth_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("cwarning");
        QTest::newRow("4 bits: 16 colours") << 4 << QStringList{lowColours} << QString();
        QTest::newRow("8 bits: 256 colours") << 8 << QStringList{colourWarning} << "1";
        QTest::newRow("15 bits") << 15 << QStringList{colourWarning} << "1";
        QTest::newRow("16 bits") << 16 << QStringList() << QString();
        QTest::newRow("24 bits") << 24 << QStringList() << QString();
    }
    void colourDepth() {
        QFETCH(int, bits);
        QFETCH(QStringList, messages);
        QFETCH(QString, cwarning);
        // The depth has to be set before Load(), which makes the check.
        kztest::UseScreenDepth(bits);
        // This leftover tells how far Load() got: the clean-up of old probe files comes after the
        // colour check, so the file survives only a refused start.
        kztest::MainWindowFixture::touch(fx.path("tmp.txt"));
        ArchiveSession wSession;
        frmKZip w(wSession);
        const bool refused = bits < 8;
        QCOMPARE(w.Load({}), !refused);
        QCOMPARE(fx.messages, messages);
        QCOMPARE(ReadSetting("Main", "CWarning", "", app), cwarning);
        // With 4 bits Load() returns false and End is counted once; with 8 bits or more the count
        // stays 0.
        QCOMPARE(fx.endCount, refused ? 1 : 0);
        // A refused start ends at once: nothing after the check ran.
        QCOMPARE(w.isVisible(), !refused);
        QCOMPARE(QFile::exists(fx.path("tmp.txt")), refused);
        QCOMPARE(QFile::exists(fx.path("tmp.com")), !refused);
        // "15" is the sound of a start that went through.
        QCOMPARE(fx.sink.numbers.contains("15"), !refused);
    }

    void colourWarningOnlyOnce() {
        kztest::UseScreenDepth(8);
        {
            // The inner block destroys the first window and session before the second start, so
            // only the stored settings can tell the second one that the warning was already shown.
            ArchiveSession firstSession;
            frmKZip first(firstSession);
            first.Load({});
        }
        ArchiveSession secondSession;
        frmKZip second(secondSession);
        second.Load({});
        // The list holds the messages of both starts, so a single entry means that the second
        // start showed none.
        QCOMPARE(fx.messages, QStringList{colourWarning});
    }

    // Load() clears away files named "tmp." in lower case and then makes its own probe. The other
    // entries show the limits: different names, an upper-case name, and folders, whether filled or
    // write-protected, have to stay.
    void leftoverProbeFiles() {
        for (const char *name : {"tmp.txt", "tmp.doc", "tmp.com", "other.txt", "keep.me", "TMP.KEEP"})
            kztest::MainWindowFixture::touch(fx.path(name));
        QDir(fx.programDir->path()).mkdir("tmp.dir");
        kztest::MainWindowFixture::touch(fx.path("tmp.dir/inside"));
        QDir(fx.programDir->path()).mkdir("tmp.ro");
        QFile::setPermissions(fx.path("tmp.ro"), QFile::ReadOwner | QFile::ExeOwner);
        // The link points at a file that must survive, so the test can tell removing the link from
        // removing its target.
        QFile::link(fx.path("keep.me"), fx.path("tmp.lnk"));
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        QVERIFY(!QFile::exists(fx.path("tmp.txt")));
        QVERIFY(!QFile::exists(fx.path("tmp.doc")));
        // isSymLink() looks at the link itself. QFile::exists() would follow it and answer for
        // keep.me.
        QVERIFY(!QFileInfo(fx.path("tmp.lnk")).isSymLink());
        QVERIFY(QFile::exists(fx.path("keep.me")));
        QVERIFY(QFile::exists(fx.path("other.txt")));
        QVERIFY(QFile::exists(fx.path("TMP.KEEP"))); // the probe file is always named in lower case
        QVERIFY(QFile::exists(fx.path("tmp.dir/inside")));
        QVERIFY(QFileInfo(fx.path("tmp.ro")).isDir());
        QVERIFY(QFileInfo(fx.path("tmp.com")).size() > 0);
        QCOMPARE(ProbeFileName(), QStringLiteral("tmp.com"));
        QFile::setPermissions(fx.path("tmp.ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Stored numbers are text with a leading blank, the form End writes for values that are not
    // negative. Missing, unreadable and out-of-range values all end in view 0, and so does the
    // stored 1.
    void storedView_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("view");
        QTest::newRow("missing") << QString() << 0;
        QTest::newRow("large icons") << " 0" << 0;
        QTest::newRow("small icons start as large") << " 1" << 0;
        QTest::newRow("list") << " 2" << 2;
        QTest::newRow("report") << " 3" << 3;
        QTest::newRow("out of range keeps the design view") << " 7" << 0;
        QTest::newRow("not a number") << "report" << 0;
    }
    void storedView() {
        QFETCH(QString, style);
        QFETCH(int, view);
        // A null style means that the key is not written at all, which is the "missing" row; an
        // empty string would be stored as a value.
        if (!style.isNull())
            WriteSetting("lv", "Style", style, app);
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        QCOMPARE(w.lvZip->View(), view);
    }

    void storedWidthsAndSort() {
        // A list that no settings have touched supplies the design widths, so the expected values
        // follow the design when it changes.
        ZipListView design;
        WriteSetting("lv", "CH4", " 80", app);
        WriteSetting("lv", "CH2", " 0", app);
        WriteSetting("lv", "CH5", " 120.5", app); // rounded, halves to even
        WriteSetting("lv", "Sort", " 5", app);
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        QCOMPARE(w.lvZip->ColumnWidth(4), 80);
        // A stored width of 0 does not hide the column: column 2 keeps its design width, just as
        // column 1 does, for which nothing is stored.
        QCOMPARE(w.lvZip->ColumnWidth(2), design.ColumnWidth(2));
        QCOMPARE(w.lvZip->ColumnWidth(1), design.ColumnWidth(1));
        QCOMPARE(w.lvZip->ColumnWidth(5), 120);
        QCOMPARE(w.lvZip->SortKey(), 5);
    }

    void soundFlag_data() {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("number text 1, as the options dialog stores it") << " 1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("number text 0") << " 0" << false;
        QTest::newRow("missing") << QString() << false;
    }
    void soundFlag() {
        QFETCH(QString, sound);
        QFETCH(bool, on);
        // A null text leaves the key unwritten. The flag is stored under "QJ", not under the name
        // the other settings use.
        if (!sound.isNull())
            WriteSetting("Main", "Sound", sound, "QJ");
        // Starting from the opposite value forces Load() to set the flag: in the "missing" row it
        // is on beforehand and has to be off afterwards.
        SoundOn() = !on;
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        QCOMPARE(SoundOn(), on);
    }

    void commandLine_data() {
        QTest::addColumn<QString>("name"); // of the archive in the fixture's "with blank" folder
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("opens");
        // The one box shown, "" for none; not looked at where a file is listed (it is no archive).
        QTest::addColumn<QString>("message");
        const QString name = QStringLiteral("My Archive.zip");
        const QString a = QStringLiteral("@/with blank/") + name; // @ is the fixture folder
        // The path has two blanks, so this gives three pieces: "@/with", "blank/My" and
        // "Archive.zip". The split is made while @ still stands for the folder, so blanks in the
        // real folder path cannot change the number of pieces.
        const QStringList split = a.split(' ');
        // Null and empty differ here: a null message skips the check of the boxes, an empty one
        // demands that there was none.
        const QString none, noBox("");
        QTest::newRow("quoted, with blanks") << name << QStringList{'"' + a + '"'} << true << none;
        QTest::newRow("quoted, split at the blanks")
            << name << QStringList{'"' + split[0], split[1], split[2] + '"'} << true << none;
        QTest::newRow("unquoted, split at the blanks") << name << split << true << none;
        QTest::newRow("blanks inside the quotes") << name << QStringList{"\"  " + a + "  \""} << true << none;
        QTest::newRow("opening quote only") << name << QStringList{'"' + a} << true << none;
        // Named in the box as a damaged archive is, with the reason as the engine words it.
        QTest::newRow("missing file")
            << name << QStringList{"\"@/with blank/none.zip\""} << false
            << "critical: @/with blank/none.zip\n\nerror: cannot open the archive: No such file or directory";
        QTest::newRow("missing folder")
            << name << QStringList{"@/nowhere/a.zip"} << false
            << "critical: @/nowhere/a.zip\n\nerror: cannot open the archive: No such file or directory";
        QTest::newRow("a file where a folder should be")
            << name << QStringList{"@/with blank/" + name + "/a.zip"} << false
            << "critical: @/with blank/" + name + "/a.zip\n\nerror: cannot open the archive: Not a directory";
        QTest::newRow("no arguments") << name << QStringList() << false << noBox;
        QTest::newRow("blank argument") << name << QStringList{"  "} << false << noBox;
        // Only blanks are trimmed; other white space is part of the name.
        QTest::newRow("name ends in a tab")
            << "tab.zip\t" << QStringList{"@/with blank/tab.zip\t"} << true << none;
        QTest::newRow("name ends in a line feed") << "lf.zip\n"
                                                  << QStringList{"\"@/with blank/lf.zip\n\""} << true << none;
    }
    void commandLine() {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        QDir(fx.programDir->path()).mkdir("with blank");
        const QString archive = fx.path("with blank/" + name);
        kztest::MainWindowFixture::touch(archive);
        // The folder is known only at run time, so @ is replaced in the arguments here and in the
        // expected message further down. Replacing leaves a null message null, which the check of
        // the boxes relies on.
        arguments.replaceInStrings("@", fx.programDir->path());
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load(arguments));
        // isHidden() reads the widget's own flag and does not depend on whether its parents are
        // shown. All four controls have to be shown when an archive opens and hidden otherwise.
        for (QWidget *c : std::initializer_list<QWidget *>{w.lblFilename, w.pbAdd, w.pbExtract, w.lvZip})
            QVERIFY2(c->isHidden() != opens, qPrintable(c->objectName()));
        QCOMPARE(w.CurrentArchive(), opens ? archive : QString());
        message.replace("@", fx.programDir->path());
        if (!message.isNull())
            QCOMPARE(fx.messages, message.isEmpty() ? QStringList() : QStringList{message});
    }

    void shownWithSoundAndStyles_data() {
        QTest::addColumn<bool>("autoselect");
        QTest::newRow("Autoselect ticked") << true;
        QTest::newRow("Autoselect clear") << false;
    }
    void shownWithSoundAndStyles() {
        QFETCH(bool, autoselect);
        ProgramOptions().autoselect = autoselect;
        ArchiveSession wSession;
        frmKZip w(wSession);
        // The style starts at a value that differs from the expected one, so that Load() has to
        // replace it: ticked goes from 0 to 72 (8 | 64), clear goes from 73 (8 | 64 | 1) to 1.
        w.lvZip->SetExtendedStyle(autoselect ? 0 : 8 | 64 | 1);
        QVERIFY(w.Load({}));
        QVERIFY(w.isVisible());
        QCOMPARE(fx.sink.numbers, QStringList{"15"});
        QCOMPARE(w.lvZip->ExtendedStyle(), autoselect ? 8u | 64u : 1u);
        QVERIFY(frmOptions::exists());
    }

    // The first three names are object names, which endTriggers() looks up among the window's
    // children and clicks. The others are matched by their text there, so a new row needs either a
    // widget of that name or a branch of its own.
    void endTriggers_data() {
        QTest::addColumn<QString>("trigger");
        for (const char *t :
             {"pbEnd", "lblEnd", "imEnd", "close request", "Alt+F4", "SIGTERM", "SIGHUP", "session ends"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void endTriggers() {
        QFETCH(QString, trigger);
        QTemporaryDir temp;
        const QDir t(temp.path());
        kztest::MainWindowFixture::touch(t.filePath("KZipTemp_a.txt"));
        kztest::MainWindowFixture::touch(t.filePath("KZipTemp_noext"));
        kztest::MainWindowFixture::touch(t.filePath("KZipTemp_ro.txt"));
        QFile::setPermissions(t.filePath("KZipTemp_ro.txt"), QFile::ReadOwner);
        t.mkdir("KZipTemp_folder");
        kztest::MainWindowFixture::touch(t.filePath("outside.txt"));
        QFile::link(t.filePath("outside.txt"), t.filePath("KZipTemp_link"));
        kztest::MainWindowFixture::touch(t.filePath("other.txt"));
        kztest::MainWindowFixture::touch(t.filePath("kziptemp_notes.txt")); // letter case counts here

        ArchiveSession wSession;

        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        // The folder is set after Load(), so End is what meets the planted files; the clean-up at
        // start-up has already run.
        ProgramOptions().tempDir = temp.path();
        w.lvZip->SetView(ZipListView::lvwReport);
        w.lvZip->SetSortKey(5);
        w.lvZip->SetColumnWidth(1, 150);
        w.lvZip->SetColumnWidth(4, 0);
        QVERIFY(QFile::exists(fx.path("tmp.com")));
        // Drops the start-up sound, so that the list later holds just the two sounds of End.
        fx.sink.numbers.clear();

        if (trigger == "close request")
            w.close();
        else if (trigger == "Alt+F4")
            QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
        else if (trigger == "session ends") // what the session manager's last message becomes
            sendQuit();
        else if (trigger == "SIGTERM" || trigger == "SIGHUP")
            ::raise(trigger == "SIGTERM" ? SIGTERM : SIGHUP);
        else
            kztest::sendClick(w.findChild<QWidget *>(trigger));
        // Some triggers reach End only through the event loop, as the signals do. QTRY_COMPARE
        // keeps processing events until the count is 1 or its time is up, where QCOMPARE could
        // look too early.
        QTRY_COMPARE(fx.endCount, 1);

        QCOMPARE(stored("CH1"), QStringLiteral(" 150"));
        // End stores a width of 0 as it is, although the next start ignores it and takes the
        // design width, as storedWidthsAndSort() shows.
        QCOMPARE(stored("CH4"), QStringLiteral(" 0"));
        for (int i = 2; i <= 5; ++i)
            QCOMPARE(stored(QStringLiteral("CH%1").arg(i)), NumberText(w.lvZip->ColumnWidth(i)));
        // The list's columns are stored as CH1 to CH5, and nothing may be written past the last
        // one.
        QCOMPARE(stored("CH6"), QString());
        QCOMPARE(stored("Style"), QStringLiteral(" 3"));
        QCOMPARE(stored("Sort"), QStringLiteral(" 5"));
        QVERIFY(!QFile::exists(fx.path("tmp.com")));
        // None of these is a copy this run made, so whatever their names End leaves them all.
        QCOMPARE(t.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"KZipTemp_a.txt", "KZipTemp_folder", "KZipTemp_link", "KZipTemp_noext",
                              "kziptemp_notes.txt", "KZipTemp_ro.txt", "other.txt", "outside.txt"}));
        QVERIFY(QFileInfo(t.filePath("KZipTemp_link")).isSymLink());
        // Two sounds in this order: either "10" or "11" first, then "04" as the last.
        QCOMPARE(fx.sink.numbers.size(), 2);
        QVERIFY(fx.sink.numbers[0] == "10" || fx.sink.numbers[0] == "11");
        QCOMPARE(fx.sink.numbers[1], QStringLiteral("04"));
        QVERIFY(w.isVisible()); // no window was closed on the way
    }

    // What others can put at a copy's name in a shared temporary folder survives End: a FIFO, and
    // another user's file in a sticky folder, which only root could remove. So does the user's own file
    // named like a copy: this run did not make it.
    void endLeavesWhatOthersPlanted_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("another user's file in a sticky folder") << "another user's";
    }
    void endLeavesWhatOthersPlanted() {
        QFETCH(QString, planted);
        // setpriv can switch to another user only when started by root, so this row is skipped for
        // ordinary users; the FIFO row runs for everyone.
        if (planted == u"another user's" && ::geteuid() != 0)
            QSKIP("planting another user's file needs root");
        QTemporaryDir temp;
        const QDir t(temp.path());
        kztest::MainWindowFixture::touch(t.filePath("KZipTemp_mine.txt"));
        if (planted == u"fifo") {
            // A plain open of a FIFO for reading waits for a writer, so code that opened the
            // planted name to inspect it could hang.
            QVERIFY(::mkfifo(QFile::encodeName(t.filePath("KZipTemp_a.txt")), 0600) == 0);
        } else {
            // Made sticky and open to all, as /tmp is; the planter works in it, so no folder above needs
            // to be open to nobody.
            QVERIFY(::chmod(QFile::encodeName(temp.path()), 01777) == 0);
            // The working directory is entered before setpriv gives up root, and the shell then
            // uses a relative name. An absolute path would need every folder above to be
            // searchable by the other user.
            QProcess planter;
            planter.setWorkingDirectory(temp.path());
            planter.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                                      "printf 'planted\\n' > KZipTemp_a.txt"});
            QVERIFY(planter.waitForFinished(60000) && planter.exitCode() == 0);
            // Makes sure that the file really belongs to the other user; otherwise the row would
            // pass without testing its case.
            QCOMPARE(QFileInfo(t.filePath("KZipTemp_a.txt")).ownerId(), 65534u);
        }
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        ProgramOptions().tempDir = temp.path();
        w.End();
        QCOMPARE(fx.endCount, 1);
        // QDir::System is needed to have the FIFO listed at all, as Qt leaves special files out
        // without it.
        QCOMPARE(t.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"KZipTemp_a.txt", "KZipTemp_mine.txt"}));
        if (planted == u"another user's") {
            QFile file(t.filePath("KZipTemp_a.txt"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("planted\n"));
        }
    }

    // Start-up removes what runs that ended without End left, once its window is shown: their unchanged
    // copies; a run that still holds its record keeps its copy, and nothing unasked goes that was changed.
    void startCleansUpAfterEndedRuns() {
        QTemporaryDir temp;
        const QDir t(temp.path());
        for (const char *name : {"KZipTemp_dead.txt", "KZipTemp_changed.txt", "KZipTemp_living.txt"})
            kztest::MainWindowFixture::touch(t.filePath(name));
        // This record stays in scope until the test returns, so its run counts as living during
        // Load(). The record in the block below is destroyed before the start and stands for a run
        // that has ended.
        RunRecord living;
        living.Add(copyAsMade(t.filePath("KZipTemp_living.txt")));
        {
            RunRecord died;
            died.Add(copyAsMade(t.filePath("KZipTemp_dead.txt")));
            died.Add(copyAsMade(t.filePath("KZipTemp_changed.txt")));
        }
        QFile changed(t.filePath("KZipTemp_changed.txt"));
        // The edit must come after copyAsMade(): the six added bytes make the size differ from the
        // recorded one while the inode stays the same, so the file is recognised as the copy but
        // as a changed one.
        QVERIFY(changed.open(QIODevice::Append));
        changed.write("edited");
        changed.close();
        QStringList asked;
        // Answering No keeps the changed copy. The single question must be about that file: the
        // unchanged copy of the ended run goes without asking, and the living run's copy is not
        // mentioned.
        SetMessageBoxHook([&](const MessageRequest &request) {
            asked << request.text;
            return QMessageBox::No;
        });
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        QCOMPARE(asked.size(), 1);
        QVERIFY(w.isVisible());
        QVERIFY2(asked[0].contains(t.filePath("KZipTemp_changed.txt")), qPrintable(asked[0]));
        QCOMPARE(t.entryList(QDir::Files), (QStringList{"KZipTemp_changed.txt", "KZipTemp_living.txt"}));
    }

    // A termination request while the colour warning is shown comes before the stored presentation was
    // restored: End still ends the program, and what was stored stays.
    void endDuringStartupKeepsTheStoredPresentation() {
        WriteSetting("lv", "Style", " 3", app);
        WriteSetting("lv", "Sort", " 5", app);
        WriteSetting("lv", "CH1", " 150", app);
        // 8 bits is enough to start but brings up the warning box, and the signal is raised from
        // that box's hook.
        kztest::UseScreenDepth(8);
        ArchiveSession wSession;
        frmKZip w(wSession);
        // The box runs an event loop, in which the signal reaches End.
        SetMessageHook([this](QMessageBox::Icon, const QString &) {
            ::raise(SIGTERM);
            // Stands in for the box's event loop: it processes events in slices of up to 50 ms
            // until End was counted, and gives up after 30 s so that a lost signal fails the test
            // instead of hanging it.
            QElapsedTimer clock;
            clock.start();
            while (fx.endCount == 0 && clock.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        });
        // The result is not checked, because End has already been counted in the middle of this
        // call.
        w.Load({});
        QCOMPARE(fx.endCount, 1);
        QCOMPARE(stored("Style"), QStringLiteral(" 3"));
        QCOMPARE(stored("Sort"), QStringLiteral(" 5"));
        QCOMPARE(stored("CH1"), QStringLiteral(" 150"));
        // CH2 was never stored, and an End that saved the list would have written it, as
        // endTriggers() shows. The empty value proves that saving was skipped, not that equal
        // values were written again.
        QCOMPARE(stored("CH2"), QString());
    }

    void endWithoutTempFolder_data() {
        QTest::addColumn<QString>("tempDir");
        QTest::newRow("missing folder") << "/nonexistent/kazmo-test-folder";
        QTest::newRow("empty option") << "";
    }
    void endWithoutTempFolder() {
        QFETCH(QString, tempDir);
        ArchiveSession wSession;
        frmKZip w(wSession);
        QVERIFY(w.Load({}));
        ProgramOptions().tempDir = tempDir;
        QFile::remove(fx.path("tmp.com")); // a missing probe file is no error either
        w.End();
        QCOMPARE(fx.endCount, 1);
        // The presentation is stored even though there is no temporary folder to look into, so End
        // went through its other work.
        QCOMPARE(stored("Style"), QStringLiteral(" 0"));
    }

    // The real ending: the process stops inside End, with the presentation on disk.
    void endEndsTheProcess() {
        QProcess child;
        // The child gets this fixture's program folder, and the parent then checks the probe file
        // there and the settings that the child stored.
        child.start(QStringLiteral(END_CHILD), {fx.programDir->path(), "end"});
        QVERIFY(child.waitForFinished(60000));
        // A crash is told apart by the exit status; the exit code has a meaning only after a
        // normal exit.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!child.readAllStandardOutput().contains("after End"));
        QCOMPARE(stored("Style"), QStringLiteral(" 3"));
        QCOMPARE(stored("Sort"), QStringLiteral(" 5"));
        QVERIFY(!QFile::exists(fx.path("tmp.com")));
    }

    void lowColoursEndTheProcess() {
        QProcess child;
        child.start(QStringLiteral(END_CHILD), {fx.programDir->path(), "lowcolour"});
        QVERIFY(child.waitForFinished(60000));
        // A refused start is still an orderly end with exit code 0, not an error for the caller.
        QCOMPARE(child.exitCode(), 0);
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY(out.contains("message: You must have 256 colours or more to run this program"));
        QVERIFY(!out.contains("after End"));
        QVERIFY(!QFile::exists(fx.path("tmp.com")));
        // The refusal comes before the stored view is restored, and no presentation is written on
        // the way out.
        QCOMPARE(stored("Style"), QString());
    }
};

KZ_TEST_MAIN(StartupEndTest)
#include "test_startup_end.moc"
