// The bridges end to end with the real engines: add files through RunZip, list and extract through
// RunUnzip. Skipped while the engine libraries are not built.
#include "engine/ListEntryCallback.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "tests/common/DeepPaths.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QLibrary>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The build passes both paths in as macros. Exports has to accept them before initTestCase hands
// them to the bridges.
const QString kUnzip = QStringLiteral(KZ_REAL_UNZIP);
const QString kZip = QStringLiteral(KZ_REAL_ZIP);

// Loads the library at path and resolves each symbol in turn, giving false at the first one
// missing, so a library that cannot be loaded looks the same to the caller as an incomplete one.
// QLibrary's destructor does not unload, so a library that passes stays in the process.
bool Exports(const QString &path, std::initializer_list<const char *> symbols) {
    QLibrary library(path);
    if (!library.load())
        return false;
    for (const char *symbol : symbols)
        if (!library.resolve(symbol))
            return false;
    return true;
}

using kztest::readFile;
using kztest::runTool;
using kztest::writeFile;

// Lists the archive and returns the stored names in the engine's order. On failure the result is a
// single item, "failed:" plus the engine's message, so a comparison with the expected names fails
// with the reason in its output. ListedEntries and ListingText stay filled afterwards, and callers
// read sizes, dates and the encrypted flag from them.
QStringList ListNames(const QString &archive) {
    ClearListing();
    // Both records are shared state. extractOneEntry and passwords leave an entry name in the
    // first one, and without this reset it would still be there for the listing.
    NamesRecord()[0] = QString();
    ExclusionRecord()[0] = QString();
    const std::optional<int> result = RunUnzip(archive, QString(), 1, 0, 1, 1, 0, 0);
    if (result != std::optional<int>(0))
        return {"failed:" + UnzipMessageBuffer()};
    QStringList names;
    for (const ListedEntry &e : ListedEntries())
        names << e.name;
    return names;
}

// Adds one file per call; a second call on the same archive adds to it. With junkDirs the bare
// file name is stored, otherwise the path below rootDir. Returns RunZip's result, 0 for success.
int AddFile(const QString &archive, const QString &file, bool junkDirs, const QString &rootDir) {
    TextRecord names;
    names[0] = file;
    // largeAddLetsEventsRun depends on this: it counts timer ticks only while the buffer is empty,
    // so text of an earlier add would keep its count at 0.
    ZipMessageBuffer().clear();
    return RunZip(1, archive, names, junkDirs ? 1 : 0, 0, 0, 0, rootDir);
}

} // namespace

class TestEnginesReal : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void initTestCase() {
        if (!Exports(kUnzip, {"UzpVersion2", "windll_unzip", "UzpTargetOf", "UzpSetNameEncoding",
                              "UzpBeginRun", "UzpEndRun"}) ||
            !Exports(kZip, {"ZpInit", "ZpSetOptions", "ZpArchive", "ZpBeginRun", "ZpEndRun"}))
            QSKIP("the engine libraries are not built yet");
        SetUnzipLibraryPath(kUnzip);
        SetZipLibraryPath(kZip);
        QVERIFY(dir.isValid());
    }
    // Runs before each data row too. extractOneEntry leaves "\r\n" as the terminator, which would
    // add to the 80 columns per entry that listForeignArchive counts.
    void init() {
        UnzipMessageBuffer().clear();
        ListingLineTerminator().clear();
    }

    void addThenList_data();
    void addThenList();
    void listForeignArchive();
    void extractOneEntry_data();
    void extractOneEntry();
    void failureComesBackWithMessage();
    void largeAddLetsEventsRun();
    void passwords_data();
    void passwords();
    void targetPastPathMax();
};

void TestEnginesReal::addThenList_data() {
    QTest::addColumn<bool>("junkDirs");
    QTest::addColumn<QString>("stored");
    QTest::newRow("bare name") << true << QString("notes.txt");
    QTest::newRow("path relative to the root") << false << QString("src/deep/notes.txt");
}

void TestEnginesReal::addThenList() {
    QFETCH(bool, junkDirs);
    QFETCH(QString, stored);
    const QString root = path(QString("root-%1/").arg(junkDirs));
    const QString file = root + "src/deep/notes.txt";
    writeFile(file, "twelve bytes");
    QFile stamped(file);
    // ReadWrite keeps the content. WriteOnly alone would truncate the file, and the size check
    // below needs its 12 bytes.
    QVERIFY(stamped.open(QIODevice::ReadWrite));
    QVERIFY(
        stamped.setFileTime(QDateTime(QDate(2003, 5, 2), QTime(10, 7)), QFileDevice::FileModificationTime));
    stamped.close();
    const QString archive = path(QString("added-%1.zip").arg(junkDirs));

    QCOMPARE(AddFile(archive, file, junkDirs, root), 0);
    QVERIFY(QFile::exists(archive));
    QCOMPARE(ListNames(archive), QStringList{stored});
    QCOMPARE(ListedEntries().front().size, quint64(12));
    QCOMPARE(ListingText().left(50).trimmed(), stored);
    // The name takes the first 50 columns and these 30 complete the 80: the size right-aligned in
    // seven, then the date with the day first, so 2 May 2003 is 2/05/03, then the time.
    QCOMPARE(ListingText().mid(50, 30), QString("     12   2/05/03  10:07      "));
    const ListedEntry &e = ListedEntries().front();
    QCOMPARE(QList<int>({e.year, e.month, e.day, e.hour, e.minute}), QList<int>({2003, 5, 2, 10, 7}));
}

void TestEnginesReal::listForeignArchive() {
    const QString zipTool = QStandardPaths::findExecutable("zip");
    if (zipTool.isEmpty())
        QSKIP("the zip tool is not installed");
    const QString source = path("foreign");
    const QString longName = "a folder/" + QString(60, 'L') + ".txt";
    const QString umlaut = QString::fromUtf8("Grüße.txt");
    writeFile(source + "/" + longName, "long");
    writeFile(source + "/" + umlaut, "umlaut");
    const QString archive = path("foreign.zip");
    QCOMPARE(runTool(zipTool, {"-q", "-r", archive, "."}, source).exitCode, 0);

    QStringList names = ListNames(archive);
    names.sort();
    // Two files give three names because zip -r stores the folder as an entry too. In the sorted
    // list "G" comes before "a", and the folder before the longer name that starts with it.
    QCOMPARE(names, (QStringList{umlaut, "a folder/", longName}));
    // Three entries of 80 columns, without a terminator. The long name has 73 characters, more
    // than the 50 columns for a name, and still must not widen its row.
    QCOMPARE(ListingText().size(), 3 * 80);
}

void TestEnginesReal::extractOneEntry_data() {
    QTest::addColumn<int>("honourDirs");
    QTest::addColumn<QString>("written");
    QTest::newRow("with its folders") << 1 << QString("docs/readme.txt");
    QTest::newRow("under its bare name") << 0 << QString("readme.txt");
}

void TestEnginesReal::extractOneEntry() {
    QFETCH(int, honourDirs);
    QFETCH(QString, written);
    const QString root = path("extract-src/");
    writeFile(root + "docs/readme.txt", "read me");
    writeFile(root + "other.txt", "other");
    const QString archive = path(QString("extract-%1.zip").arg(honourDirs));
    QCOMPARE(AddFile(archive, root + "docs/readme.txt", false, root), 0);
    QCOMPARE(AddFile(archive, root + "other.txt", false, root), 0);
    const QString target = path(QString("extract-out-%1").arg(honourDirs));
    QVERIFY(QDir().mkpath(target));
    ListingLineTerminator() = "\r\n";
    NamesRecord()[0] = "docs/readme.txt";
    ExclusionRecord()[0] = QString();

    // Where ListNames passes 1, 0, 1 after the folder, an extraction passes 0, 1, 0. The next
    // argument is honourDirs: 1 writes docs/readme.txt below the target, 0 only readme.txt.
    QCOMPARE(RunUnzip(archive, target, 0, 1, 0, honourDirs, 1, 0), std::optional<int>(0));
    QCOMPARE(readFile(target + "/" + written), QByteArray("read me"));
    QVERIFY(!QFile::exists(target + "/other.txt"));
}

void TestEnginesReal::failureComesBackWithMessage() {
    writeFile(path("not-a-zip.zip"), "this is no archive");
    QStringList names = ListNames(path("not-a-zip.zip"));
    QCOMPARE(names.size(), 1);
    // "failed:" has 7 characters, so a longer item proves that the engine's message came along.
    QVERIFY2(names.front().startsWith("failed:") && names.front().size() > 7, qPrintable(names.front()));
    QVERIFY(AddFile(path("out.zip"), path("no-such-file.txt"), true, dir.path()) != 0);
    QVERIFY(!ZipMessageBuffer().isEmpty());
}

// While the engine works through a large file the window's events still run (a click on Cancel is
// seen): they run before the engine has printed its line for the file, so inside the add.
void TestEnginesReal::largeAddLetsEventsRun() {
    QByteArray text;
    // The product needs 64 bits: an int would overflow from i = 271182, and filling 8 MiB with
    // numbers of at most six digits takes over a million steps. Step 1 adds "7919 " and step 13
    // adds "2944\n".
    for (int i = 0; text.size() < (8 << 20); ++i)
        text += QByteArray::number(qint64(i) * 7919 % 100003) + (i % 13 ? " " : "\n");
    writeFile(path("large.txt"), text);
    int ranInsideTheAdd = 0;
    QTimer timer;
    timer.setInterval(0);
    // Between start and stop only AddFile runs, so a tick can only come from events processed
    // inside it. Once the engine has printed something, further ticks add 0.
    connect(&timer, &QTimer::timeout, this, [&] { ranInsideTheAdd += ZipMessageBuffer().isEmpty(); });
    timer.start();
    const int result = AddFile(path("large.zip"), path("large.txt"), true, dir.path());
    timer.stop();
    QCOMPARE(result, 0);
    QVERIFY2(ZipMessageBuffer().startsWith("  adding: large.txt"), qPrintable(ZipMessageBuffer()));
    QVERIFY(ranInsideTheAdd > 0);
}

void TestEnginesReal::passwords_data() {
    QTest::addColumn<QStringList>("make"); // two commands: the encrypted entry, then a plain one
    QTest::addColumn<bool>("hasSource");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("result");
    const QStringList zipCrypto{"zip -q -P right {} secret.txt", "zip -q {} plain.txt"};
    const QStringList aes{"7zz a -bso0 -tzip -mem=AES256 -pright {} secret.txt",
                          "7zz a -bso0 -tzip {} plain.txt"};
    for (const auto &[method, make] : {std::pair{"ZipCrypto", zipCrypto}, std::pair{"AES", aes}}) {
        const QByteArray m(method);
        QTest::newRow(m + ", right password") << make << true << QByteArray("right") << 0;
        QTest::newRow(m + ", wrong password") << make << true << QByteArray("wrong") << 82;
        // An empty password and no password source are separate rows: the first answers the
        // engine's question with nothing in it, the second leaves nobody to ask. Both expect the
        // same result as a wrong password.
        QTest::newRow(m + ", empty password") << make << true << QByteArray("") << 82;
        QTest::newRow(m + ", no password source") << make << false << QByteArray() << 82;
    }
}

// The password source answers the engine's question for each encrypted entry; the listing tells which
// entries are encrypted, and a wrong or missing password leaves the existing target as it was.
void TestEnginesReal::passwords() {
    QFETCH(QStringList, make);
    QFETCH(bool, hasSource);
    QFETCH(QByteArray, password);
    QFETCH(int, result);
    const QString tool = make.front().section(' ', 0, 0);
    if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP("the archiving tool is not installed");
    const QString source = path(QString("pw-src-%1").arg(QTest::currentDataTag()));
    writeFile(source + "/secret.txt", "the secret text");
    writeFile(source + "/plain.txt", "plain");
    const QString archive = source + ".zip";
    for (const QString &command : make) {
        // The split comes before the path goes in, because the path contains the row's tag and so
        // blanks, as in "pw-src-AES, wrong password.zip", and must stay one argument.
        QStringList args = command.split(' ');
        args.replaceInStrings("{}", archive);
        const QString program = args.takeFirst();
        QCOMPARE(runTool(program, args, source).exitCode, 0);
    }

    QStringList names = ListNames(archive);
    QCOMPARE(names.size(), 2);
    for (const ListedEntry &e : ListedEntries())
        QCOMPARE(e.encrypted, e.name == "secret.txt");

    const QString target = source + "-out";
    writeFile(target + "/secret.txt", "the old text");
    const QDateTime before = QFileInfo(target + "/secret.txt").lastModified();
    QStringList asked;
    if (hasSource)
        SetPasswordSource([&](const QString &entry) {
            asked << entry;
            return std::optional<QByteArray>(password);
        });
    else
        SetPasswordSource(nullptr);
    // ExclusionRecord still holds the single empty name that ListNames put there.
    NamesRecord()[0] = "secret.txt";
    UnzipMessageBuffer().clear();
    const std::optional<int> outcome = RunUnzip(archive, target, 0, 1, 0, 1, 1, 0);
    // Taken back before the first check: the lambda refers to asked and password, and a failing
    // QCOMPARE returns from the function at once.
    SetPasswordSource(nullptr);
    QCOMPARE(outcome, std::optional<int>(result));
    QVERIFY(!hasSource || (!asked.isEmpty() && asked.front() == "secret.txt"));
    if (result == 0) {
        QCOMPARE(readFile(target + "/secret.txt"), QByteArray("the secret text"));
        QVERIFY(UnzipMessageBuffer().isEmpty());
    } else {
        QCOMPARE(readFile(target + "/secret.txt"), QByteArray("the old text"));
        // The time would also give away a target rewritten with the same text.
        QCOMPARE(QFileInfo(target + "/secret.txt").lastModified(), before);
        QVERIFY2(UnzipMessageBuffer().startsWith("error: secret.txt: wrong password"),
                 qPrintable(UnzipMessageBuffer()));
        QCOMPARE(UnzipMessageBuffer().count('\n'), 1);
    }
}

// The engine's answer on where an entry goes comes back whole, also for a path past PATH_MAX (longer
// than the bridge's first buffer), in program text, and tells a file there from nothing there.
void TestEnginesReal::targetPastPathMax() {
    const QString out = path("deep-target");
    QVERIFY(QDir().mkpath(out));
    const auto removeDeep = qScopeGuard([&] { kztest::RemoveDeepTree(out); });
    const QString name = kztest::DeepRelativePath(20, QString::fromUtf8("Grüße.txt"));
    // 4096 is PATH_MAX on Linux and counts bytes, hence the encoded name. This is the relative
    // name alone, so the full path is longer still.
    QVERIFY(QFile::encodeName(name).size() > 4096);

    std::optional<UnzipTarget> target = UnzipTargetOf(out, name, 1);
    QVERIFY(target.has_value());
    QVERIFY(target->written);
    QVERIFY(!target->taken);
    QCOMPARE(target->path, name);

    QVERIFY(kztest::WriteDeepFile(out, name, "there"));
    target = UnzipTargetOf(out, name, 1);
    QVERIFY(target.has_value());
    QVERIFY(target->taken);
    QCOMPARE(target->path, name);

    // Without folders the target is Grüße.txt directly in out, where nothing exists, so the deep
    // file written above does not make it taken.
    target = UnzipTargetOf(out, name, 0);
    QVERIFY(target.has_value());
    QVERIFY(target->written && !target->taken);
    QCOMPARE(target->path, QString::fromUtf8("Grüße.txt"));

    // A name that leads out of the folder gets an answer, not a failure: the optional has a value,
    // written is false, and no message is printed.
    target = UnzipTargetOf(out, "../up.txt", 1);
    QVERIFY(target.has_value());
    QVERIFY(!target->written);
    QCOMPARE(UnzipMessageBuffer(), QString());
}

KZ_TEST_MAIN(TestEnginesReal)
#include "tst_engines_real.moc"
