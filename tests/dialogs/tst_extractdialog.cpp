// The extract dialog: where each entry goes, the overwrite decision over a run, the status lines made
// from what the engine prints, the request the engine gets, the states of the dialog and its browsing,
// the Extract command, and extraction that stays inside the chosen folder and keeps existing files when
// an entry fails. The real engine does the real cases; a scripted engine gives the engine texts.
#include "dialogs/FileLists.h"
#include "dialogs/frmOptions.h"
#include "dialogs/frmOverwrite.h"
#include "dialogs/frmUnzip.h"
#include "engine/ListEntryCallback.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ArchiveListing.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "support/Fehler.h"
#include "support/Twips.h"
#include "tests/common/DeepPaths.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"
#include "tests/dialogs/ExtractFakeEngine.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The two engines are separate libraries at paths fixed by the build. A test picks one through
// listArchive or listFakeEntries, which point the bridge at it before anything is listed or
// extracted.
const QString kRealEngine = QStringLiteral(KZ_BUILD_DIR "/libunzip32.so");
const QString kFakeEngine = QStringLiteral(KZ_EXTRACT_FAKE);
// The application name under which the remembered choices are stored. The tests that write
// settings ahead of the dialog, or read them back after it, have to use this same name to reach
// the dialog's values.
const QString kApp = QStringLiteral("KAZMO-Zip");

// The scripted engine as the test sees it: the bridge and the test share its one loaded copy.
struct FakeEngine {
    // QLibrary loads the file at the first resolve, so building the test object does not need the
    // scripted engine to be there yet.
    QLibrary library{kFakeEngine};
    // Turns an exported symbol into a callable pointer of type F. The cast is unchecked, so the
    // signature in the angle brackets must match the exported one exactly. A missing symbol ends
    // the whole program through qFatal, which is why callers use the result at once without
    // testing it.
    template <typename F> F *get(const char *name) {
        auto f = reinterpret_cast<F *>(library.resolve(name));
        if (!f)
            qFatal("the scripted engine lacks %s", name);
        return f;
    }
    void reset() { get<void()>("xfake_reset")(); }
    // What the engine prints and returns for one entry; the defaults stand for a success. Call it
    // after listFakeEntries, which resets the engine. The UTF-8 temporaries live until the call
    // returns, so the pointers are valid throughout it.
    void script(const QString &name, const QString &print, int result = 0, bool listEntry = false) {
        get<void(const char *, const char *, int, int)>("xfake_script")(
            name.toUtf8().constData(), print.toUtf8().constData(), result, listEntry ? 1 : 0);
    }
    // The engine's answer on where the entry of that name goes, instead of the real engine's.
    void target(const QString &name, int answer, const QString &path) {
        get<void(const char *, int, const char *)>("xfake_target")(name.toUtf8().constData(), answer,
                                                                   path.toUtf8().constData());
    }
    int callCount() { return get<int()>("xfake_call_count")(); }
    // Returns a copy of the record, so a test can hold it while it goes on making checks. The
    // index must be below callCount().
    XFakeCall call(int i) { return *get<const XFakeCall *(int)>("xfake_call")(i); }
    // The names in the order the engine was called, so a comparison with a list also checks the
    // order and that no entry was asked for twice.
    QStringList calledNames() {
        QStringList names;
        for (int i = 0; i < callCount(); ++i)
            names << QString::fromUtf8(call(i).name);
        return names;
    }
};

// One entry of a fixture archive written by Python's zipfile.
using Entry = kztest::ArchiveEntry;
using kztest::makeArchive;
using kztest::runTool;
using kztest::writeFile;

// A missing file reads as "<missing>", told apart from an empty one.
QByteArray readAll(const QString &path) {
    // The second argument is what comes back when the file cannot be read, so a comparison with
    // "<missing>" proves that no file was written, where an empty result would leave it open.
    return kztest::readFile(path, "<missing>");
}

// Every file, folder and link below the folder, as paths relative to it, sorted.
QStringList everythingBelow(const QString &folder) {
    // Hidden and System are both needed: a leftover may start with a dot, and a link whose target
    // is gone is listed only with System. Links to folders are listed but not entered. The result
    // is sorted because the iterator promises no order.
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Keeps the characters of the first text that occur in the second, in the order of the first:
// letters("abcd", "ca") gives "ac".
QString letters(const QString &from, const QString &which) {
    QString out;
    for (QChar c : from)
        if (which.contains(c))
            out += c;
    return out;
}

// Both values are negative so that they cannot collide with a button index, which runs from 0 to
// 4.
constexpr int kClose = -1; // the prompt closed by its window's close box
constexpr int kEscape = -2;

} // namespace

// Nearly all run tests take the same path: fill the main window's list, set the options and the
// prompt's answers, open the dialog, call OK_Click and then look at files, status lines and
// recorded calls. OK_Click returns only when the run has ended, so those checks need no waiting.
// Anything that must be seen during the run is caught through the status list's LineAdded signal.
class TestExtractDialog : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    // The open archive the main window shows and hands to the dialog; it outlives the window.
    std::unique_ptr<ArchiveSession> session;
    // Declared after the session it refers to. Members are destroyed in reverse order, so the
    // window goes first here too, as it does in cleanup.
    std::unique_ptr<frmKZip> window;
    FakeEngine fake;
    std::unique_ptr<QTemporaryDir> work;
    // Browsing in the dialog changes the current folder of the whole process, so the folder at the
    // start is kept and cleanup returns to it.
    QString startFolder;
    // The scripted overwrite prompt: the answers still to give, and the questions it was asked.
    QList<int> answers;
    QStringList asked;

    // An empty name gives the temporary folder itself. Many tests extract there, so that
    // workPath("a.txt") is at once the target of the entry a.txt.
    QString workPath(const QString &name) const { return work->filePath(name); }

    // The sounds played so far; a click sound "10" may come out as its twin "11".
    QStringList sounds() const {
        // Works on a copy, so the fixture's own record stays as played. The pattern is anchored at
        // both ends and therefore changes only an item that is exactly "11".
        QStringList played = fx.sink.numbers;
        played.replaceInStrings(QRegularExpression("^11$"), "10");
        return played;
    }

    // The main window's list holds these entries of an archive that only the scripted engine knows.
    void listFakeEntries(const QStringList &names) {
        // The scripted library stays loaded from test to test, so what an earlier test scripted or
        // recorded must be reset here. Scripts and target answers belong after this call, not
        // before it.
        SetUnzipLibraryPath(kFakeEngine);
        fake.reset();
        std::vector<ArchiveModel::Entry> rows;
        for (const QString &name : names) {
            ArchiveModel::Entry e;
            e.storedName = name;
            e.year = 2001;
            e.month = 2;
            e.day = 3;
            rows.push_back(e);
        }
        window->lvZip->AddEntries(std::move(rows));
        // The archive has a name but no file is created for it. The name is enough for the
        // scripted engine, and engineRequest checks that it arrives there.
        SetCurrentArchive(*session, window->lblFilename, workPath("scripted.zip"));
    }

    // The main window lists a real archive through the real engine.
    void listArchive(const QString &archive) {
        // The engine is chosen first because ViewZip reads the archive through whichever engine
        // the bridge points at.
        SetUnzipLibraryPath(kRealEngine);
        window->ViewZip(archive);
    }

    // Returns a null string when the archive could not be made, and each caller checks for that.
    // QVERIFY cannot stand in here: it leaves its function with a plain return, which does not
    // compile in one that returns a value.
    QString realArchive(const QList<Entry> &entries, const QString &name = "fixture.zip") {
        const QString path = workPath(name);
        if (!makeArchive(path, entries))
            return QString();
        return path;
    }

    // The option belongs to the program, not to a dialog, so it outlasts a test. The values are 1
    // for Always, 2 for Never and 3 for Prompt, and init sets 3 before each test.
    void setOverwriteOption(int option) { ProgramOptions().overwrite = option; }

    // The dialog shown with its pictures slid in, all entries chosen, extracting into folder.
    std::unique_ptr<frmUnzip> openDialog(const QString &folder, bool honour = true) {
        // The dialog gets the selected items at construction, so a test must select rows in the
        // list before it calls this.
        auto dialog =
            std::make_unique<frmUnzip>(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        dialog->show();
        // Showing the dialog starts the slide. Cancel begins at 5885 twips, just past the right
        // edge of the 5880 wide container, and rests at 3885. Without the wait, checks on
        // positions and sounds would race the movement. A timeout only warns, since this helper
        // returns the dialog and cannot fail the test itself.
        if (!QTest::qWaitFor([&] { return dialog->Cancel->Left() == 3885.0; }, 10000))
            qWarning("the pictures did not slide in");
        // Set after the dialog has loaded, so that the test's values replace whatever was restored
        // from the settings or taken as the starting folder. SetPath answers 0 when the folder
        // could be shown, and it also makes that folder the current one of the process.
        dialog->chkDirs->setChecked(honour);
        if (dialog->Dir1->SetPath(folder) != 0)
            qWarning("cannot show %s", qPrintable(folder));
        return dialog;
    }

    void scriptPrompt() {
        // The hook runs in place of a modal session, inside the run that asked. It notes the
        // question, takes the next answer from the front of the list and presses that button
        // through the dialog's own handler. When the answers run out it presses No, and a modal
        // dialog of another kind is rejected, so an unexpected one cannot hang the test.
        SetModalHook([this](QDialog *d) {
            auto *prompt = qobject_cast<frmOverwrite *>(d);
            if (!prompt)
                return int(QDialog::Rejected);
            prompt->show();
            asked << prompt->Label1->text();
            // The answer is used as an index into the buttons, so a test may queue kClose or one
            // of the five answers here. kEscape is meant for promptAnswers alone.
            const int answer = answers.isEmpty() ? int(frmOverwrite::No) : answers.takeFirst();
            if (answer == kClose)
                prompt->close();
            else
                prompt->cmdOverwrite[answer]->click();
            return prompt->result();
        });
    }

    // Queues a click on Cancel for the next yield, once the line appears in the status list.
    void cancelWhenLineAppears(frmUnzip *dialog, const QString &line, int clicks = 1) {
        // The signal comes while the run is still adding the line, so the click is queued instead
        // of made at once and arrives when the run next lets events through. The text must be the
        // line as first added: "Extracting b.txt..." matches, while the "OK." is put on later.
        connect(dialog->lstStatus, &StatusList::LineAdded, dialog, [=](int index) {
            if (dialog->lstStatus->List(index) != line)
                return;
            // Several clicks are queued together, so they are all handled at the same yield, one
            // after the other.
            for (int i = 0; i < clicks; ++i)
                QMetaObject::invokeMethod(
                    dialog, [dialog] { dialog->Cancel_Click(); }, Qt::QueuedConnection);
        });
    }

private slots:
    void initTestCase() {
        // Taken once, before the first test moves the process elsewhere.
        startFolder = QDir::currentPath();
        InstallOptionsSoundSource();
    }

    void init() {
        fx.setUp();
        work = std::make_unique<QTemporaryDir>();
        session = std::make_unique<ArchiveSession>();
        window = std::make_unique<frmKZip>(*session);
        window->resize(800, 600);
        // A known place and size for the list, which loadState expects the dialog to cover
        // exactly.
        window->lvZip->setGeometry(100, 100, 600, 400);
        setOverwriteOption(3);
        answers.clear();
        asked.clear();
        scriptPrompt();
        // Listing text and engine messages are kept outside the dialog and outlast it, so what an
        // earlier test left behind would otherwise turn up in this one.
        ClearListing();
        UnzipMessageBuffer().clear();
    }

    void cleanup() {
        // The order matters: the window goes before the session it uses.
        window.reset();
        session.reset();
        SetUnzipLibraryPath(QString());
        // Hooks set by a test may refer to its local variables, which are gone by now, so both are
        // dropped before anything else can call them.
        SetModalHook({});
        SetTextHook({});
        drives::SetVolumeSource(nullptr);
        drives::SetFolderSource(nullptr);
        // The folder of an archive's last extraction is remembered for the life of the program;
        // left in place, it would change where the next test's folder list starts.
        drives::ForgetLastFolders();
        // Leave the temporary folder before it is removed, so that the process does not stand in a
        // folder that no longer exists.
        QDir::setCurrent(startFolder);
        work.reset();
        fx.tearDown();
    }

    // --- Where an entry goes -----------------------------------------------------------------------

    void targetPath_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("honour");
        QTest::addColumn<QString>("expected"); // below the extraction folder; empty: no file written
        // Each row gives the name, the stored name, whether folders are kept, and the path below
        // the extraction folder. Two different cases share the empty result: a name that climbs
        // out with ".." and an entry that is a folder, since neither yields a file.
        const QList<std::tuple<const char *, const char *, bool, const char *>> rows = {
            {"plain name", "a.txt", true, "a.txt"},
            {"plain name junked", "a.txt", false, "a.txt"},
            {"folders kept", "d/e/f.txt", true, "d/e/f.txt"},
            {"folders junked", "d/e/f.txt", false, "f.txt"},
            {"leading slash", "/etc/x.conf", true, "etc/x.conf"},
            {"leading slash junked", "/etc/x.conf", false, "x.conf"},
            {"leading dot dot", "../x", true, ""},
            {"leading dot dot junked", "../x", false, ""},
            {"inner dot dot", "a/../../y", true, ""},
            {"backslashes", "win\\dir\\f.txt", true, "win/dir/f.txt"},
            {"backslashes junked", "win\\dir\\f.txt", false, "f.txt"},
            {"drive letter", "C:/boot.ini", true, "boot.ini"},
            {"dot parts", "./a/./b.txt", true, "a/b.txt"},
            {"double slash", "a//b.txt", true, "a/b.txt"},
            {"folder entry", "dir/", true, ""},
            {"folder entry junked", "dir/", false, ""},
            {"only a dot", ".", true, ""},
            {"a dot-file", ".profile", true, ".profile"},
            {"blanks kept", "my docs/a b.txt", true, "my docs/a b.txt"},
        };
        for (const auto &[row, stored, honour, expected] : rows)
            QTest::newRow(row) << QString::fromUtf8(stored) << honour << QString::fromUtf8(expected);
    }
    void targetPath() {
        QFETCH(QString, stored);
        QFETCH(bool, honour);
        QFETCH(QString, expected);
        // The path comes from the engine's own naming rules, so a real engine has to be set even
        // though nothing is extracted and /x/out need not exist.
        SetUnzipLibraryPath(kRealEngine);
        QCOMPARE(ExtractTargetPath("/x/out", stored, honour),
                 expected.isEmpty() ? QString() : "/x/out/" + expected);
        // The root already ends in a slash, so joining must not add another: "a.txt" has to give
        // "/a.txt" and not "//a.txt".
        QCOMPARE(ExtractTargetPath("/", stored, honour), expected.isEmpty() ? QString() : "/" + expected);
    }

    // What the real engine writes for awkward and hostile names is what the dialog expects it to write,
    // and nothing lands outside the chosen folder.
    void targetPathAgreesWithEngine_data() {
        QTest::addColumn<bool>("honour");
        QTest::newRow("folders kept") << true;
        QTest::newRow("folders junked") << false;
    }
    void targetPathAgreesWithEngine() {
        QFETCH(bool, honour);
        // Ten names, of which seven give files: the two that climb out with ".." are refused, and
        // "dir/" is a folder. The last parts all differ, so junking the folders cannot make two
        // entries meet in one file.
        const QStringList names = {"plain.txt",    "deep/er/leaf.txt", "../up.txt",       "/abs/root.txt",
                                   "back\\sl.txt", "./dot/./d.txt",    "sub/../../e.txt", "dir/",
                                   "C:/drive.txt", "a//double.txt"};
        QList<Entry> entries;
        // Each entry contains its own stored name, so a file found later can be traced to its
        // entry whatever path it was written to.
        for (const QString &n : names)
            entries.append({n, n.toUtf8()});
        const QString archive = realArchive(entries);
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        QCOMPARE(window->lvZip->ItemCount(), names.size());
        // The extraction folder lies two levels below the temporary one, so a file that climbed
        // out by one or two levels would still land where the checks below look for it.
        const QString out = workPath("inside/out");
        QVERIFY(QDir().mkpath(out));
        // Always, so that no question interrupts the run.
        setOverwriteOption(1);
        auto dialog = openDialog(out, honour);
        dialog->OK_Click();
        // "../up.txt" and "sub/../../e.txt" are refused; the other changed names are written.
        QCOMPARE(dialog->lstStatus->List(dialog->lstStatus->ListCount() - 1),
                 QStringLiteral("Done. 2 of 10 files failed."));

        // The expectation is worked out by the same function the dialog uses, so a difference
        // between the announced path and the written one fails the comparison. Entries with an
        // empty target are left out.
        QStringList expectedFiles;
        for (const QString &n : names) {
            const QString target = ExtractTargetPath(out, n, honour);
            if (!target.isEmpty())
                expectedFiles << QDir(out).relativeFilePath(target);
        }
        expectedFiles.sort();
        QStringList files;
        for (const QString &p : everythingBelow(out))
            if (QFileInfo(out + "/" + p).isFile())
                files << p;
        QCOMPARE(files, expectedFiles);
        for (const QString &f : files)
            QVERIFY(names.contains(QString::fromUtf8(readAll(out + "/" + f))));
        // The pattern keeps paths that do not begin with "out", so the comparison with an empty
        // list says that nothing else appeared beside the extraction folder.
        QCOMPARE(everythingBelow(workPath("inside")).filter(QRegularExpression("^(?!out)")), QStringList());
        QVERIFY(!QFile::exists(workPath("up.txt")) && !QFile::exists(workPath("inside/up.txt")));
        QVERIFY(!QFile::exists(workPath("e.txt")) && !QFile::exists("/abs/root.txt"));
    }

    // --- The overwrite decision over a run --------------------------------------------------------

    void overwriteDecisions_data() {
        // The four entries are a, b, c and d, and the text columns name them by letter. Since the
        // run goes in that order, "prompted" is also the order of the questions.
        QTest::addColumn<int>("option");       // 1 Always, 2 Never, 3 Prompt
        QTest::addColumn<QString>("existing"); // entries whose target is there before the run
        QTest::addColumn<QList<int>>("given"); // the prompt's answers in order
        QTest::addColumn<QString>("replaced"); // entries written by the run
        QTest::addColumn<QString>("prompted"); // targets asked about, in order
        QTest::addColumn<bool>("canceled");
        using A = frmOverwrite::Answer;
        QTest::newRow("always") << 1 << "ac" << QList<int>{} << "abcd"
                                << "" << false;
        // Never keeps a and c, which are there, but still writes b and d, which are not.
        QTest::newRow("never") << 2 << "ac" << QList<int>{} << "bd"
                               << "" << false;
        QTest::newRow("prompt yes then no") << 3 << "ac" << QList<int>{A::Yes, A::No} << "abd"
                                            << "ac" << false;
        QTest::newRow("prompt no then yes") << 3 << "ab" << QList<int>{A::No, A::Yes} << "bcd"
                                            << "ab" << false;
        // The one All is given at a and also covers b and c, so only a is asked about. d has no
        // file in its way and is written without any question.
        QTest::newRow("prompt all holds for the run") << 3 << "abc" << QList<int>{A::All} << "abcd"
                                                      << "a" << false;
        QTest::newRow("prompt yes then all") << 3 << "abcd" << QList<int>{A::Yes, A::All} << "abcd"
                                             << "ab" << false;
        // No to all keeps a, b and c after one question. d is written all the same, because the
        // answer applies to existing files only.
        QTest::newRow("prompt no to all holds for the run") << 3 << "abc" << QList<int>{A::NoToAll} << "d"
                                                            << "a" << false;
        // Yes replaces a, then No to all at b keeps b and also c and d, which are no longer asked
        // about. Hence "a" is replaced and "ab" is prompted.
        QTest::newRow("prompt yes then no to all") << 3 << "abcd" << QList<int>{A::Yes, A::NoToAll} << "a"
                                                   << "ab" << false;
        // Cancel at a skips a and ends the run. b and d would have had no file in their way, yet
        // they are not written either.
        QTest::newRow("prompt cancel skips and stops") << 3 << "ac" << QList<int>{A::CancelRun} << ""
                                                       << "a" << true;
        // Closing the window counts as No for this one file and not as Cancel, so c is still asked
        // about and replaced.
        QTest::newRow("prompt closed is no") << 3 << "ac" << QList<int>{kClose, A::Yes} << "bcd"
                                             << "ac" << false;
        QTest::newRow("prompt with nothing there") << 3 << "" << QList<int>{} << "abcd"
                                                   << "" << false;
        QTest::newRow("always over read-only files") << 1 << "abcd" << QList<int>{} << "abcd"
                                                     << "" << false;
    }
    void overwriteDecisions() {
        QFETCH(int, option);
        QFETCH(QString, existing);
        QFETCH(QList<int>, given);
        QFETCH(QString, replaced);
        QFETCH(QString, prompted);
        QFETCH(bool, canceled);
        QList<Entry> entries;
        // The contents are "new a" to "new d" against "old" on disk, so one look at a file tells
        // whether the run wrote it.
        for (QChar c : QStringLiteral("abcd"))
            entries.append({QStringLiteral("sub/%1.txt").arg(c), "new " + QByteArray(1, char(c.unicode()))});
        const QString archive = realArchive(entries);
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        const QString out = workPath("out");
        QVERIFY(QDir().mkpath(out));
        auto target = [&](QChar c) { return out + QStringLiteral("/sub/%1.txt").arg(c); };
        for (QChar c : existing) {
            writeFile(target(c), "old");
            // The existing files are read-only in every row, so each replaced letter also shows
            // that missing write permission on the old file does not stop a replacement.
            QFile::setPermissions(target(c), QFile::ReadOwner | QFile::ReadGroup);
        }
        setOverwriteOption(option);
        answers = given;
        auto dialog = openDialog(out);
        dialog->OK_Click();

        // Three outcomes are told apart: written by the run, there before and kept, or absent. The
        // last one occurs when a cancelled run did not reach an entry that had no file.
        for (QChar c : QStringLiteral("abcd")) {
            const QByteArray now = readAll(target(c));
            if (replaced.contains(c))
                QCOMPARE(now, "new " + QByteArray(1, char(c.unicode())));
            else if (existing.contains(c))
                QCOMPARE(now, QByteArray("old"));
            else
                QCOMPARE(now, QByteArray("<missing>"));
        }
        QStringList questions;
        for (QChar c : prompted)
            questions << frmOverwrite::Question(target(c));
        QCOMPARE(asked, questions);
        const QStringList lines = dialog->lstStatus->Lines();
        // An existing file that was not replaced must have its Skipped line. After a cancel this
        // holds only for the file whose question was cancelled: with a and c existing and Cancel
        // at a, the line for a is there and the one for c is not. at(0) is read only in cancelled
        // rows, where the text is not empty.
        for (QChar c : letters("abcd", existing)) {
            const QString skipped = "  File " + target(c) + " already exists. Skipped.";
            QCOMPARE(lines.contains(skipped), !replaced.contains(c) && (!canceled || c == prompted.at(0)));
        }
        QCOMPARE(lines.last(), canceled ? QStringLiteral("Canceled.") : QStringLiteral("Done."));
        // The pictures show the state. In view, OK has its top at 3465 and Cancel its left at
        // 3885; at 4065 and 5885 they are out of sight. A finished run leaves OK in view, a
        // cancelled one leaves Cancel.
        QCOMPARE(dialog->OK->Top(), canceled ? 4065.0 : 3465.0);
        QCOMPARE(dialog->Cancel->Left(), canceled ? 3885.0 : 5885.0);
        QVERIFY(dialog->StopFlag);
        if (!canceled)
            QCOMPARE(dialog->lblComplete->text(), QStringLiteral("100% complete."));
    }

    // All and No to all end with their run: the next run of a new dialog asks again.
    void lastingAnswersEndWithTheRun_data() {
        QTest::addColumn<int>("lasting");
        QTest::newRow("all") << int(frmOverwrite::All);
        QTest::newRow("no to all") << int(frmOverwrite::NoToAll);
    }
    void lastingAnswersEndWithTheRun() {
        QFETCH(int, lasting);
        const QString archive = realArchive({{"a.txt", "new a"}, {"b.txt", "new b"}});
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        const QString out = workPath("out");
        writeFile(out + "/a.txt", "old");
        writeFile(out + "/b.txt", "old");
        // The first run should use just the lasting answer, which leaves the two No answers for
        // the second run.
        answers = {lasting, int(frmOverwrite::No), int(frmOverwrite::No)};
        // The dialog is a temporary and is destroyed at the end of this statement, so the second
        // run really starts with a new one.
        openDialog(out)->OK_Click();
        QCOMPARE(asked.size(), 1);
        // With All, the first run replaced both files, so they are put back for the second run to
        // find.
        writeFile(out + "/a.txt", "old");
        writeFile(out + "/b.txt", "old");
        openDialog(out)->OK_Click();
        // The list is not emptied between the runs: one question from the first, for a, and two
        // from the second, for a and b.
        QCOMPARE(asked,
                 (QStringList{frmOverwrite::Question(out + "/a.txt"), frmOverwrite::Question(out + "/a.txt"),
                              frmOverwrite::Question(out + "/b.txt")}));
        QCOMPARE(readAll(out + "/a.txt"), QByteArray("old"));
    }

    // The prompt shows the existing file and the entry. The listing has the entry's time to the minute,
    // so a file written from the entry later in that minute is not the newer one.
    void promptShowsBothFiles_data() {
        QTest::addColumn<QDateTime>("existingTime");
        QTest::addColumn<QString>("existingLine");
        QTest::addColumn<QString>("archiveLine");
        QTest::newRow("entry newer") << QDateTime(QDate(2024, 5, 17), QTime(13, 45, 10))
                                     << "Existing: 3 Byte, 17.05.2024 13:45"
                                     << "In the archive: 3 KByte (3.000 Bytes), 01.06.2024 09:12 (newer)";
        // The file is ten seconds newer than the entry's 09:12:30 but lies in the same minute, so
        // neither side is marked. In the next row it is one minute on, at 09:13:00, and the mark
        // moves to the existing file.
        QTest::newRow("same minute as the entry")
            << QDateTime(QDate(2024, 6, 1), QTime(9, 12, 40)) << "Existing: 3 Byte, 01.06.2024 09:12"
            << "In the archive: 3 KByte (3.000 Bytes), 01.06.2024 09:12";
        QTest::newRow("existing newer")
            << QDateTime(QDate(2024, 6, 1), QTime(9, 13, 0)) << "Existing: 3 Byte, 01.06.2024 09:13 (newer)"
            << "In the archive: 3 KByte (3.000 Bytes), 01.06.2024 09:12";
    }
    void promptShowsBothFiles() {
        QFETCH(QDateTime, existingTime);
        QFETCH(QString, existingLine);
        QFETCH(QString, archiveLine);
        const QString archive = realArchive({{"a.txt", QByteArray(3000, 'n'), {}, {2024, 6, 1, 9, 12, 30}}});
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        const QString out = workPath("out");
        writeFile(out + "/a.txt", "old");
        QFile file(out + "/a.txt");
        // setFileTime works only on an open file. It is called after the contents are written,
        // since writing would set the time again.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(existingTime, QFileDevice::FileModificationTime));
        file.close();
        QString shownExisting, shownArchive;
        // Takes the place of the scripted prompt to read both lines while the prompt exists, then
        // answers No. The references to local variables are good until cleanup drops the hook.
        SetModalHook([&](QDialog *d) {
            auto *prompt = qobject_cast<frmOverwrite *>(d);
            if (!prompt)
                return int(QDialog::Rejected);
            shownExisting = prompt->lblExisting->text();
            shownArchive = prompt->lblInArchive->text();
            prompt->cmdOverwrite[frmOverwrite::No]->click();
            return prompt->result();
        });
        const QLocale before;
        // Number and date formats follow the default locale, so it is fixed to make "3.000" and
        // "17.05.2024" independent of the machine. The guard puts the old one back even when a
        // check below leaves the function early.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        openDialog(out)->OK_Click();
        QCOMPARE(shownExisting, existingLine);
        QCOMPARE(shownArchive, archiveLine);
    }

    // With the folders junked, an entry stored under a folder is looked for, and written, in the
    // extraction folder itself.
    void junkedFoldersTestTheFolderItself() {
        const QString archive = realArchive({{"sub/x.txt", "new x"}, {"sub/y.txt", "new y"}});
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        const QString out = workPath("out");
        writeFile(out + "/x.txt", "old");
        setOverwriteOption(2);
        auto dialog = openDialog(out, false);
        dialog->OK_Click();
        QCOMPARE(readAll(out + "/x.txt"), QByteArray("old"));
        QCOMPARE(readAll(out + "/y.txt"), QByteArray("new y"));
        QVERIFY(!QFile::exists(out + "/sub"));
        QVERIFY(dialog->lstStatus->Lines().contains("  File " + out + "/x.txt already exists. Skipped."));
    }

    // Whether a target is there, and where it is, is the engine's answer alone: the dialog holds no name
    // rule and looks at no file of its own.
    void targetIsTheEnginesAnswer() {
        listFakeEntries({"a.txt", "b.txt"});
        // Both answers contradict the disk on purpose. Nothing exists at elsewhere/a.txt, yet a
        // must be skipped; b.txt does exist, yet b must be extracted. A file check made by the
        // dialog itself would turn both results round.
        fake.target("a.txt", UZ_TARGET_TAKEN, "elsewhere/a.txt");
        writeFile(workPath("b.txt"), "old");
        fake.target("b.txt", UZ_TARGET_NEW, "b.txt");
        setOverwriteOption(2);
        auto dialog = openDialog(workPath(""));
        dialog->OK_Click();
        QCOMPARE(fake.calledNames(), QStringList{"b.txt"});
        QCOMPARE(dialog->lstStatus->Lines(),
                 (QStringList{"Extracting a.txt...",
                              "  File " + workPath("elsewhere/a.txt") + " already exists. Skipped.",
                              "Extracting b.txt...OK.", "Done."}));
    }

    // A target past PATH_MAX is found as the engine finds it, one folder at a time: Never keeps it,
    // Prompt asks about it, and only a yes (or Always) replaces it.
    void deepTarget_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QList<int>>("given");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("prompted");
        using A = frmOverwrite::Answer;
        QTest::newRow("never keeps") << 2 << true << QList<int>{} << QByteArray("old") << false;
        QTest::newRow("prompt no keeps") << 3 << true << QList<int>{A::No} << QByteArray("old") << true;
        QTest::newRow("prompt yes replaces") << 3 << true << QList<int>{A::Yes} << QByteArray("new") << true;
        QTest::newRow("always replaces") << 1 << true << QList<int>{} << QByteArray("new") << false;
        QTest::newRow("prompt with nothing there")
            << 3 << false << QList<int>{} << QByteArray("new") << false;
    }
    void deepTarget() {
        QFETCH(int, option);
        QFETCH(bool, existing);
        QFETCH(QList<int>, given);
        QFETCH(QByteArray, after);
        QFETCH(bool, prompted);
        // The path must be longer than the 4096 bytes of PATH_MAX on Linux, or the test would pass
        // with ordinary file calls; the next line makes sure of that. For the same reason the file
        // is written, read and removed with the helpers for deep paths.
        const QString name = kztest::DeepRelativePath(20, "leaf.txt");
        QVERIFY(name.size() > 4096);
        const QString archive = realArchive({{name, "new"}});
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        QCOMPARE(window->lvZip->StoredName(0), name);
        const QString out = workPath("out");
        QVERIFY(QDir().mkpath(out));
        // Set up before the first check that can leave the function, so the deep tree is removed
        // on every way out. It is declared ahead of the dialog and therefore runs after the dialog
        // is gone.
        const auto removeDeep = qScopeGuard([&] { kztest::RemoveDeepTree(out); });
        if (existing)
            QVERIFY(kztest::WriteDeepFile(out, name, "old"));
        setOverwriteOption(option);
        answers = given;
        auto dialog = openDialog(out);
        dialog->OK_Click();

        QCOMPARE(kztest::ReadDeepFile(out, name), after);
        const QString target = out + "/" + name;
        QCOMPARE(asked, prompted ? QStringList{frmOverwrite::Question(target)} : QStringList());
        const QStringList lines = dialog->lstStatus->Lines();
        // The Skipped line is expected exactly when there was a file and it still holds the old
        // text.
        QCOMPARE(lines.contains("  File " + target + " already exists. Skipped."),
                 existing && after == "old");
        QCOMPARE(lines.last(), QStringLiteral("Done."));
    }

    // --- Status lines from what the engine prints ---------------------------------------------------

    void statusLines_data() {
        QTest::addColumn<QStringList>("printed"); // by the entries a, b, c
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QStringList>("expected");
        // All three calls succeed, so the rows that use it differ only in what the engine prints.
        const QList<int> ok = {0, 0, 0};
        QTest::newRow("silent engine") << QStringList{"", "", ""} << ok
                                       << QStringList{"Extracting a.txt...OK.", "Extracting b.txt...OK.",
                                                      "Extracting c.txt...OK.", "Done."};
        // A printed line replaces the "OK.": the entry's own line stays open and the text follows
        // below it, indented by two blanks.
        QTest::newRow("one line") << QStringList{"note a\n", "", ""} << ok
                                  << QStringList{"Extracting a.txt...", "  note a", "Extracting b.txt...OK.",
                                                 "Extracting c.txt...OK.", "Done."};
        QTest::newRow("two lines in one print")
            << QStringList{"", "one\ntwo\n", ""} << ok << QStringList{"Extracting a.txt...OK.",
                                                                      "Extracting b.txt...",
                                                                      "  one",
                                                                      "  two",
                                                                      "Extracting c.txt...OK.",
                                                                      "Done."};
        QTest::newRow("blanks trimmed, empty lines dropped")
            << QStringList{"   padded   \n\n   \n", "", ""} << ok
            << QStringList{"Extracting a.txt...", "  padded", "Extracting b.txt...OK.",
                           "Extracting c.txt...OK.", "Done."};
        QTest::newRow("carriage returns dropped")
            << QStringList{"dos line\r\n", "", ""} << ok
            << QStringList{"Extracting a.txt...", "  dos line", "Extracting b.txt...OK.",
                           "Extracting c.txt...OK.", "Done."};
        // Only a complete line is shown. "first" ends with a line feed and appears under a; "part"
        // waits and is joined with "rest" from b to give "partrest", shown under b.
        QTest::newRow("no final line feed carries over")
            << QStringList{"first\npart", "rest\n", ""} << ok
            << QStringList{"Extracting a.txt...",    "  first", "Extracting b.txt...", "  partrest",
                           "Extracting c.txt...OK.", "Done."};
        // While text is waiting, an entry gets no "OK.", not even one that printed nothing itself.
        // "tail" from a stays pending through b and comes out as "tailmore" when c ends the line.
        QTest::newRow("carried text waits through a silent entry")
            << QStringList{"tail", "", "more\n"} << ok
            << QStringList{"Extracting a.txt...", "Extracting b.txt...", "Extracting c.txt...", "  tailmore",
                           "Done."};
        // With no words from the engine, its return code is the only hint, so it goes on the
        // entry's line. In the next row the engine explains itself, and the code is left out.
        QTest::newRow("failure without words is no success")
            << QStringList{"", "", ""} << QList<int>{0, 50, 0}
            << QStringList{"Extracting a.txt...OK.", "Extracting b.txt...Error! (Code: 50)",
                           "Extracting c.txt...OK.", "Done. 1 of 3 files failed."};
        QTest::newRow("failure with words")
            << QStringList{"", "error: b.txt: disk full\n", ""} << QList<int>{0, 50, 0}
            << QStringList{"Extracting a.txt...OK.", "Extracting b.txt...", "  error: b.txt: disk full",
                           "Extracting c.txt...OK.", "Done. 1 of 3 files failed."};
    }
    void statusLines() {
        QFETCH(QStringList, printed);
        QFETCH(QList<int>, results);
        QFETCH(QStringList, expected);
        listFakeEntries({"a.txt", "b.txt", "c.txt"});
        // The loop index gives the letter: 0, 1 and 2 become a.txt, b.txt and c.txt, the order of
        // the columns.
        for (int i = 0; i < 3; ++i)
            fake.script(QStringLiteral("%1.txt").arg(QChar('a' + i)), printed[i], results[i]);
        auto dialog = openDialog(workPath(""));
        dialog->OK_Click();
        QCOMPARE(dialog->lstStatus->Lines(), expected);
        // The last line is selected at the end, which keeps the newest text in view during a long
        // run.
        QCOMPARE(dialog->lstStatus->ListIndex(), expected.size() - 1);
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("100% complete."));
    }

    // Each call of the run asks for one entry by its full stored name, never lets the engine ask, and
    // always lets it replace: every decision is the dialog's.
    void engineRequest_data() {
        QTest::addColumn<bool>("honour");
        QTest::newRow("folders kept") << true;
        QTest::newRow("folders junked") << false;
    }
    void engineRequest() {
        QFETCH(bool, honour);
        listFakeEntries({"top.txt", "sub/dir/deep.txt"});
        const QString out = workPath("");
        auto dialog = openDialog(out, honour);
        dialog->OK_Click();
        QCOMPARE(fake.callCount(), 2);
        const QStringList names = fake.calledNames();
        // Compared as sets, because the order of the two calls does not matter here. The count
        // above already rules out extra calls.
        QCOMPARE(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"top.txt", "sub/dir/deep.txt"}));
        for (int i = 0; i < 2; ++i) {
            const XFakeCall c = fake.call(i);
            // One name to extract and none to exclude, so a call cannot touch any other entry of
            // the archive.
            QCOMPARE(c.ifnc, 1);
            QCOMPARE(c.xfnc, 0);
            QCOMPARE(c.exclusionUnset, 0);
            QCOMPARE(QString::fromUtf8(c.exclusion), QString());
            QCOMPARE(QString::fromUtf8(c.zipName), workPath("scripted.zip"));
            QCOMPARE(QString::fromUtf8(c.extractDir), dialog->Dir1->Path());
            // The engine must neither ask nor hold back, since the dialog has already settled the
            // question by the time it makes the call. A prompt from the engine would be a second
            // one for the same file.
            QCOMPARE(c.flags.PromptToOverwrite, 0);
            QCOMPARE(c.flags.noflag, 1);
            QCOMPARE(c.flags.nvflag, 0);
            // The only flag here that depends on the user's choice: 1 to make the stored folders,
            // 0 to drop them.
            QCOMPARE(c.flags.ndflag, honour ? 1 : 0);
        }
        QCOMPARE(ListingLineTerminator(), QStringLiteral("\r\n"));
    }

    // A listing line that an engine sends while extracting is shown in a plain message box and removed.
    void listingTextShown() {
        listFakeEntries({"a.txt", "b.txt"});
        // The last argument makes the engine send a listing line along with this entry.
        fake.script("a.txt", "", 0, true);
        auto dialog = openDialog(workPath(""));
        dialog->OK_Click();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].startsWith("other: a.txt "), qPrintable(fx.messages[0]));
        QVERIFY(fx.messages[0].endsWith("\r\n"));
        // The text must be gone after it was shown, or the box would come up again for b. The
        // entry still ends with "OK.", because listing text does not count as a printed message.
        QCOMPARE(ListingText(), QString());
        QCOMPARE(dialog->lstStatus->List(0), QStringLiteral("Extracting a.txt...OK."));
    }

    void percentages() {
        listFakeEntries({"a.txt", "b.txt", "c.txt"});
        auto dialog = openDialog(workPath(""));
        QStringList seen;
        // Reads the percentage at the moment each line is added, since after the run only the last
        // value is left.
        connect(dialog->lstStatus, &StatusList::LineAdded, dialog.get(),
                [&](int) { seen << dialog->lblComplete->text(); });
        dialog->OK_Click();
        // Each entry's line is added before that entry is counted, so the first sees 0% and the
        // third 66%: two of three is 66.67, cut to a whole number. Only the line "Done." sees
        // 100%. The starting text has no full stop.
        QCOMPARE(seen, (QStringList{"0% complete", "33% complete.", "66% complete.", "100% complete."}));
    }

    void selectedEntriesOnly() {
        listFakeEntries({"a.txt", "b.txt", "c.txt"});
        // The rows are selected last one first, but the calls are expected in the order of the
        // list. Both are selected before the dialog opens, because it takes the selection when it
        // is built.
        window->lvZip->SetSelected(2, true);
        window->lvZip->SetSelected(0, true);
        auto dialog = openDialog(workPath(""));
        dialog->optSel->setChecked(true);
        dialog->OK_Click();
        QCOMPARE(fake.calledNames(), (QStringList{"a.txt", "c.txt"}));
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("100% complete."));
    }

    void selectedButNothingSelected() {
        listFakeEntries({"a.txt", "b.txt"});
        // optSel is set by hand here, since the dialog does not restore that choice when no row is
        // selected. A run over no entries has no share to work out, so the label keeps its
        // starting text.
        auto dialog = openDialog(workPath(""));
        dialog->optSel->setChecked(true);
        dialog->OK_Click();
        QCOMPARE(dialog->lstStatus->Lines(), QStringList{"Done."});
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("0% complete"));
        QCOMPARE(fake.callCount(), 0);
    }

    // Never skips every existing target and still counts it.
    void neverCountsSkippedEntries() {
        listFakeEntries({"a.txt", "b.txt"});
        writeFile(workPath("a.txt"), "old");
        writeFile(workPath("b.txt"), "old");
        setOverwriteOption(2);
        auto dialog = openDialog(workPath(""));
        dialog->OK_Click();
        // A skipped entry does not reach the engine at all, yet the percentage below still ends at
        // 100.
        QCOMPARE(fake.callCount(), 0);
        QCOMPARE(
            dialog->lstStatus->Lines(),
            (QStringList{"Extracting a.txt...", "  File " + workPath("a.txt") + " already exists. Skipped.",
                         "Extracting b.txt...", "  File " + workPath("b.txt") + " already exists. Skipped.",
                         "Done."}));
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("100% complete."));
    }

    // The last line tells how many entries failed, and a run with failures ends with the error sound;
    // an entry the user chose to skip is none that failed.
    void runEnd_data() {
        QTest::addColumn<QList<int>>("results"); // of the entries a, b, c
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("existing"); // targets there before the run
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("lastSound");
        const QStringList silent = {"", "", ""};
        QTest::newRow("every entry extracted")
            << QList<int>{0, 0, 0} << silent << QStringList() << 1 << "Done."
            << "14";
        // Three different return codes, each with an error line. All of them count as failures,
        // and the run still goes through to the last entry.
        QTest::newRow("every entry failed")
            << QList<int>{50, 2, 82}
            << QStringList{"error: a.txt: disk full\n", "error: b.txt: bad CRC\n",
                           "error: c.txt: wrong password\n"}
            << QStringList() << 1 << "Done. 3 of 3 files failed."
            << "02";
        // Return code 1 does not decide by itself. With an "error:" line the entry counts as
        // failed; in the next row the same code with a "warning:" line counts as extracted.
        QTest::newRow("one refused among good ones")
            << QList<int>{0, 1, 0} << QStringList{"", "error: b.txt: refused, ...\n", ""} << QStringList()
            << 1 << "Done. 1 of 3 files failed."
            << "02";
        QTest::newRow("written under a changed name")
            << QList<int>{0, 1, 0} << QStringList{"", "warning: b.txt: leading \"/\" removed\n", ""}
            << QStringList() << 1 << "Done."
            << "14";
        // a and c are skipped, b is tried and fails. The total in the message is still 3, because
        // skipped entries belong to the run.
        QTest::newRow("skipped by Never, one failed")
            << QList<int>{0, 50, 0} << silent << QStringList{"a.txt", "c.txt"} << 2
            << "Done. 1 of 3 files failed."
            << "02";
        QTest::newRow("skipped by the prompt's No")
            << QList<int>{0, 0, 0} << silent << QStringList{"a.txt", "b.txt", "c.txt"} << 3 << "Done."
            << "14";
    }
    void runEnd() {
        QFETCH(QList<int>, results);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, existing);
        QFETCH(int, option);
        QFETCH(QString, lastLine);
        QFETCH(QString, lastSound);
        listFakeEntries({"a.txt", "b.txt", "c.txt"});
        for (int i = 0; i < 3; ++i)
            fake.script(QStringLiteral("%1.txt").arg(QChar('a' + i)), printed[i], results[i]);
        for (const QString &name : existing)
            writeFile(workPath(name), "old");
        setOverwriteOption(option);
        // Enough answers for three questions. Rows with Always or Never leave them unused.
        answers = {frmOverwrite::No, frmOverwrite::No, frmOverwrite::No};
        auto dialog = openDialog(workPath(""));
        dialog->OK_Click();
        QCOMPARE(dialog->lstStatus->Lines().last(), lastLine);
        QCOMPARE(sounds().last(), lastSound);
        // One ending sound excludes the other, so a run with failures must not play the sound of
        // success as well.
        QVERIFY(!sounds().contains(lastSound == "14" ? "02" : "14"));
        // Finished either way: OK closes.
        QCOMPARE(dialog->OK->Top(), 3465.0);
    }

    // The status list keeps the selected line in view, and its scroll bar follows (a moment later).
    void statusListFollowsSelection() {
        StatusList list;
        list.resize(200, 100);
        list.show();
        for (int i = 0; i < 5000; ++i)
            list.AddItem(QString::number(i));
        // The rows that fit whole, each one pixel taller than the font. There must be more than
        // one, or showing the last line at the top and at the bottom would be the same thing.
        const int rows = list.viewport()->height() / (list.fontMetrics().height() + 1);
        QVERIFY(rows > 1);
        list.SetListIndex(4999);
        QCOMPARE(list.TopIndex(), 5000 - rows);
        // The scroll bar is updated later, through the event loop, so this check waits. The next
        // one can then read the maximum directly.
        QTRY_COMPARE(list.verticalScrollBar()->value(), 5000 - rows);
        QCOMPARE(list.verticalScrollBar()->maximum(), 5000 - rows);
        list.SetListIndex(10);
        QCOMPARE(list.TopIndex(), 10);
        QTest::keyClick(&list, Qt::Key_End);
        QCOMPARE(list.ListIndex(), 4999);
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.ListIndex(), 0);
        QCOMPARE(list.TopIndex(), 0);
        // Scrolling moves the view only, and the selected line stays where it was.
        list.verticalScrollBar()->setValue(100);
        QCOMPARE(list.TopIndex(), 100);
        QCOMPARE(list.ListIndex(), 0);
        list.SetList(3, "changed");
        QCOMPARE(list.List(3), QStringLiteral("changed"));
        // The valid indexes are 0 to 4999; one past the end gives an empty text.
        QCOMPARE(list.List(5000), QString());
    }

    // A larger font makes the rows taller: fewer fit, and the selected last line still shows.
    void statusListFollowsFontChange() {
        StatusList list;
        list.resize(200, 100);
        list.show();
        for (int i = 0; i < 100; ++i)
            list.AddItem(QString::number(i));
        const int rowsBefore = list.viewport()->height() / (list.fontMetrics().height() + 1);
        QFont larger = list.font();
        // The size is taken from QFontInfo because pixelSize() of a font that was set in points is
        // -1, and three times that would be no size at all.
        larger.setPixelSize(QFontInfo(larger).pixelSize() * 3);
        list.setFont(larger);
        // At least one row is counted even if the larger font leaves no whole row in the 100
        // pixels.
        const int rows = std::max(1, list.viewport()->height() / (list.fontMetrics().height() + 1));
        QVERIFY(rows < rowsBefore);
        list.SetListIndex(99);
        QCOMPARE(list.TopIndex(), 100 - rows);
        QTRY_COMPARE(list.verticalScrollBar()->maximum(), 100 - rows);
    }

    // --- Load, layout and the remembered choices ----------------------------------------------------

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRectF>("twips");
        // Left, top, width and height in twips, as they are before the dialog is shown, so OK and
        // Cancel stand in their places out of sight. lstStatus overlaps the drive and folder lists
        // in Frame3, which works because the two are not shown together. A negative left means
        // that the position is not checked.
        const QList<std::tuple<const char *, const char *, const char *, QRectF>> rows = {
            {"Frame1", "frContainer", "Extract", {120, 120, 1695, 960}},
            {"optAll", "Frame1", "&All files", {240, 360, 1365, 225}},
            {"optSel", "Frame1", "&Selected files", {240, 600, 1335, 195}},
            {"Frame2", "frContainer", "Others", {1920, 120, 3855, 975}},
            {"Label1", "Frame2", "Password:", {120, 300, 855, 255}},
            {"Text1", "Frame2", "", {960, 270, 2775, 285}},
            {"chkDirs", "Frame2", "&Honour directories", {120, 600, 3615, 255}},
            {"Frame3", "frContainer", "Extract to", {120, 1200, 5655, 2175}},
            {"Drive1", "Frame3", "", {120, 240, 3735, 315}},
            {"Dir1", "Frame3", "", {120, 600, 3735, 1440}},
            {"Command1", "Frame3", "&Make Dir", {3960, 1605, 1575, 375}},
            {"lstStatus", "Frame3", "", {90, 240, 5475, 1785}},
            {"lblComplete", "frContainer", "", {255, 3555, 1455, 195}},
            {"frContainer", "frmUnzip", "", {-1, -1, 5880, 4080}},
            {"OK", "frContainer", "", {1965, 4065, 1845, 495}},
            {"Cancel", "frContainer", "", {5885, 3465, 1875, 510}},
        };
        for (const auto &[name, parent, caption, twips] : rows)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent)
                                << QString::fromLatin1(caption) << twips;
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(QRectF, twips);
        // Not shown on purpose: showing would start the slide and move OK and Cancel away from the
        // positions in the table.
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        auto *control = dialog.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        const QRect px = control->geometry();
        if (twips.left() >= 0)
            QCOMPARE(px.topLeft(), QPoint(TwipsToPixels(twips.left()), TwipsToPixels(twips.top())));
        QCOMPARE(px.size(), QSize(TwipsToPixels(twips.width()), TwipsToPixels(twips.height())));
        // Each kind of control keeps its caption elsewhere. OK and Cancel are left out of the
        // label branch and the input boxes match no branch, so for those the text stays empty,
        // like their caption in the table.
        QString text;
        if (auto *frame = qobject_cast<QGroupBox *>(control))
            text = frame->title();
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(control); label && name != "OK" && name != "Cancel")
            text = label->text();
        QCOMPARE(text, caption);
    }

    void loadState() {
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        QVERIFY(dialog.optAll->isChecked());
        QVERIFY(!dialog.chkDirs->isChecked());
        QVERIFY(!dialog.StopFlag);
        // The slide is prepared while loading but waits for the dialog to be shown.
        QVERIFY(dialog.SlideInArmed());
        QVERIFY(!dialog.lstStatus->isVisibleTo(&dialog));
        QCOMPARE(dialog.lblComplete->text(), QString());
        QCOMPARE(dialog.LastGoodDrive(), dialog.Drive1->Drive());
        // No archive is open in this test, so the list falls back to the current folder. With one
        // open it starts beside the archive, see folderListStart.
        QCOMPARE(dialog.Dir1->Path(), QDir::currentPath());
        // Without encrypted entries the password stays out of reach, grey on black and black on grey.
        QVERIFY(!dialog.Label1->isEnabled());
        QVERIFY(!dialog.Text1->isEnabled());
        QCOMPARE(dialog.Text1->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.Label1->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(0xC0C0C0));
        QCOMPARE(dialog.Text1->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xC0C0C0));
        QCOMPARE(dialog.Text1->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::black));
        QCOMPARE(
            dialog.Text1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dialog.Text1),
            int('*'));
        for (QWidget *list : {static_cast<QWidget *>(dialog.Drive1), static_cast<QWidget *>(dialog.Dir1)}) {
            QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::white));
            QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::black));
        }
        QCOMPARE(dialog.palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(dialog.palette().color(QPalette::WindowText), QColor(Qt::white));
        // Laid over the main window's list.
        const QRect list(window->lvZip->mapToGlobal(QPoint(0, 0)), window->lvZip->size());
        QCOMPARE(dialog.geometry(), list);
    }

    void rememberedChoices_data() {
        QTest::addColumn<QString>("honourStored"); // "missing" for no value
        QTest::addColumn<QString>("selStored");
        QTest::addColumn<bool>("anySelected"); // in the main window's list
        QTest::addColumn<bool>("honour");
        QTest::addColumn<bool>("selected");
        QTest::newRow("nothing stored") << "missing"
                                        << "missing" << true << false << false;
        // The two settings are stored in different forms, one with a blank in front of the number.
        // These two rows swap the forms to show that both are read alike.
        QTest::newRow("with the number's blank") << " 1"
                                                 << "1" << true << true << true;
        QTest::newRow("without the blank") << "1"
                                           << " 1" << true << true << true;
        QTest::newRow("both off") << " 0"
                                  << "0" << true << false << false;
        // The two settings treat other numbers differently: the check box is ticked by 1 alone, so
        // 2 leaves it off, while a 7 still chooses the selected files.
        QTest::newRow("other numbers") << " 2"
                                       << "7" << true << false << true;
        QTest::newRow("empty texts") << ""
                                     << "" << true << false << false;
        // Selected files with none selected would extract nothing.
        QTest::newRow("selected files, none selected") << " 1"
                                                       << "1" << false << true << false;
    }
    void rememberedChoices() {
        QFETCH(QString, honourStored);
        QFETCH(QString, selStored);
        QFETCH(bool, anySelected);
        QFETCH(bool, honour);
        QFETCH(bool, selected);
        // For "missing" nothing is written, which is a different case from writing an empty text.
        if (honourStored != "missing")
            WriteSetting(QString(), "HonourDir", honourStored, kApp);
        if (selStored != "missing")
            WriteSetting(QString(), "SelFiles", selStored, kApp);
        listFakeEntries({"a.txt", "b.txt"});
        if (anySelected)
            window->lvZip->SetSelected(1, true);
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        QCOMPARE(dialog.chkDirs->isChecked(), honour);
        QCOMPARE(dialog.optSel->isChecked(), selected);
        QCOMPARE(dialog.optAll->isChecked(), !selected);
    }

    void okStoresChoices_data() {
        QTest::addColumn<bool>("honour");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("honourStored");
        QTest::addColumn<QString>("selStored");
        // The stored forms differ: HonourDir has a blank in front of its number, SelFiles has
        // none.
        QTest::newRow("all, folders junked") << false << false << " 0"
                                             << "0";
        QTest::newRow("selected, folders kept") << true << true << " 1"
                                                << "1";
    }
    void okStoresChoices() {
        QFETCH(bool, honour);
        QFETCH(bool, selected);
        QFETCH(QString, honourStored);
        QFETCH(QString, selStored);
        listFakeEntries({"a.txt"});
        window->lvZip->SetSelected(0, true);
        auto dialog = openDialog(workPath(""), honour);
        dialog->optSel->setChecked(selected);
        dialog->OK_Click();
        QCOMPARE(ReadSetting(QString(), "HonourDir", QString(), kApp), honourStored);
        QCOMPARE(ReadSetting(QString(), "SelFiles", QString(), kApp), selStored);
        // A second dialog reads back what the first one stored. The row is still selected, so a
        // stored choice of the selected files is not turned down for want of a selection.
        frmUnzip next(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        QCOMPARE(next.chkDirs->isChecked(), honour);
        QCOMPARE(next.optSel->isChecked(), selected);
    }

    // --- States -------------------------------------------------------------------------------------

    // Ready, Extracting, Finished, closed by OK; the sounds on the way.
    void finishedRun() {
        listFakeEntries({"a.txt", "b.txt"});
        auto dialog = openDialog(workPath(""));
        QCOMPARE(sounds(), QStringList{"15"});
        QVERIFY(dialog->Frame1->isVisible() && dialog->Frame2->isVisible() && dialog->Dir1->isVisible());
        QCOMPARE(dialog->OK->Top(), 3465.0);
        bool sawRunning = false;
        // The state during a run can only be seen from inside it. One added line that finds the
        // dialog running, with OK out of sight and Cancel in view, is enough.
        connect(dialog->lstStatus, &StatusList::LineAdded, dialog.get(), [&] {
            sawRunning = sawRunning || (dialog->Running() && !dialog->StopFlag &&
                                        dialog->OK->Top() == 4065.0 && dialog->Cancel->Left() == 3885.0);
        });
        dialog->OK_Click();
        QVERIFY(sawRunning);
        QVERIFY(dialog->StopFlag);
        QVERIFY(!dialog->Running());
        QVERIFY(dialog->lstStatus->isVisible());
        QVERIFY(!dialog->Frame1->isVisible() && !dialog->Frame2->isVisible());
        QVERIFY(!dialog->Dir1->isVisible() && !dialog->Drive1->isVisible() && !dialog->Command1->isVisible());
        QCOMPARE(dialog->Frame3->title(), QStringLiteral("Status"));
        QCOMPARE(dialog->OK->Top(), 3465.0);
        QCOMPARE(dialog->Cancel->Left(), 5885.0);
        // "15" was already there after opening; the run adds the click "10", then "13", and "14"
        // at its successful end.
        QCOMPARE(sounds(), (QStringList{"15", "10", "13", "14"}));
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // The same handler now closes the dialog, since the run is finished. The spy was set up
        // after the run, so it counts this closing alone.
        dialog->OK_Click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), int(QDialog::Accepted));
        QCOMPARE(dialog->OK->Top(), 4065.0);
        QCOMPARE(sounds().mid(4), QStringList{"10"});
    }

    // Cancel during a run: the entry being extracted is finished, the next one is not started.
    void interruptedRun() {
        listFakeEntries({"a.txt", "b.txt", "c.txt"});
        auto dialog = openDialog(workPath(""));
        // The click is handled at a yield after b's line has appeared. b is therefore still given
        // to the engine, and the stop takes effect before c.
        cancelWhenLineAppears(dialog.get(), "Extracting b.txt...");
        // Drops the sound of opening, so the comparison below begins with the click on OK.
        fx.sink.numbers.clear();
        dialog->OK_Click();
        QCOMPARE(fake.calledNames(), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(dialog->lstStatus->Lines().last(), QStringLiteral("Canceled."));
        QCOMPARE(sounds(), (QStringList{"10", "13", "10", "04"}));
        QVERIFY(dialog->StopFlag);
        QCOMPARE(dialog->OK->Top(), 4065.0);
        QCOMPARE(dialog->Cancel->Left(), 3885.0);
        QVERIFY(dialog->isVisible());
        // Interrupted: OK stays hidden, Cancel closes.
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // After the stop Cancel is the way out, and it closes the dialog as rejected instead of
        // asking for another stop.
        dialog->Cancel_Click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), int(QDialog::Rejected));
        QCOMPARE(dialog->Cancel->Left(), 5885.0);
    }

    // A second Cancel handled at the yield where the stop was requested closes the dialog while the
    // run's handler is still on the stack; the handler then ends without touching the dialog.
    void cancelTwiceClosesDuringRun() {
        listFakeEntries({"a.txt", "b.txt", "c.txt"});
        auto dialog = openDialog(workPath(""));
        // The first click asks for the stop, the second finds it already asked for and closes. The
        // dialog object itself lives on in the unique_ptr, so the handler can still return through
        // it.
        cancelWhenLineAppears(dialog.get(), "Extracting b.txt...", 2);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->OK_Click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), int(QDialog::Rejected));
        QCOMPARE(fake.calledNames(), (QStringList{"a.txt", "b.txt"}));
        // b was finished and its line completed, but "Canceled." was not added, because the
        // handler stops writing once the dialog is closing.
        QCOMPARE(dialog->lstStatus->Lines().last(), QStringLiteral("Extracting b.txt...OK."));
        QVERIFY(dialog->IsClosing());
    }

    // The prompt's Cancel asks for the stop; a Cancel click at that same yield closes the dialog.
    void promptCancelThenCancelClick() {
        listFakeEntries({"a.txt", "b.txt"});
        writeFile(workPath("a.txt"), "old");
        answers = {frmOverwrite::CancelRun};
        auto dialog = openDialog(workPath(""));
        // The Skipped line appears after the prompt has been answered with Cancel, so the stop is
        // already requested when the queued click arrives. One click is then enough to close.
        cancelWhenLineAppears(dialog.get(), "  File " + workPath("a.txt") + " already exists. Skipped.");
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->OK_Click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(fake.callCount(), 0);
        QVERIFY(!dialog->lstStatus->Lines().contains("Canceled."));
    }

    // Before a run, Cancel slides both pictures out and closes; it plays the click and the closing sound.
    void cancelBeforeRun() {
        listFakeEntries({"a.txt"});
        auto dialog = openDialog(workPath(""));
        fx.sink.numbers.clear();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->Cancel_Click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog->OK->Top(), 4065.0);
        QCOMPARE(dialog->Cancel->Left(), 5885.0);
        // Compare with interruptedRun: without a run there is no "13", only the click and "04".
        QCOMPARE(sounds(), (QStringList{"10", "04"}));
        QCOMPARE(fake.callCount(), 0);
    }

    // Escape is the dialog's Cancel.
    void escapeCancels() {
        listFakeEntries({"a.txt"});
        auto dialog = openDialog(workPath(""));
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QCOMPARE(finished.size(), 1);
    }

    // Enter is OK from the dialog's boxes, never "Make Dir" unless that button has the keys; with OK
    // hidden during the run it starts nothing.
    void enterIsOK_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("extracts");
        QTest::newRow("Honour directories") << "chkDirs" << true;
        QTest::newRow("All files") << "optAll" << true;
        // The exception: this button takes Enter for itself, so the question for a folder name
        // comes up and nothing is extracted.
        QTest::newRow("Make Dir") << "Command1" << false;
    }
    void enterIsOK() {
        QFETCH(QString, target);
        QFETCH(bool, extracts);
        listFakeEntries({"a.txt"});
        QStringList prompts;
        // Stands in for the input box. It notes the title and answers as if cancelled, so Make Dir
        // creates nothing.
        SetTextHook([&](const QString &title, const QString &) -> std::optional<QString> {
            prompts << title;
            return std::nullopt;
        });
        auto dialog = openDialog(workPath(""));
        QTest::keyClick(dialog->findChild<QWidget *>(target), Qt::Key_Return);
        QCOMPARE(fake.callCount() > 0, extracts);
        QCOMPARE(prompts, extracts ? QStringList() : QStringList{"Make directory"});
        SetTextHook({});
    }

    // --- The overwrite prompt -----------------------------------------------------------------------

    void promptAnswers_data() {
        QTest::addColumn<int>("button"); // kClose for the close box, kEscape for Escape
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("played");
        // The tag is the answer's index with a blank in front, so Yes gives " 0" and No to all
        // gives " 4".
        QTest::newRow("yes") << 0 << " 0" << QStringList{"03", "04"};
        QTest::newRow("all") << 1 << " 1" << QStringList{"03", "04"};
        QTest::newRow("no") << 2 << " 2" << QStringList{"03", "04"};
        QTest::newRow("cancel") << 3 << " 3" << QStringList{"03", "04"};
        QTest::newRow("no to all") << 4 << " 4" << QStringList{"03", "04"};
        // Escape takes the way of the Cancel button, with the same tag and the same two sounds.
        // The close box in the next row leaves the tag empty and plays only the first sound, and a
        // run takes that as No.
        QTest::newRow("escape") << kEscape << " 3" << QStringList{"03", "04"};
        QTest::newRow("close box") << kClose << "" << QStringList{"03"};
    }
    void promptAnswers() {
        QFETCH(int, button);
        QFETCH(QString, tag);
        QFETCH(QStringList, played);
        QWidget owner;
        frmOverwrite prompt(&owner);
        prompt.show();
        // Wait until the window is really on screen, so that the key press below reaches it.
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        if (button == kClose)
            prompt.close();
        else if (button == kEscape)
            QTest::keyClick(&prompt, Qt::Key_Escape);
        else
            prompt.cmdOverwrite[button]->click();
        QVERIFY(!prompt.isVisible());
        QCOMPARE(prompt.tag, tag);
        QCOMPARE(sounds(), played);
    }

    void promptLooks() {
        QWidget owner;
        frmOverwrite prompt(&owner);
        QCOMPARE(prompt.windowTitle(), QStringLiteral("Overwrite file?"));
        // One button wider than the four-button prompt, and two lines taller for the files' lines.
        QCOMPARE(prompt.size(), QSize(TwipsToPixels(5790), TwipsToPixels(1530)));
        const QRect screen = prompt.screen()->geometry();
        QCOMPARE(prompt.pos(), QPoint(screen.left() + (screen.width() - prompt.width()) / 2,
                                      screen.top() + (screen.height() - prompt.height()) / 2));
        QVERIFY(!(prompt.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // By answer: No to all stands where Cancel stood, Cancel one place further right.
        const QStringList captions = {"&Yes", "&All", "&No", "Cancel", "N&o to all"};
        // Indexed by answer, not by place on screen. The rightmost button is Cancel: 4635 plus its
        // width of 1125 is 5760, which leaves the same 30 twips to the edge of the 5790 wide
        // window as Yes has on the left.
        const int lefts[] = {30, 1185, 2325, 4635, 3480};
        for (int i = 0; i < frmOverwrite::kButtons; ++i) {
            QCOMPARE(prompt.cmdOverwrite[i]->text(), captions[i]);
            QCOMPARE(prompt.cmdOverwrite[i]->geometry(), QRect(TwipsToPixels(lefts[i]), TwipsToPixels(1095),
                                                               TwipsToPixels(1125), TwipsToPixels(360)));
        }
        QCOMPARE(prompt.Label1->geometry(),
                 QRect(TwipsToPixels(75), TwipsToPixels(30), TwipsToPixels(5580), TwipsToPixels(555)));
        QCOMPARE(frmOverwrite::Question("/t/a.txt"),
                 QStringLiteral("File /t/a.txt already exists. Do you want to overwrite it?"));
    }

    // A long path is shown whole: the prompt grows, its buttons stay below the question, it stays centred.
    void promptShowsLongPaths() {
        QWidget owner;
        frmOverwrite prompt(&owner);
        // A path with no blank in it, so the label has to break inside a name to show it whole.
        const QString path =
            "/" + QString("averyveryverylongfoldernamewithoutanyplacetobreak").repeated(4) + "/main.c";
        // The text is set before showing, as the prompt takes its final size for the question it
        // then holds.
        prompt.Label1->setText(frmOverwrite::Question(path));
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        const int needed = prompt.Label1->heightForWidth(prompt.Label1->width());
        // Makes sure that the question really needs more than the label's normal height, or the
        // test would prove nothing.
        QVERIFY(needed > TwipsToPixels(555));
        QCOMPARE(prompt.Label1->height(), needed);
        for (QPushButton *button : prompt.cmdOverwrite)
            QVERIFY(button->y() >= prompt.Label1->geometry().bottom() + TwipsToPixels(30));
        QVERIFY(prompt.cmdOverwrite[0]->geometry().bottom() < prompt.height());
        const QRect screen = prompt.screen()->geometry();
        // The centring includes the window's frame, so frameGeometry is used and not the inner
        // size.
        const QRect frame = prompt.frameGeometry();
        QCOMPARE(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
    }

    // --- Browsing -----------------------------------------------------------------------------------

    void makeDir_data() {
        QTest::addColumn<QString>("answer"); // "<cancel>" for the input box cancelled
        QTest::addColumn<QString>(
            "already");                 // "folder" or "file" of that name, or its "parent", exists first
        QTest::addColumn<int>("error"); // -1: nothing happens at all
        QTest::newRow("new folder") << "fresh"
                                    << "" << 0;
        QTest::newRow("name with blanks") << "my new folder"
                                          << "" << 0;
        QTest::newRow("cancelled") << "<cancel>"
                                   << "" << -1;
        QTest::newRow("empty answer") << ""
                                      << "" << -1;
        QTest::newRow("folder exists") << "taken"
                                       << "folder" << int(FileError::FileExists);
        QTest::newRow("file of that name") << "taken"
                                           << "file" << int(FileError::FileExists);
        // Only the last part of the path is created. With "a" missing, "a/b" fails; in the next
        // row the parent is there and the same kind of name works.
        QTest::newRow("inside a folder that is not there") << "a/b"
                                                           << "" << int(FileError::PathNotFound);
        QTest::newRow("inside a folder that is there") << "folder/new"
                                                       << "parent" << 0;
        // 300 characters are more than the 255 bytes that common Linux file systems allow for one
        // name.
        QTest::newRow("name too long") << QString(300, 'n') << "" << int(FileError::BadFileName);
    }
    void makeDir() {
        QFETCH(QString, answer);
        QFETCH(QString, already);
        QFETCH(int, error);
        const QString here = workPath("here");
        QVERIFY(QDir().mkpath(here));
        if (already == "folder")
            QVERIFY(QDir(here).mkdir(answer));
        if (already == "file")
            writeFile(here + "/" + answer, "x");
        if (already == "parent")
            QVERIFY(QDir(here).mkdir(QFileInfo(answer).path()));
        QStringList prompts;
        // No value means that the box was cancelled, which is not the same as confirming it with
        // an empty text. Both must lead to nothing at all.
        SetTextHook([&](const QString &title, const QString &prompt) -> std::optional<QString> {
            prompts << title + "|" + prompt;
            if (answer == "<cancel>")
                return std::nullopt;
            return answer;
        });
        listFakeEntries({});
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        // The name typed is taken relative to the folder shown in the list, so the list is moved
        // to the prepared folder first.
        QCOMPARE(dialog.Dir1->SetPath(here), 0);
        const QStringList before = everythingBelow(here);
        dialog.Command1_Click();
        QCOMPARE(prompts, QStringList{"Make directory|Please input the name of the new directory"});
        // On success the dialog goes into the new folder, which thereby also becomes the current
        // folder of the process.
        if (error == 0) {
            QCOMPARE(dialog.Dir1->Path(), here + "/" + answer);
            QCOMPARE(QDir::currentPath(), here + "/" + answer);
            QVERIFY(QFileInfo(here + "/" + answer).isDir());
            QCOMPARE(fx.messages, QStringList());
            return;
        }
        // In all the other cases the list stays where it was and the disk is untouched, whether or
        // not a message was shown.
        QCOMPARE(dialog.Dir1->Path(), here);
        QCOMPARE(everythingBelow(here), before);
        if (error < 0) {
            QCOMPARE(fx.messages, QStringList());
            return;
        }
        QCOMPARE(fx.messages, QStringList{"critical: " + ErrorText(error) + "\n" + here + "/" + answer});
    }

    // A folder the user may not write to; for the superuser, who may write anywhere else, the kernel's
    // own file system, where nobody may make a folder.
    void makeDirDenied() {
        QString locked = workPath("locked");
        if (geteuid() == 0) {
            locked = QStringLiteral("/sys");
            if (!QFileInfo(locked).isDir())
                QSKIP("no folder here refuses the superuser");
        } else {
            QVERIFY(QDir().mkpath(locked));
            // Readable and enterable, so the list can show the folder, but not writable, so
            // creating one in it fails.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        }
        SetTextHook([](const QString &, const QString &) -> std::optional<QString> { return QString("x"); });
        listFakeEntries({});
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        QCOMPARE(dialog.Dir1->SetPath(locked), 0);
        dialog.Command1_Click();
        QCOMPARE(fx.messages,
                 QStringList{"critical: " + ErrorText(FileError::PermissionDenied) + "\n" + locked + "/x"});
        QCOMPARE(dialog.Dir1->Path(), locked);
    }

    // Where the folder list starts: never in the process's current folder (where the program was
    // started), but beside the archive the first time and where the last extraction of that archive
    // went later on.
    void folderListStart_data() {
        // The texts are read as small scripts: the beginning says how the first dialog ended, the
        // end says what happened afterwards.
        QTest::addColumn<QString>("before"); // what happened earlier in this run of the program
        QTest::addColumn<QString>("expected");
        QTest::newRow("first extraction") << "nothing"
                                          << "archive folder";
        QTest::newRow("after an extraction") << "extracted into other"
                                             << "other";
        QTest::newRow("after a closed dialog") << "moved to other, cancelled"
                                               << "archive folder";
        QTest::newRow("last target gone") << "extracted into other, other removed"
                                          << "archive folder";
        QTest::newRow("another archive opened") << "extracted into other, second archive"
                                                << "second folder";
    }
    void folderListStart() {
        QFETCH(QString, before);
        QFETCH(QString, expected);
        const QString started = workPath("started here"), archiveFolder = workPath("archives");
        const QString other = workPath("other"), secondFolder = workPath("second");
        for (const QString &folder : {started, archiveFolder, other, secondFolder})
            QVERIFY(QDir().mkpath(folder));
        // The process stands in a folder that no row expects, so a dialog starting in the current
        // folder would be noticed.
        QDir::setCurrent(started);
        listFakeEntries({"a.txt"});
        SetCurrentArchive(*session, window->lblFilename, archiveFolder + "/first.zip");
        if (before != "nothing") {
            auto dialog = openDialog(other);
            // Only a run makes the folder the remembered one. Moving the list to "other" and
            // cancelling leaves no trace for the next dialog.
            if (before.startsWith("extracted"))
                dialog->OK_Click();
            else
                dialog->Cancel_Click();
        }
        if (before.endsWith("other removed"))
            QVERIFY(QDir(other).removeRecursively());
        // The remembered folder belongs to the first archive. With another one open the list
        // starts beside that one, even though "other" still exists.
        if (before.endsWith("second archive"))
            SetCurrentArchive(*session, window->lblFilename, secondFolder + "/second.zip");
        const QHash<QString, QString> folders = {
            {"archive folder", archiveFolder}, {"other", other}, {"second folder", secondFolder}};
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        QCOMPARE(dialog.Dir1->Path(), folders[expected]);
        QCOMPARE(dialog.Drive1->Drive(), drives::VolumeOf(folders[expected]));
        // The dialog also moves the process to the folder it starts in, so folder list and current
        // folder agree from the beginning.
        QCOMPARE(QDir::currentPath(), folders[expected]);
    }

    // A drive that cannot be read is reported, and the lists return to the last good drive; a good one
    // becomes the current drive.
    void driveChange() {
        const QString good = workPath("usb");
        QVERIFY(QDir().mkpath(good + "/inner"));
        // A made-up set of drives: the root, a real folder playing a USB stick, and one drive that
        // the reader below reports as not ready.
        kztest::UseVolumes({{"/", ""}, {good, "USB"}, {"/gone", "Gone"}});
        // Fails for /gone alone and passes every other path to the normal reader, so the rest of
        // the browsing sees real folders.
        kztest::UseFolderReader([](const QString &path, drives::FolderContents &contents) {
            if (path.startsWith("/gone"))
                return int(FileError::DiskNotReady);
            return drives::ReadFolderFromDisk(path, contents);
        });
        listFakeEntries({});
        frmUnzip dialog(window.get(), window->lvZip, *session, window->lvZip->SelectedItems());
        const QString startDrive = dialog.Drive1->Drive();
        const QString startFolder = dialog.Dir1->Path();
        dialog.Drive1_Change("/gone");
        QCOMPARE(fx.messages, QStringList{"critical: " + ErrorText(FileError::DiskNotReady)});
        // After the failure all three values are as before, so neither the shown drive nor the
        // folder points to something unreadable.
        QCOMPARE(dialog.Drive1->Drive(), startDrive);
        QCOMPARE(dialog.LastGoodDrive(), startDrive);
        QCOMPARE(dialog.Dir1->Path(), startFolder);

        dialog.Drive1_Change(good);
        QCOMPARE(dialog.Dir1->Path(), good);
        QCOMPARE(dialog.LastGoodDrive(), good);
        QCOMPARE(QDir::currentPath(), good);
        // Moving in the directory list makes the folder the current directory.
        QCOMPARE(dialog.Dir1->SetPath(good + "/inner"), 0);
        QCOMPARE(QDir::currentPath(), good + "/inner");
    }

    // --- The Extract command ------------------------------------------------------------------------

    void extractCommand() {
        listFakeEntries({"a.txt", "b.txt"});
        window->ShowArchiveTitle();
        const QString title = window->lblFilename->text();
        QString titleDuring;
        QString shown;
        // The command waits for its modal dialog, so everything that must be seen meanwhile
        // happens in this hook. The class name is kept here and compared after the command has
        // returned.
        SetModalHook([&](QDialog *d) {
            titleDuring = window->lblFilename->text();
            shown = d->metaObject()->className();
            auto *dialog = static_cast<frmUnzip *>(d);
            dialog->show();
            if (!QTest::qWaitFor([&] { return dialog->Cancel->Left() == 3885.0; }, 10000))
                qWarning("the pictures did not slide in");
            dialog->Cancel_Click();
            return dialog->result();
        });
        kztest::sendMouseMove(window->pbExtract);
        // Cleared after the mouse move, so that only the command's own sounds are compared: its
        // click, the opening of the dialog, and the two of Cancel.
        fx.sink.numbers.clear();
        window->ExtractCommand();
        QCOMPARE(shown, QStringLiteral("frmUnzip"));
        QCOMPARE(titleDuring, QStringLiteral("Extract files"));
        QCOMPARE(window->lblFilename->text(), title);
        QCOMPARE(sounds(), (QStringList{"10", "15", "10", "04"}));
        // No new listing: the engine was never asked, the list is as it was.
        QCOMPARE(fake.callCount(), 0);
        QCOMPARE(window->lvZip->ItemCount(), 2);
        // The dialog must be destroyed when the command ends, or one would pile up under the
        // window with each use.
        QCOMPARE(window->findChildren<frmUnzip *>().size(), 0);
    }

    // --- Safety and loss ----------------------------------------------------------------------------

    // Hostile names and links made by Python's zipfile: nothing is written outside the chosen folder,
    // also not through a link that was there before, and the refusals are reported.
    void hostileArchive_data() {
        QTest::addColumn<bool>("honour");
        QTest::newRow("folders kept") << true;
        QTest::newRow("folders junked") << false;
    }
    void hostileArchive() {
        QFETCH(bool, honour);
        // The extraction folder has a parent of its own, so anything that climbs out by one level
        // lands in base, whose contents are listed in full below.
        const QString base = workPath("base");
        const QString out = base + "/out";
        QVERIFY(QDir().mkpath(out));
        writeFile(base + "/victim.txt", "untouched");
        // A link that was there before the run and points out of the folder. If the entry
        // "planted" were written through it, victim.txt would change.
        QVERIFY(QFile::link("../victim.txt", out + "/planted"));
        // A third value makes the entry a link to that target. Of the eight, four are refused: the
        // two names with ".." and the two links.
        const QString archive = realArchive({{"../evil.txt", "evil"},
                                             {"sub/../../evil2.txt", "evil"},
                                             {"/abs-evil.txt", "confined"},
                                             {"planted", "through the link"},
                                             {"outlink", "", "../victim.txt"},
                                             {"abslink", "", "/etc"},
                                             {"abslink/passwd", "evil"},
                                             {"good.txt", "good"}});
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        setOverwriteOption(1);
        auto dialog = openDialog(out, honour);
        dialog->OK_Click();
        const QStringList lines = dialog->lstStatus->Lines();
        // The four refusals below; "/abs-evil.txt" is written, confined, and is no failure.
        QCOMPARE(lines.last(), QStringLiteral("Done. 4 of 8 files failed."));
        QCOMPARE(readAll(base + "/victim.txt"), QByteArray("untouched"));
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"out", "victim.txt"}));
        QVERIFY(!QFile::exists(workPath("evil.txt")) && !QFile::exists(workPath("evil2.txt")));
        QVERIFY(!QFile::exists("/abs-evil.txt"));
        QCOMPARE(readAll(out + "/good.txt"), QByteArray("good"));
        QCOMPARE(readAll(out + "/abs-evil.txt"), QByteArray("confined"));
        // The planted link was replaced by the entry's file, not written through.
        QVERIFY(!QFileInfo(out + "/planted").isSymLink());
        QCOMPARE(readAll(out + "/planted"), QByteArray("through the link"));
        QVERIFY(!QFileInfo::exists(out + "/outlink") && !QFileInfo(out + "/outlink").isSymLink());
        // Since abslink is not created as a link, the entry "abslink/passwd" has no way to /etc.
        // It is written below the chosen folder and is not among the failures.
        QVERIFY(!QFileInfo(out + "/abslink").isSymLink());
        // Each refused entry says so under its own line.
        for (const QString &name : {QStringLiteral("../evil.txt"), QStringLiteral("sub/../../evil2.txt"),
                                    QStringLiteral("outlink"), QStringLiteral("abslink")}) {
            // The status line shows the last part of the stored name only, so
            // "sub/../../evil2.txt" is looked up as "evil2.txt".
            const QString base = name.mid(name.lastIndexOf('/') + 1);
            const int at = lines.indexOf("Extracting " + base + "...");
            QVERIFY2(at >= 0 && at + 1 < lines.size() && lines[at + 1].contains("refused"),
                     qPrintable(name + ": " + lines.mid(at, 2).join(" | ")));
        }
    }

    // A linked folder on an entry's way is not entered by extraction, so a file behind it is not asked
    // about: the entry's line tells of the refusal, and the file behind the link stays as it was.
    void linkedFolderIsNotAskedAbout() {
        const QString base = workPath("base");
        const QString out = base + "/out";
        QVERIFY(QDir().mkpath(out));
        writeFile(base + "/elsewhere/x.txt", "untouched");
        QVERIFY(QFile::link("../elsewhere", out + "/linked"));
        const QString archive = realArchive({{"linked/x.txt", "evil"}});
        QVERIFY(!archive.isEmpty());
        listArchive(archive);
        // A Yes is waiting although no question is expected. If the prompt did come up, it would
        // be answered in the way that does the damage, and both checks below would fail.
        answers = {frmOverwrite::Yes};
        auto dialog = openDialog(out);
        dialog->OK_Click();
        QCOMPARE(asked, QStringList());
        QCOMPARE(readAll(base + "/elsewhere/x.txt"), QByteArray("untouched"));
        const QStringList lines = dialog->lstStatus->Lines();
        QCOMPARE(lines.first(), QStringLiteral("Extracting x.txt..."));
        QVERIFY2(lines.value(1).contains("refused"), qPrintable(lines.join(" | ")));
        QCOMPARE(lines.last(), QStringLiteral("Done. 1 of 1 files failed."));
    }

    // An entry that fails leaves the file that was there exactly as it was, says so on its line, and
    // the run goes on with the next entry.
    void failedEntryKeepsExistingFile_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("damaged data") << "damaged";
        QTest::newRow("missing password") << "password";
        QTest::newRow("write fails") << "write";
    }
    void failedEntryKeepsExistingFile() {
        QFETCH(QString, failure);
        const QString out = workPath("out");
        QVERIFY(QDir().mkpath(out));
        // 8 bytes repeated 40000 times are 320000 bytes, well over the 65536 byte limit set below,
        // while the two other entries stay far under it.
        const QByteArray content = QByteArray("payload ").repeated(40000);
        QString archive;
        if (failure == "damaged") {
            archive = realArchive({{"first.txt", "first"}, {"victim.bin", content}, {"last.txt", "last"}});
            QVERIFY(!archive.isEmpty());
            QFile f(archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // The first place the name occurs is the header in front of the data, as the archive's
            // directory comes at its end. Flipping bits by XOR with a value other than zero is
            // sure to change the byte.
            const int at = bytes.indexOf("victim.bin") + 200; // inside its compressed data
            bytes[at] = char(bytes[at] ^ 0x5A);
            f.seek(0);
            f.write(bytes);
        } else if (failure == "password") {
            if (QStandardPaths::findExecutable("zip").isEmpty())
                QSKIP("zip is not installed");
            writeFile(workPath("src/victim.bin"), content);
            writeFile(workPath("src/first.txt"), "first");
            writeFile(workPath("src/last.txt"), "last");
            archive = workPath("locked.zip");
            // Three separate calls, so that only the middle entry is encrypted and the order stays
            // first, victim, last. The first entry is then extracted before the failure and the
            // last one after it.
            QVERIFY(runTool("zip", {"-q", archive, "first.txt"}, workPath("src")));
            QVERIFY(runTool("zip", {"-q", "-P", "secret", archive, "victim.bin"}, workPath("src")));
            QVERIFY(runTool("zip", {"-q", archive, "last.txt"}, workPath("src")));
        } else {
            archive = realArchive({{"first.txt", "first"}, {"victim.bin", content}, {"last.txt", "last"}});
            QVERIFY(!archive.isEmpty());
        }
        listArchive(archive);
        QCOMPARE(window->lvZip->ItemCount(), 3);
        writeFile(out + "/victim.bin", "old contents");
        setOverwriteOption(1);
        auto dialog = openDialog(out);

        // Files may not grow past 64 KiB while the run writes: the big entry cannot be written whole.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with an error instead, and that is the case under
        // test.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (failure == "write") {
            rlimit small = saved;
            // Only the soft limit is lowered. The hard one stays, so the old value can be restored
            // without special rights.
            small.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        dialog->OK_Click();
        // Restored before the first check, because the limit holds for the whole process and a
        // failing check would leave the function with it still in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(readAll(out + "/victim.bin"), QByteArray("old contents"));
        QCOMPARE(readAll(out + "/first.txt"), QByteArray("first"));
        QCOMPARE(readAll(out + "/last.txt"), QByteArray("last"));
        const QStringList lines = dialog->lstStatus->Lines();
        const int at = lines.indexOf("Extracting victim.bin...");
        QVERIFY2(at >= 0 && lines.value(at + 1).startsWith("  error: "), qPrintable(lines.join(" | ")));
        if (failure == "password")
            QVERIFY2(lines[at + 1].contains("password"), qPrintable(lines[at + 1]));
        QCOMPARE(lines.last(), QStringLiteral("Done. 1 of 3 files failed."));
        // No half-written copy is left beside the file either.
        QCOMPARE(everythingBelow(out), (QStringList{"first.txt", "last.txt", "victim.bin"}));
    }

    // --- Passwords ----------------------------------------------------------------------------------

    // An archive with encrypted entries opens the password box; its text goes to the engine for them.
    void passwords_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("extracted");
        // Two archivers for two kinds of encryption, each with the right password, none and a
        // wrong one.
        for (const char *tool : {"zip", "7zz"}) {
            const QString kind = QString::fromLatin1(tool) == "zip" ? "ZipCrypto" : "AES";
            QTest::newRow(qPrintable(kind + ", right password")) << tool << "s3cret pass" << true;
            QTest::newRow(qPrintable(kind + ", empty box")) << tool << "" << false;
            QTest::newRow(qPrintable(kind + ", wrong password")) << tool << "guess" << false;
        }
    }
    void passwords() {
        QFETCH(QString, tool);
        QFETCH(QString, typed);
        QFETCH(bool, extracted);
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("the archiver is not installed");
        const QString src = workPath("src"), archive = workPath("locked.zip");
        writeFile(src + "/plain.txt", "open to all");
        writeFile(src + "/secret.txt", "the secret");
        if (tool == "zip") {
            // The plain entry is added without a password and the secret one with it, so one
            // archive holds both kinds and the plain one must come out in every row.
            QVERIFY(runTool("zip", {"-q", archive, "plain.txt"}, src));
            QVERIFY(runTool("zip", {"-q", "-P", "s3cret pass", archive, "secret.txt"}, src));
        } else {
            QVERIFY(runTool("7zz", {"a", "-tzip", "-bd", archive, "plain.txt"}, src));
            // The password is joined to -p in a single argument, so its blank needs no quoting.
            QVERIFY(runTool(
                "7zz", {"a", "-tzip", "-bd", "-ps3cret pass", "-mem=AES256", archive, "secret.txt"}, src));
        }
        listArchive(archive);
        QCOMPARE(window->lvZip->ItemCount(), 2);
        const QString out = workPath("out");
        QVERIFY(QDir().mkpath(out));
        auto dialog = openDialog(out);
        QVERIFY(dialog->Label1->isEnabled());
        QVERIFY(dialog->Text1->isEnabled());
        // Enabled, it looks like the skin's other text boxes, not grey as when disabled.
        const QPalette textBox = frmOptions::holder()->txtTempDir->palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text})
            QCOMPARE(dialog->Text1->palette().color(QPalette::Active, role),
                     textBox.color(QPalette::Active, role));
        dialog->Text1->setText(typed);
        dialog->OK_Click();

        QCOMPARE(readAll(out + "/plain.txt"), QByteArray("open to all"));
        QCOMPARE(readAll(out + "/secret.txt"),
                 extracted ? QByteArray("the secret") : QByteArray("<missing>"));
        const QStringList lines = dialog->lstStatus->Lines();
        // Both forms of the line are accepted here: success adds "OK." to it, failure leaves it
        // bare with the reason below. Which one is right is checked next.
        const int at = lines.indexOf(QRegularExpression("^Extracting secret\\.txt\\.\\.\\.(OK\\.)?$"));
        QVERIFY2(at >= 0, qPrintable(lines.join(" | ")));
        if (extracted) {
            QCOMPARE(lines[at], QStringLiteral("Extracting secret.txt...OK."));
        } else {
            // An empty box is reported in the same words as a wrong password.
            QVERIFY2(lines.value(at + 1).contains("wrong password"), qPrintable(lines.join(" | ")));
        }
        QCOMPARE(lines.last(),
                 extracted ? QStringLiteral("Done.") : QStringLiteral("Done. 1 of 2 files failed."));
        // The engine cannot get the password once the run is over.
        char buffer[64] = {};
        // Asked outside a run, the callback answers 1 and writes nothing into the buffer, so the
        // typed password does not outlast the run it was meant for.
        QCOMPARE(UnzipPasswordCallback(buffer, int(sizeof buffer), "", "secret.txt"), 1);
        QCOMPARE(buffer[0], '\0');
    }
};

KZ_TEST_MAIN(TestExtractDialog)
#include "tst_extractdialog.moc"
