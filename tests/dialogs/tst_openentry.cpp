// Opening an entry: the copy "KZipTemp_" + name in the temporary folder, handed to a recording
// stand-in for the desktop's opener; the user's own files there untouched; names that would leave the
// folder, folder entries and a wrong password open nothing.
#include "dialogs/frmOptions.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ProgramState.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "platform/sound.h"
#include "support/modTools.h"
#include "tests/common/TestEnv.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

bool runTool(const QString &program, const QStringList &arguments, const QString &folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Everything below the folder, as relative paths with the content of each file.
QStringList contentsOf(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        out << QDir(folder).relativeFilePath(path) + (info.isSymLink() ? " -> " + info.symLinkTarget()
                                                      : info.isDir()
                                                          ? QString("/")
                                                          : " = " + QString::fromUtf8(readAll(path)));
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
    std::unique_ptr<frmKZip> w;
    int asked = 0;
    std::optional<QString> answer;

    // The lines the stand-in opener wrote: the number of its arguments, then the first.
    QStringList opened() { return QString::fromUtf8(readAll(openerLog)).split(u'\n', Qt::SkipEmptyParts); }
    bool waitForOpens(int n) {
        return QTest::qWaitFor([&] { return opened().size() >= n; }, 60000) && opened().size() == n;
    }

    void list(const QString &path) {
        w->ViewZip(path);
        QVERIFY(w->lvZip->ItemCount() > 0);
    }
    // The row of the stored name, selected; -1 when it is not listed.
    int select(const QString &storedName) {
        for (int i = 0; i < w->lvZip->ItemCount(); ++i)
            if (w->lvZip->StoredName(i) == storedName) {
                w->lvZip->SetSelected(i, true);
                return i;
            }
        return -1;
    }
    QString copyOf(const QString &name) const { return tempDir + "/KZipTemp_" + name; }

private slots:
    void initTestCase() {
        QVERIFY(work.isValid());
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
        SetTextHook([this](const QString &, const QString &) {
            ++asked;
            return answer;
        });
    }
    void cleanupTestCase() { SetTextHook({}); }

    void init() {
        QFile::remove(openerLog);
        tempDir = work.filePath("temp");
        QDir(tempDir).removeRecursively();
        QDir().mkpath(tempDir);
        frmOptions::holder()->txtTempDir->setText(tempDir);
        asked = 0;
        answer.reset();
        w = std::make_unique<frmKZip>();
        list(archive);
    }
    void cleanup() { w.reset(); }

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
        frmOptions::holder()->txtTempDir->setText(tempDir + (slash ? "/" : ""));
        const QString name = stored.section(u'/', -1);
        w->OpenEntry(select(stored));
        QVERIFY(waitForOpens(1));
        QCOMPARE(opened(), QStringList{"1 " + copyOf(name)});
        QCOMPARE(readAll(copyOf(name)), content);
        QCOMPARE(contentsOf(tempDir), QStringList{"KZipTemp_" + name + " = " + QString::fromUtf8(content)});
    }

    // What already stands in the temporary folder: the user's file of the bare name is never touched,
    // an earlier copy is replaced, and a link in the copy's place is replaced, not written through.
    void existingFilesInTheFolder_data() {
        QTest::addColumn<QString>("existing");
        QTest::newRow("the user's file of that name") << "readme.txt";
        QTest::newRow("an earlier copy") << "KZipTemp_readme.txt";
        QTest::newRow("a link in the copy's place") << "link";
    }
    void existingFilesInTheFolder() {
        QFETCH(QString, existing);
        const QString mine = work.filePath("mine.txt");
        writeFile(mine, "the user's\n");
        if (existing == u"link")
            QVERIFY(QFile::link(mine, copyOf("readme.txt")));
        else
            writeFile(tempDir + "/" + existing, "the user's\n");
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(1));
        QCOMPARE(readAll(copyOf("readme.txt")), QByteArray("top level\n"));
        QVERIFY(!QFileInfo(copyOf("readme.txt")).isSymLink());
        QCOMPARE(readAll(mine), QByteArray("the user's\n"));
        if (existing == u"readme.txt")
            QCOMPARE(readAll(tempDir + "/readme.txt"), QByteArray("the user's\n"));
        // No private folder is left behind.
        QCOMPARE(QDir(tempDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Two entries of one bare name share the copy: the second open replaces the first one's.
    void secondOpenReplacesTheCopy() {
        w->OpenEntry(select("docs/readme.txt"));
        QVERIFY(waitForOpens(1));
        w->lvZip->SetSelected(select("docs/readme.txt"), false);
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(2));
        QCOMPARE(opened(), (QStringList{"1 " + copyOf("readme.txt"), "1 " + copyOf("readme.txt")}));
        QCOMPARE(readAll(copyOf("readme.txt")), QByteArray("top level\n"));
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

    // An encrypted entry asks for its password once; a wrong one or none opens nothing.
    void encryptedEntry_data() {
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right password") << std::optional<QString>("right") << true;
        QTest::newRow("wrong password") << std::optional<QString>("wrong") << false;
        QTest::newRow("box cancelled") << std::optional<QString>() << false;
    }
    void encryptedEntry() {
        QFETCH(std::optional<QString>, password);
        QFETCH(bool, opens);
        answer = password;
        const int row = select("secret.txt");
        QVERIFY(w->lvZip->IsEncrypted(row));
        w->OpenEntry(row);
        QCOMPARE(asked, 1);
        if (opens) {
            QVERIFY(waitForOpens(1));
            QCOMPARE(readAll(copyOf("secret.txt")), QByteArray("the secret\n"));
            return;
        }
        QCOMPARE(contentsOf(tempDir), QStringList());
        w->lvZip->SetSelected(row, false);
        w->OpenEntry(select("readme.txt"));
        QVERIFY(waitForOpens(1));
        QCOMPARE(opened(), QStringList{"1 " + copyOf("readme.txt")});
        QCOMPARE(asked, 1); // a plain entry asks nothing
    }
};

KZ_TEST_MAIN(TestOpenEntry)
#include "tst_openentry.moc"
