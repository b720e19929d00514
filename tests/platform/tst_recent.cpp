// The desktop's recent-files list: what an add leaves behind, files it must leave as they are, the
// lock on the list, and adds from several processes at once.
#include "SharedFileKit.h"
#include "common/TestEnv.h"
#include "platform/shell.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using kit::readFile;
using kit::writeFile;

namespace {

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString listPath() {
    return dataFolder() + "/recently-used.xbel";
}

QString href(const QString &path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// The hrefs of the list's bookmarks; empty with an error text when it is no well-formed list.
QStringList bookmarks(const QByteArray &list, QString *error = nullptr) {
    QXmlStreamReader r(list);
    QStringList out;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"bookmark")
            out << r.attributes().value("href").toString();
    }
    if (r.hasError() && error)
        *error = r.errorString();
    return r.hasError() ? QStringList() : out;
}

bool addWithin(const QString &path) {
    const auto added = kit::within<bool>(kit::kNoHangMs, [path] { return shell::AddToRecentDocs(path); });
    return added.value_or(false);
}

const QByteArray kOtherList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
    " xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "<bookmark href=\"file:///other/doc.txt\" added=\"2020-01-01T00:00:00Z\" "
    "modified=\"2020-01-01T00:00:00Z\" visited=\"2020-01-01T00:00:00Z\"/>\n</xbel>\n";

} // namespace

class TestRecent : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
    }

    // The list is made when missing and replaced as a whole; nothing else is left in the folder
    // that every desktop program shares (no lock file, no temporary file).
    void addLeavesOnlyTheList() {
        const QString archive = QDir::home().filePath("a.zip");
        QVERIFY(shell::AddToRecentDocs(archive));
        QCOMPARE(bookmarks(readFile(listPath())), QStringList({href(archive)}));
        writeFile(listPath(), kOtherList);
        QVERIFY(shell::AddToRecentDocs(archive));
        QCOMPARE(bookmarks(readFile(listPath())), QStringList({"file:///other/doc.txt", href(archive)}));
        QCOMPARE(kit::entries(dataFolder()), QStringList({"recently-used.xbel"}));
    }

    // Files that are no list of ours are left exactly as they are, the add reported as not done.
    void listLeftAsItWas_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("other XML") << "file" << QByteArray("<?xml version=\"1.0\"?>\n<html><body/></html>\n");
        QTest::newRow("XML of another list")
            << "file"
            << QByteArray("<?xml version=\"1.0\"?>\n<bookmarks><bookmark href=\"x\"/></bookmarks>\n");
        QTest::newRow("malformed XML") << "file" << QByteArray("<xbel version=\"1.0\"><bookmark></xbel>\n");
        QTest::newRow("text") << "file" << QByteArray("just some words\n");
        QTest::newRow("link to a list elsewhere") << "link" << kOtherList;
        QTest::newRow("FIFO") << "fifo" << QByteArray();
        QTest::newRow("folder") << "folder" << QByteArray();
    }
    void listLeftAsItWas() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        const QString elsewhere = QDir::home().filePath("elsewhere.xbel");
        QFile::remove(elsewhere);
        if (kind == "file")
            writeFile(listPath(), content);
        if (kind == "link") {
            writeFile(elsewhere, content);
            QVERIFY(kit::makeLink(elsewhere, listPath()));
        }
        if (kind == "fifo")
            QVERIFY(kit::makeFifo(listPath()));
        if (kind == "folder")
            QVERIFY(QDir().mkpath(listPath()));
        const kit::Identity before = kit::identity(listPath());
        const kit::Identity targetBefore = kit::identity(elsewhere);

        QVERIFY(!addWithin(QDir::home().filePath("a.zip")));
        QCOMPARE(kit::identity(listPath()), before);
        QCOMPARE(kit::identity(elsewhere), targetBefore);
        if (kind == "file")
            QCOMPARE(readFile(listPath()), content);
        if (kind == "link")
            QCOMPARE(readFile(elsewhere), content);
        QCOMPARE(kit::entries(dataFolder()), QStringList({"recently-used.xbel"}));
        QFile::remove(elsewhere);
    }

    // Another program holding the list's lock makes the add give up within a short wait, leaving the
    // list as it was; the next add after the lock is gone goes through.
    void lockedListIsLeftAlone() {
        writeFile(listPath(), kOtherList);
        const int other = ::open(QFile::encodeName(listPath()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);
        const QString archive = QDir::home().filePath("a.zip");
        const auto added =
            kit::within<bool>(kit::kNoHangMs, [archive] { return shell::AddToRecentDocs(archive); });
        ::close(other);
        QVERIFY2(added, "the add waited for the lock without a bound");
        QVERIFY(!*added);
        QCOMPARE(readFile(listPath()), kOtherList);
        QVERIFY(shell::AddToRecentDocs(archive));
        QCOMPARE(bookmarks(readFile(listPath())), QStringList({"file:///other/doc.txt", href(archive)}));
    }

    // Two processes adding at once, starting without a list: every add reported as done is in the
    // list at the end, and the list is well-formed.
    void concurrentAddsKeepWhatTheyReport() {
        const QString writer = QCoreApplication::applicationDirPath() + "/kz_recent_writer";
        QProcess first, second;
        for (auto [process, prefix] : {std::pair{&first, "A"}, std::pair{&second, "B"}})
            process->start(writer, {prefix, "60"});
        QStringList reported;
        for (QProcess *process : {&first, &second}) {
            QVERIFY(process->waitForFinished(-1));
            QCOMPARE(process->exitCode(), 0);
            reported +=
                QString::fromLocal8Bit(process->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        }
        QString error;
        QStringList listed = bookmarks(readFile(listPath()), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList lost;
        for (const QString &path : reported)
            if (!listed.contains(href(path)))
                lost << path;
        QCOMPARE(lost, QStringList());
        QCOMPARE(listed.removeDuplicates(), 0);
        QCOMPARE(kit::entries(dataFolder()), QStringList({"recently-used.xbel"}));
    }
};

KZ_TEST_MAIN(TestRecent)
#include "tst_recent.moc"
