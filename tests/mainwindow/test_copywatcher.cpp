// The watch on opened entries' copies with the real zip engine: how changes become questions (one per
// settled change, one box at a time) and what Yes and No do to the archive. Archives are made by the
// outside zip tool; the copies stand in a folder of the test's own.
#include "engine/ZipBridge.h"
#include "mainwindow/CopyWatcher.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QLibrary>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>

namespace {

using kztest::readFile;
using kztest::runTool;
using kztest::writeFile;

const QString kZip = QStringLiteral(KZ_REAL_ZIP);

enum class Edit { InPlace, ByRename, Burst, TwoCopies };
enum class ArchiveState { Untouched, ReadOnly, ChangedByOther, WrittenByUs, EncryptedEntry };

TemporaryCopy copyAt(const QString &path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {path, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// What an application does when it saves by writing a new file and renaming it over the old one.
void saveByRename(const QString &path, const QByteArray &content) {
    writeFile(path + ".new", content);
    QVERIFY(std::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) ==
            0);
}

// One line per entry with its sizes, method, time and CRC, as the outside tool lists them.
QMap<QString, QString> entryFacts(const QString &archive) {
    QMap<QString, QString> facts;
    const QString listing = QString::fromUtf8(runTool("unzip", {"-lv", archive}).output);
    for (const QString &line : listing.split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() == 8 && fields[6].size() == 8 && fields[0] != u"--------")
            facts[fields[7]] = fields.mid(0, 7).join(u' ');
    }
    return facts;
}

QByteArray entryData(const QString &archive, const QString &name) {
    return runTool("unzip", {"-p", archive, name}).output;
}

} // namespace

class CopyWatcherTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QStringList questions;
    int shownAtOnce = 0, mostAtOnce = 0;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList renewed; // "path inode" of each copy's file after a renewal

    QString path(const QString &name) const { return dir->filePath(name); }

    // The copies are told apart by the time the box is up: the hook keeps the event loop turning for
    // longer than a change takes to settle, as a real box does, so a question that came meanwhile would
    // show as a second box at once.
    void answerQuestions() {
        // Messages (OK alone) are kept as well, so a failure shows in the questions compared.
        SetMessageBoxHook([this](const MessageRequest &request) {
            if (request.buttons == QMessageBox::Ok) {
                questions << "message: " + request.text;
                return QMessageBox::Ok;
            }
            questions << request.text;
            mostAtOnce = std::max(mostAtOnce, ++shownAtOnce);
            QTest::qWait(2 * CopyWatcher::kSettleMs);
            --shownAtOnce;
            return answer;
        });
    }

    std::unique_ptr<CopyWatcher> makeWatcher(ArchiveSession &session, const QString &saveTarget = {}) {
        CopyWatcher::Hooks hooks;
        hooks.copyRenewed = [this](const TemporaryCopy &, const TemporaryCopy &after) {
            renewed << QStringLiteral("%1 %2").arg(after.path).arg(after.inode);
        };
        hooks.chooseSaveTarget = [saveTarget](const QString &) -> std::optional<QString> {
            return saveTarget;
        };
        return std::make_unique<CopyWatcher>(session, std::move(hooks));
    }

    // Every change has settled and been asked about, and a further settling time brought nothing more.
    static void waitUntilQuiet(CopyWatcher &watcher) {
        for (int round = 0; round < 2; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(!watcher.Busy(), 30000);
            QTest::qWait(3 * CopyWatcher::kSettleMs);
        }
        QVERIFY(!watcher.Busy());
    }

private slots:
    void initTestCase() {
        QLibrary engine(kZip);
        if (!engine.load() || !engine.resolve("ZpArchive"))
            QSKIP("the zip engine is not built yet");
        if (!runTool("zip", {"-v"}) || !runTool("unzip", {"-v"}))
            QSKIP("zip and unzip are not installed");
        SetZipLibraryPath(kZip);
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        questions.clear();
        renewed.clear();
        shownAtOnce = mostAtOnce = 0;
        answer = QMessageBox::Yes;
        answerQuestions();
    }

    void cleanup() {
        SetMessageBoxHook({});
        QFile::setPermissions(path("backup.zip"), QFile::ReadOwner | QFile::WriteOwner);
    }

    void changes_data();
    void changes();
    void noAsksAgainOnlyAfterTheNextChange();
};

void CopyWatcherTest::changes_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<ArchiveState>("state");

    QTest::newRow("save in place") << Edit::InPlace << ArchiveState::Untouched;
    QTest::newRow("save by rename") << Edit::ByRename << ArchiveState::Untouched;
    QTest::newRow("a burst of saves") << Edit::Burst << ArchiveState::Untouched;
    QTest::newRow("two copies") << Edit::TwoCopies << ArchiveState::Untouched;
    QTest::newRow("a read-only archive") << Edit::ByRename << ArchiveState::ReadOnly;
    QTest::newRow("an archive changed by another program") << Edit::InPlace << ArchiveState::ChangedByOther;
    QTest::newRow("an archive written by this program since") << Edit::InPlace << ArchiveState::WrittenByUs;
    QTest::newRow("an encrypted entry") << Edit::InPlace << ArchiveState::EncryptedEntry;
}

void CopyWatcherTest::changes() {
    QFETCH(Edit, edit);
    QFETCH(ArchiveState, state);

    writeFile(path("src/docs/readme.txt"), "the old readme\n");
    writeFile(path("src/docs/notes.txt"), "the old notes\n");
    writeFile(path("src/top.txt"), QByteArray(5000, 't'));
    QVERIFY(runTool("zip", {"-q", "-X", "-r", path("backup.zip"), "docs", "top.txt"}, path("src")));
    const QString archive = path("backup.zip");

    const QStringList entries = {"docs/readme.txt", "docs/notes.txt"};
    const int copyCount = edit == Edit::TwoCopies ? 2 : 1;
    ArchiveSession session;
    const QString elsewhere = path("elsewhere/saved.txt");
    QDir().mkpath(path("elsewhere"));
    const auto watcher = makeWatcher(session, elsewhere);
    QStringList copies;
    for (int i = 0; i < copyCount; ++i) {
        const QString copy = path("temp/KZipTemp_" + entries[i].section(u'/', -1));
        writeFile(copy, entryData(archive, entries[i]));
        watcher->Watch(copyAt(copy), archive, entries[i], IdentityOf(archive),
                       state == ArchiveState::EncryptedEntry);
        copies << copy;
    }
    switch (state) {
    case ArchiveState::Untouched:
    case ArchiveState::EncryptedEntry:
        break;
    case ArchiveState::ReadOnly:
        QVERIFY(QFile::setPermissions(archive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
    case ArchiveState::ChangedByOther:
        writeFile(path("src/late.txt"), "written by another program\n");
        QVERIFY(runTool("zip", {"-q", "-X", archive, "late.txt"}, path("src")));
        break;
    case ArchiveState::WrittenByUs:
        writeFile(path("src/ours.txt"), "added by this program\n");
        QCOMPARE(session.AddFileTo(archive, path("src/ours.txt"), 1, 0, QString()), 0);
        break;
    }
    const QMap<QString, QString> factsBefore = entryFacts(archive);
    const QByteArray archiveBefore = readFile(archive);

    QStringList contents;
    for (int i = 0; i < copyCount; ++i)
        contents << QStringLiteral("edited %1\n").arg(entries[i]);
    switch (edit) {
    case Edit::InPlace:
    case Edit::TwoCopies:
        for (int i = 0; i < copyCount; ++i)
            writeFile(copies[i], contents[i].toUtf8());
        break;
    case Edit::ByRename:
        saveByRename(copies[0], contents[0].toUtf8());
        break;
    case Edit::Burst:
        // In place and by rename, as an application with a backup and a safe save might.
        for (int round = 0; round < 4; ++round) {
            writeFile(copies[0], "a draft\n");
            saveByRename(copies[0], QStringLiteral("draft %1\n").arg(round).toUtf8());
        }
        saveByRename(copies[0], contents[0].toUtf8());
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(questions.size(), copyCount, 30000);
    waitUntilQuiet(*watcher);
    QCOMPARE(questions.size(), copyCount);
    QCOMPARE(mostAtOnce, 1);

    const QMap<ArchiveState, QString> refusals = {
        {ArchiveState::ReadOnly, "backup.zip is read-only"},
        {ArchiveState::ChangedByOther,
         "backup.zip was changed by another program since readme.txt was opened"},
        {ArchiveState::EncryptedEntry,
         "the entry is encrypted in backup.zip and cannot be written encrypted again"}};
    if (refusals.contains(state)) {
        const QString why = refusals[state];
        QCOMPARE(questions[0], "readme.txt was changed, but " + why +
                                   ", so it is not updated there.\n\nSave the changed copy elsewhere?");
        QCOMPARE(readFile(archive), archiveBefore);
        QCOMPARE(readFile(elsewhere), contents[0].toUtf8());
        return;
    }
    QStringList expected;
    for (int i = 0; i < copyCount; ++i)
        expected << entries[i].section(u'/', -1) + " was changed. Update it in backup.zip?";
    std::sort(questions.begin(), questions.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(questions, expected);
    QVERIFY(runTool("unzip", {"-tq", archive}));
    const QMap<QString, QString> factsAfter = entryFacts(archive);
    QCOMPARE(factsAfter.keys(), factsBefore.keys());
    for (auto it = factsBefore.cbegin(); it != factsBefore.cend(); ++it) {
        const qsizetype edited = entries.mid(0, copyCount).indexOf(it.key());
        if (edited >= 0)
            QCOMPARE(entryData(archive, it.key()), contents[edited].toUtf8());
        else
            QCOMPARE(factsAfter[it.key()], it.value());
    }
    // A copy saved by renaming is the new file from then on: the run's record follows it.
    if (edit == Edit::ByRename || edit == Edit::Burst)
        QCOMPARE(renewed.last(), QStringLiteral("%1 %2").arg(copies[0]).arg(copyAt(copies[0]).inode));
    QCOMPARE(StateOf(copyAt(copies[0])), CopyState::Unchanged);
}

// No keeps the archive as it is and the question away until the copy is changed again.
void CopyWatcherTest::noAsksAgainOnlyAfterTheNextChange() {
    writeFile(path("src/readme.txt"), "the old readme\n");
    QVERIFY(runTool("zip", {"-q", "-X", path("backup.zip"), "readme.txt"}, path("src")));
    const QString archive = path("backup.zip");
    ArchiveSession session;
    const auto watcher = makeWatcher(session);
    const QString copy = path("temp/KZipTemp_readme.txt");
    writeFile(copy, "the old readme\n");
    watcher->Watch(copyAt(copy), archive, "readme.txt", IdentityOf(archive));
    const QByteArray before = readFile(archive);

    answer = QMessageBox::No;
    writeFile(copy, "first edit\n");
    QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 30000);
    waitUntilQuiet(*watcher);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(readFile(archive), before);

    answer = QMessageBox::Yes;
    saveByRename(copy, "second edit\n");
    QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 2, 30000);
    waitUntilQuiet(*watcher);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(entryData(archive, "readme.txt"), QByteArray("second edit\n"));
}

KZ_TEST_MAIN(CopyWatcherTest)
#include "test_copywatcher.moc"
