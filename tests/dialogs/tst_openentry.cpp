// Opening an entry: the copy "KZipTemp_" + name in the temporary folder, handed to a recording
// stand-in for the desktop's opener; the user's own files there and whatever else holds the copy's name
// untouched; names that would leave the folder and folder entries open nothing; a wrong password is
// asked for again; a folder that cannot be written is reported; with nothing stored the user's cache
// folder is used.
#include "engine/UnzipBridge.h"
#include "mainwindow/TemporaryCopies.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "platform/sound.h"
#include "session/ArchiveModel.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Options.h"
#include "support/modTools.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<std::optional<QString>>)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

using kztest::readFile;
using kztest::runTool;
using kztest::writeFile;

// Everything below the folder, as relative paths with the content of each file.
QStringList contentsOf(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Only regular files are read: opening a FIFO would wait for a writer.
        out << QDir(folder).relativeFilePath(path) + (info.isSymLink() ? " -> " + info.symLinkTarget()
                                                      : info.isDir()   ? QString("/")
                                                      : info.isFile()
                                                          ? " = " + QString::fromUtf8(readFile(path))
                                                          : QString(" (special)"));
    }
    out.sort();
    return out;
}

} // namespace

class TestOpenEntry : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QString openerLog;
    QString archive;        // plain and encrypted entries, made by zip
    QString hostileArchive; // names that lead elsewhere, made by Python's zipfile
    QString tempDir;
    // The open archive the window shows; each test has its own, as each run of the program does.
    std::unique_ptr<ArchiveSession> session;
    std::vector<std::unique_ptr<ArchiveSession>> otherSessions; // of other runs, outliving their windows
    std::unique_ptr<frmKZip> w;
    QStringList prompts;                   // of the password box, in the order asked
    QList<std::optional<QString>> answers; // given in turn; none left is Cancel

    // The lines the stand-in opener wrote: the number of its arguments, then the first.
    QStringList opened() { return QString::fromUtf8(readFile(openerLog)).split(u'\n', Qt::SkipEmptyParts); }
    bool waitForOpens(int n) {
        return QTest::qWaitFor([&] { return opened().size() >= n; }, 60000) && opened().size() == n;
    }

    void list(const QString &path) {
        w->ViewZip(path);
        QVERIFY(w->lvZip->ItemCount() > 0);
    }
    // The row of the stored name, selected; -1 when it is not listed.
    int select(const QString &storedName) { return selectIn(*w, storedName); }
    static int selectIn(frmKZip &window, const QString &storedName) {
        for (int i = 0; i < window.lvZip->ItemCount(); ++i)
            if (window.lvZip->StoredName(i) == storedName) {
                window.lvZip->SetSelected(i, true);
                return i;
            }
        return -1;
    }
    // Another run of the program, in this process: its record is locked by a descriptor of its own.
    std::unique_ptr<frmKZip> anotherRun() {
        otherSessions.push_back(std::make_unique<ArchiveSession>());
        auto other = std::make_unique<frmKZip>(*otherSessions.back());
        other->ViewZip(archive);
        return other;
    }
    // The questions asked about changed copies, each answered with the next answer (No when none is left).
    void answerQuestions(QList<MessageRequest> &asked, QList<QMessageBox::StandardButton> answers) {
        SetMessageBoxHook([&asked, answers](const MessageRequest &request) mutable {
            asked << request;
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        });
    }
    // What an editor does to a copy: writes it in place (the same file, changed), or saves a new file
    // over it (another file at the copy's name).
    static void edit(const QString &path, const QString &how) {
        if (how == u"appended") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("edited\n");
        } else if (how == u"same length rewritten") {
            const QByteArray before = readFile(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(before.size(), 'E'));
            f.close();
            // A file system with a coarse clock could leave the old time: set one that differs for sure.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        } else {
            writeFile(path + ".new", "saved by the editor\n");
            QVERIFY(::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)) == 0);
        }
    }
    QString copyOf(const QString &name) const { return tempDir + "/KZipTemp_" + name; }

    // Puts a file of the kind at path; another user's is made by nobody in the folder, made sticky and
    // open to all as /tmp is, and the planter works in it so that no folder above needs to be open.
    void plant(const QString &kind, const QString &path, const QString &mine) {
        if (kind == u"file") {
            writeFile(path, "the user's\n");
        } else if (kind == u"link") {
            QVERIFY(QFile::link(mine, path));
        } else if (kind == u"dangling link") {
            QVERIFY(QFile::link(work.filePath("absent.txt"), path));
        } else if (kind == u"fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path), 0600) == 0);
        } else {
            const QFileInfo info(path);
            QVERIFY(::chmod(QFile::encodeName(info.absolutePath()), 01777) == 0);
            QVERIFY(runTool("setpriv",
                            {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                             "printf 'planted\\n' > \"$0\"", info.fileName()},
                            info.absolutePath()));
            QCOMPARE(QFileInfo(path).ownerId(), 65534u);
        }
    }
    // A temporary folder setting that cannot be written into, different for each tag.
    QString unwritable(const QString &kind, const QString &tag) {
        const QString path = work.filePath("unwritable-" + tag);
        QDir(path).removeRecursively();
        QFile::remove(path);
        if (kind == u"file") {
            writeFile(path, "a file\n");
            return path + "/temp";
        }
        if (kind == u"read-only") {
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(work.isValid());
        SetEndProcessHook([] {});
        SetProgramFolder(work.filePath("program"));
        QDir().mkpath(work.filePath("program"));
        SetUnzipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libunzip32.so"));
        // The stand-in opener comes first on PATH and notes what it was given.
        openerLog = work.filePath("opened.log");
        const QString bin = work.filePath("bin");
        writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> \"$KZ_OPENER_LOG\"\n");
        QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
        qputenv("KZ_OPENER_LOG", openerLog.toLocal8Bit());

        const QString src = work.filePath("src");
        writeFile(src + "/readme.txt", "top level\n");
        writeFile(src + "/docs/readme.txt", "in docs\n");
        writeFile(src + "/my notes (1).txt", "blanks\n");
        writeFile(src + "/secret.txt", "the secret\n");
        archive = work.filePath("entries.zip");
        QVERIFY(runTool("zip", {"-q", archive, "readme.txt", "docs/", "docs/readme.txt", "my notes (1).txt"},
                        src));
        QVERIFY(runTool("zip", {"-q", "-P", "right", archive, "secret.txt"}, src));
        hostileArchive = work.filePath("hostile.zip");
        QVERIFY(runTool(
            "python3",
            {"-c",
             "import zipfile, sys\n"
             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
             "    for n in ['../escaped.txt', 'a/..', 'x\\\\..\\\\..\\\\y.txt', '/abs.txt', 'ok.txt']:\n"
             "        z.writestr(n, 'hostile ' + n)\n",
             hostileArchive},
            work.path()));
        SetTextHook([this](const QString &, const QString &prompt) {
            prompts << prompt;
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        });
    }
    void cleanupTestCase() {
        SetTextHook({});
        SetEndProcessHook({});
    }

    void init() {
        // Every test's window goes without End, as a run that died does: its record is not wanted here.
        QDir(RunRecordsFolder()).removeRecursively();
        QFile::remove(openerLog);
        tempDir = work.filePath("temp");
        QDir(tempDir).removeRecursively();
        QDir().mkpath(tempDir);
        ProgramOptions().tempDir = tempDir;
        prompts.clear();
        answers.clear();
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        list(archive);
    }
    void cleanup() {
        w.reset();
        SetMessageBoxHook({});
    }

    // The copy lands beside the user's files as KZipTemp_ + the bare name and is what the opener gets,
    // as one absolute path, whether the option ends in a slash or not.
    void opensTheCopy_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("slash");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("top level") << "readme.txt" << false << QByteArray("top level\n");
        QTest::newRow("in a folder") << "docs/readme.txt" << false << QByteArray("in docs\n");
        QTest::newRow("folder option with a slash") << "readme.txt" << true << QByteArray("top level\n");
        QTest::newRow("blanks and brackets") << "my notes (1).txt" << false << QByteArray("blanks\n");
    }
    void opensTheCopy() {
        QFETCH(QString, stored);
        QFETCH(bool, slash);
        QFETCH(QByteArray, content);
        ProgramOptions().tempDir = tempDir + (slash ? "/" : "");
        const QString name = stored.section(u'/', -1);
        w->OpenEntry(select(stored));
        QVERIFY(waitForOpens(1));
        QCOMPARE(opened(), QStringList{"1 " + copyOf(name)});
        QCOMPARE(readFile(copyOf(name)), content);
        QCOMPARE(contentsOf(tempDir), QStringList{"KZipTemp_" + name + " = " + QString::fromUtf8(content)});
    }

    // What already stands in the temporary folder and is not the copy this run made there is left as it
    // is, never written, followed or opened: the user's file of the bare name, and at the copy's name an
    // earlier run's copy, a link, a FIFO, another user's file in a sticky folder, or whatever replaced
    // this run's copy. The copy takes the next free numbered name, which a second open then replaces.
    void existingFilesInTheFolder_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QStringList>("at");
        QTest::addColumn<bool>("overOurCopy");
        QTest::addColumn<QString>("expected");
        const QStringList copyName{"KZipTemp_readme.txt"};
        const QString second = "KZipTemp_2_readme.txt";
        QTest::newRow("the user's file of that name")
            << "file" << QStringList{"readme.txt"} << false << copyName[0];
        QTest::newRow("an earlier run's copy") << "file" << copyName << false << second;
        QTest::newRow("a link in the copy's place") << "link" << copyName << false << second;
        QTest::newRow("a dangling link") << "dangling link" << copyName << false << second;
        QTest::newRow("a FIFO") << "fifo" << copyName << false << second;
        QTest::newRow("another user's file in a sticky folder")
            << "another user's" << copyName << false << second;
        QTest::newRow("the first two names taken")
            << "file" << QStringList{copyName[0], second} << false << "KZipTemp_3_readme.txt";
        QTest::newRow("this run's copy swapped for a file") << "file" << copyName << true << second;
        QTest::newRow("this run's copy swapped for a link") << "link" << copyName << true << second;
    }
    void existingFilesInTheFolder() {
        QFETCH(QString, existing);
        QFETCH(QStringList, at);
        QFETCH(bool, overOurCopy);
        QFETCH(QString, expected);
        if (existing == u"another user's" && ::geteuid() != 0)
            QSKIP("planting another user's file needs root");
        const QString mine = work.filePath("mine.txt");
        writeFile(mine, "the user's\n");
        int opens = 0;
        if (overOurCopy) {
            w->OpenEntry(select("readme.txt"));
            QVERIFY(waitForOpens(++opens));
        }
        for (const QString &name : at) {
            // Over this run's copy the new file is made first and moved in, so it never gets its inode.
            const QString path = tempDir + "/" + (overOurCopy ? ".side" : name);
            plant(existing, path, mine);
            if (overOurCopy)
                QVERIFY(::rename(QFile::encodeName(path), QFile::encodeName(tempDir + "/" + name)) == 0);
        }
        QStringList expectedContents = contentsOf(tempDir);
        expectedContents << expected + " = top level\n";
        expectedContents.sort();

        for (int again = 0; again < 2; ++again) {
            w->OpenEntry(select("readme.txt"));
            QVERIFY(waitForOpens(++opens));
            QCOMPARE(opened().last(), "1 " + tempDir + "/" + expected);
            QCOMPARE(contentsOf(tempDir), expectedContents);
        }
        QCOMPARE(readFile(mine), QByteArray("the user's\n"));
        QVERIFY(!QFileInfo::exists(work.filePath("absent.txt")));
        if (existing == u"another user's")
            QCOMPARE(QFileInfo(copyOf("readme.txt")).ownerId(), 65534u);
    }

    // A folder the copy cannot be made in is reported once per folder, naming it and the option that
    // chooses it; nothing is opened until a writable folder is chosen.
    void unwritableFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a missing folder") << "missing";
        QTest::newRow("a file in the folder's place") << "file";
        QTest::newRow("a folder without write permission") << "read-only";
    }
    void unwritableFolder() {
        QFETCH(QString, kind);
        if (kind == u"read-only" && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        QList<MessageRequest> shown;
        SetMessageBoxHook([&](const MessageRequest &request) {
            shown << request;
            return QMessageBox::Ok;
        });
        const QStringList folders{unwritable(kind, "first"), unwritable(kind, "second")};
        for (const QString &folder : folders) {
            ProgramOptions().tempDir = folder;
            w->OpenEntry(select("readme.txt"));
            w->OpenEntry(select("readme.txt"));
        }
        SetMessageBoxHook({});
        QCOMPARE(shown.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(shown[i].icon, QMessageBox::Warning);
            QCOMPARE(shown[i].title, QStringLiteral("KAZMO-Zip"));
            QVERIFY2(shown[i].text.contains(folders[i] + ",") && shown[i].text.contains("Options") &&
                         shown[i].text.contains("\"Temporary extract directory\""),
                     qPrintable(shown[i].text));
        }
        ProgramOptions().tempDir = tempDir;
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(1));
        QCOMPARE(opened(), QStringList{"1 " + copyOf("readme.txt")});
    }

    // Two entries of one bare name share the copy: the second open replaces the first one's.
    void secondOpenReplacesTheCopy() {
        w->OpenEntry(select("docs/readme.txt"));
        QVERIFY(waitForOpens(1));
        w->lvZip->SetSelected(select("docs/readme.txt"), false);
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(2));
        QCOMPARE(opened(), (QStringList{"1 " + copyOf("readme.txt"), "1 " + copyOf("readme.txt")}));
        QCOMPARE(readFile(copyOf("readme.txt")), QByteArray("top level\n"));
    }

    // Nothing is extracted or opened for these; a later ordinary open shows the opener was not called.
    void opensNothing_data() {
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a folder entry") << "entries"
                                        << "docs/";
        QTest::newRow("an entry not selected") << "entries"
                                               << "-readme.txt";
        QTest::newRow("a name leading upwards") << "hostile"
                                                << "../escaped.txt";
        QTest::newRow("a name that is ..") << "hostile"
                                           << "a/..";
        QTest::newRow("backslashes leading upwards") << "hostile"
                                                     << "x\\..\\..\\y.txt";
        QTest::newRow("an absolute name") << "hostile"
                                          << "/abs.txt";
    }
    void opensNothing() {
        QFETCH(QString, archiveName);
        QFETCH(QString, stored);
        const QString path = archiveName == u"hostile" ? hostileArchive : archive;
        list(path);
        const QStringList outside = contentsOf(work.path());
        // A leading "-" names an entry that is listed but not selected.
        const bool selected = !stored.startsWith(u'-');
        const int row = select(selected ? stored : stored.mid(1));
        QVERIFY2(row >= 0, "the entry is listed");
        w->lvZip->SetSelected(row, selected);
        w->OpenEntry(row);
        QCOMPARE(contentsOf(tempDir), QStringList());
        QCOMPARE(contentsOf(work.path()), outside);
        // The sentinel: an ordinary entry of the same archive is the only thing the opener ever saw.
        const QString plain = archiveName == u"hostile" ? "ok.txt" : "readme.txt";
        w->OpenEntry(select(plain));
        QVERIFY(waitForOpens(1));
        QCOMPARE(opened(), QStringList{"1 " + copyOf(plain)});
    }

    void outOfRangeRowsOpenNothing() {
        w->OpenEntry(-1);
        w->OpenEntry(w->lvZip->ItemCount());
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(1));
    }

    // An encrypted entry asks for its password; a wrong one is said to be wrong and asked for again
    // until the right one comes or the box is cancelled, which opens nothing.
    void encryptedEntry_data() {
        QTest::addColumn<QList<std::optional<QString>>>("given");
        QTest::addColumn<bool>("opens");
        const std::optional<QString> cancel;
        QTest::newRow("right password") << QList<std::optional<QString>>{"right"} << true;
        QTest::newRow("wrong, then right") << QList<std::optional<QString>>{"wrong", "right"} << true;
        QTest::newRow("wrong twice, then Cancel")
            << QList<std::optional<QString>>{"wrong", "", cancel} << false;
        QTest::newRow("box cancelled") << QList<std::optional<QString>>{cancel} << false;
    }
    void encryptedEntry() {
        QFETCH(QList<std::optional<QString>>, given);
        QFETCH(bool, opens);
        answers = given;
        const int row = select("secret.txt");
        QVERIFY(w->lvZip->IsEncrypted(row));
        w->OpenEntry(row);
        QStringList expectedPrompts{"Password for secret.txt:"};
        while (expectedPrompts.size() < given.size())
            expectedPrompts << "Wrong password.\nPassword for secret.txt:";
        QCOMPARE(prompts, expectedPrompts);
        if (opens) {
            QVERIFY(waitForOpens(1));
            QCOMPARE(readFile(copyOf("secret.txt")), QByteArray("the secret\n"));
            return;
        }
        QCOMPARE(contentsOf(tempDir), QStringList());
        w->lvZip->SetSelected(row, false);
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(1));
        QCOMPARE(opened(), QStringList{"1 " + copyOf("readme.txt")});
        QCOMPARE(prompts, expectedPrompts); // a plain entry asks nothing
    }

    // With nothing stored, as on a fresh profile, entries open in a private folder of the user's cache,
    // made when missing, not in the program's folder (which an installed program cannot write); the
    // options show that folder.
    void freshProfileUsesTheCacheFolder_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("no cache folder yet") << "cache";
        QTest::newRow("no folder of ours in the cache") << "ours";
        QTest::newRow("both there") << "";
    }
    void freshProfileUsesTheCacheFolder() {
        QFETCH(QString, missing);
        const QString cache = work.filePath("cache"), ours = cache + "/kazmo-zip";
        QDir(cache).removeRecursively();
        if (missing != u"cache")
            QVERIFY(QDir().mkpath(cache));
        if (missing.isEmpty())
            QVERIFY(QDir().mkpath(ours));
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString program = ProgramFolder();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(ReadSetting(QString(), "TempDir", QString(), "KAZMO-Zip"), QString());
        ProgramOptions() = Options::Stored();
        const QString shown = ProgramOptions().tempDir;
        w->OpenEntry(select("readme.txt"));
        const bool openedThere = waitForOpens(1);
        qputenv("XDG_CACHE_HOME", savedCache);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(shown, ours);
        QVERIFY(openedThere);
        QCOMPARE(opened(), QStringList{"1 " + ours + "/KZipTemp_readme.txt"});
        QCOMPARE(contentsOf(ours), QStringList{"KZipTemp_readme.txt = top level\n"});
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(ours).constData(), &st), 0);
        if (!missing.isEmpty())
            QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(contentsOf(program), QStringList());
    }

    // End removes the copies this run made (a read-only one made writable first) and nothing else: a
    // file of the user's named like a copy, a copy of the user's bare name, and the copy of another
    // run that is still going.
    void endRemovesOnlyThisRunsCopies() {
        writeFile(copyOf("mine.txt"), "the user's\n");
        writeFile(copyOf("readme.txt"), "the user's readme\n");
        std::unique_ptr<frmKZip> other = anotherRun();
        other->OpenEntry(selectIn(*other, "my notes (1).txt"));
        QVERIFY(waitForOpens(1));
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(2));
        QCOMPARE(opened().last(), "1 " + tempDir + "/KZipTemp_2_readme.txt");
        w->OpenEntry(select("docs/readme.txt"));
        QVERIFY(waitForOpens(3));
        QFile::setPermissions(tempDir + "/KZipTemp_2_readme.txt", QFile::ReadOwner);
        QList<MessageRequest> asked;
        answerQuestions(asked, {});
        w->End();
        QCOMPARE(asked.size(), 0);
        QCOMPARE(contentsOf(tempDir),
                 (QStringList{"KZipTemp_mine.txt = the user's\n", "KZipTemp_my notes (1).txt = blanks\n",
                              "KZipTemp_readme.txt = the user's readme\n"}));
        other->End();
        QCOMPARE(contentsOf(tempDir), (QStringList{"KZipTemp_mine.txt = the user's\n",
                                                   "KZipTemp_readme.txt = the user's readme\n"}));
        QCOMPARE(QDir(RunRecordsFolder()).entryList(QDir::Files), QStringList());
    }

    // A copy the user changed is removed only when the user says so, in one question for all of them;
    // an unchanged one goes without asking. A file of the user's that an editor saved over the copy (by
    // renaming) is the copy from then on, changed. An End that may not ask (a signal, the session) leaves
    // the changed copy to the next start, which asks.
    void endAsksAboutChangedCopies_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("appended, delete") << "appended"
                                          << "End, delete" << true << true;
        QTest::newRow("appended, keep") << "appended"
                                        << "End, keep" << true << false;
        QTest::newRow("same length, new time, keep") << "same length rewritten"
                                                     << "End, keep" << true << false;
        QTest::newRow("saved over by an editor, delete") << "saved over"
                                                         << "End, delete" << true << true;
        QTest::newRow("saved over by an editor, keep") << "saved over"
                                                       << "End, keep" << true << false;
        QTest::newRow("saved over, signal: kept, asked at the next start") << "saved over"
                                                                           << "signal" << true << true;
        QTest::newRow("signal: kept, asked at the next start, delete") << "appended"
                                                                       << "signal" << true << true;
    }
    void endAsksAboutChangedCopies() {
        QFETCH(QString, change);
        QFETCH(QString, ending);
        QFETCH(bool, asked);
        QFETCH(bool, deleted);
        w->OpenEntry(select("readme.txt"));
        w->OpenEntry(select("my notes (1).txt"));
        QVERIFY(waitForOpens(2));
        edit(copyOf("readme.txt"), change);
        const QByteArray edited = readFile(copyOf("readme.txt"));
        QList<MessageRequest> questions;
        answerQuestions(questions, {ending == u"End, keep" ? QMessageBox::No : QMessageBox::Yes});
        if (ending == u"signal") {
            w->EndWithoutQuestions();
            QCOMPARE(questions.size(), 0);
            QVERIFY(QFile::exists(copyOf("readme.txt")));
            w.reset(); // the process ends: its record's lock goes with it
            CleanUpAfterEndedRuns();
        } else {
            w->End();
        }
        QCOMPARE(QFile::exists(copyOf("my notes (1).txt")), false);
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(questions[0].icon, QMessageBox::Question);
            QCOMPARE(questions[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QVERIFY2(questions[0].text.contains("\n" + copyOf("readme.txt") + "\n"),
                     qPrintable(questions[0].text));
            QVERIFY(!questions[0].text.contains("my notes"));
            QCOMPARE(questions[0].text.contains("earlier run"), ending == u"signal");
        }
        QCOMPARE(QFile::exists(copyOf("readme.txt")), !deleted);
        if (!deleted)
            QCOMPARE(readFile(copyOf("readme.txt")), edited);
        // Whatever the answer, nothing is asked again.
        CleanUpAfterEndedRuns();
        QCOMPARE(questions.size(), asked ? 1 : 0);
    }

    // Opening the bare name again replaces this run's copy only while it is unchanged: an edited one
    // stays and the new copy takes the next name.
    void secondOpenKeepsAChangedCopy() {
        w->OpenEntry(select("docs/readme.txt"));
        QVERIFY(waitForOpens(1));
        edit(copyOf("readme.txt"), "appended");
        w->lvZip->SetSelected(select("docs/readme.txt"), false);
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(2));
        QCOMPARE(opened().last(), "1 " + tempDir + "/KZipTemp_2_readme.txt");
        QCOMPARE(contentsOf(tempDir), (QStringList{"KZipTemp_2_readme.txt = top level\n",
                                                   "KZipTemp_readme.txt = in docs\nedited\n"}));
    }

    // A copy saved back into its archive is no unsaved change any more: the next open of its bare name
    // replaces it, while a copy with an unsaved change keeps its name. The window lists the archive
    // again after the save.
    void savedBackCopyIsReplacedByTheNextOpen() {
        const QString own = work.filePath("saveback.zip");
        QFile::remove(own);
        QVERIFY(QFile::copy(archive, own));
        SetZipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libzip32.so"));
        list(own);
        QList<MessageRequest> asked;
        answerQuestions(asked, {QMessageBox::Yes});
        w->OpenEntry(select("docs/readme.txt"));
        QVERIFY(waitForOpens(1));
        edit(copyOf("readme.txt"), "saved over");
        QVERIFY(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 60000));
        QCOMPARE(asked[0].text, QStringLiteral("readme.txt was changed. Update it in saveback.zip?"));
        QCOMPARE(runTool("unzip", {"-p", own, "docs/readme.txt"}).output,
                 QByteArray("saved by the editor\n"));
        // "saved by the editor\n" is 20 bytes, the old "in docs\n" 8.
        QCOMPARE(w->lvZip->SubItem(select("docs/readme.txt"), ArchiveModel::RSize),
                 QStringLiteral("0000000020"));

        w->lvZip->SetSelected(select("docs/readme.txt"), false);
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(2));
        QCOMPARE(opened().last(), "1 " + copyOf("readme.txt"));
        QCOMPARE(readFile(copyOf("readme.txt")), QByteArray("top level\n"));
        edit(copyOf("readme.txt"), "appended");
        w->lvZip->SetSelected(select("readme.txt"), false);
        w->OpenEntry(select("docs/readme.txt"));
        QVERIFY(waitForOpens(3));
        QCOMPARE(opened().last(), "1 " + tempDir + "/KZipTemp_2_readme.txt");
        QCOMPARE(readFile(tempDir + "/KZipTemp_2_readme.txt"), QByteArray("saved by the editor\n"));
    }

    // The next start cleans up after a run that ended without End (it died): the copies it made and
    // nobody changed go, the changed ones are offered; a run still going keeps its copy, and the user's
    // own file named like a copy stays.
    void copiesOfRunsThatDied_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("delete the changed copy") << QMessageBox::Yes;
        QTest::newRow("keep the changed copy") << QMessageBox::No;
    }
    void copiesOfRunsThatDied() {
        QFETCH(QMessageBox::StandardButton, answer);
        writeFile(copyOf("mine.txt"), "the user's\n");
        w->OpenEntry(select("readme.txt"));
        w->OpenEntry(select("my notes (1).txt"));
        QVERIFY(waitForOpens(2));
        edit(copyOf("my notes (1).txt"), "appended");
        std::unique_ptr<frmKZip> living = anotherRun();
        living->OpenEntry(selectIn(*living, "docs/readme.txt"));
        QVERIFY(waitForOpens(3));
        QCOMPARE(opened().last(), "1 " + tempDir + "/KZipTemp_2_readme.txt");
        w.reset();

        QList<MessageRequest> questions;
        answerQuestions(questions, {answer});
        CleanUpAfterEndedRuns();
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].text.contains("\n" + copyOf("my notes (1).txt") + "\n"));
        QStringList left{"KZipTemp_2_readme.txt = in docs\n", "KZipTemp_mine.txt = the user's\n"};
        if (answer == QMessageBox::No)
            left << "KZipTemp_my notes (1).txt = blanks\nedited\n";
        left.sort();
        QCOMPARE(contentsOf(tempDir), left);
        // The living run's record is still there and still its own: a second start leaves it alone.
        CleanUpAfterEndedRuns();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(contentsOf(tempDir), left);
        QCOMPARE(QDir(RunRecordsFolder()).entryList(QDir::Files).size(), 1);
    }
};

KZ_TEST_MAIN(TestOpenEntry)
#include "tst_openentry.moc"
