// "Names encoding" in the list's menu: archives whose names are stored in a code page without the UTF-8
// flag are listed and extracted right once it is chosen, and the choice holds at the next start.
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include "engine/NameEncodings.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "mainwindow/frmMenu.h"
#include "session/ArchiveSession.h"
#include "support/NameEncodingStore.h"

#include <QActionGroup>
#include <QMenu>
#include <QTest>

namespace {

QStringList listedNames(const ZipListView *list) {
    QStringList names;
    for (int i = 0; i < list->ItemCount(); ++i)
        names << list->StoredName(i);
    names.sort();
    return names;
}

QAction *menuEntry(const QString &encoding) {
    for (QAction *action : frmMenu::instance()->mnuNames->actions())
        if (action->isCheckable() && action->data().toString() == encoding)
            return action;
    return nullptr;
}

} // namespace

class NamesEncodingTest : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    QTemporaryDir dir;
    std::unique_ptr<ArchiveSession> session;
    std::unique_ptr<frmKZip> w;

    // An archive of the names stored with the Python codec, without the UTF-8 flag.
    QString encodedArchive(const QString &codec, const QStringList &names) {
        const QString path = dir.filePath(codec + QStringLiteral(".zip"));
        const QStringList args{QStringLiteral(KZ_ENCODED_NAMES_PY), path, codec};
        return kztest::runTool(QStringLiteral("python3"), args + names) ? path : QString();
    }
    // A new run of the program: nothing of the last one but the settings store.
    void restart() {
        w.reset();
        if (session)
            SetArchiveNameEncoding(session->Path(), QString());
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        QVERIFY(w->Load({}));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        SetUnzipLibraryPath(QStringLiteral(KZ_UNZIP_LIBRARY));
        SetZipLibraryPath(QStringLiteral(KZ_ZIP_LIBRARY));
        // Automatic reads names that are no UTF-8 as code page 437 here, as on most systems.
        qputenv("LC_ALL", "C");
    }
    void init() {
        fx.setUp();
        restart();
    }
    void cleanup() {
        w.reset();
        session.reset();
        fx.tearDown();
    }

    void chosenCodePage_data() {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("cp866") << "cp866"
                               << "CP866" << QStringList{"Привет/мир.txt", "Отчёт.txt"};
        // The second byte of "ソ" is a backslash in ASCII.
        QTest::newRow("cp932") << "cp932"
                               << "CP932" << QStringList{"日本語/ソース.txt", "表.txt"};
        QTest::newRow("cp1251") << "cp1251"
                                << "CP1251" << QStringList{"Отчёт 2024.doc", "ёжик.txt"};
    }
    void chosenCodePage() {
        QFETCH(QString, codec);
        QFETCH(QString, encoding);
        QFETCH(QStringList, names);
        names.sort();
        const QString zip = encodedArchive(codec, names);
        QVERIFY(!zip.isEmpty());
        w->ViewZip(zip);
        QCOMPARE_NE(listedNames(w->lvZip), names);

        // Chosen from the menu, the list is read again at once.
        QAction *entry = menuEntry(encoding);
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(listedNames(w->lvZip), names);
        QCOMPARE(session->NameEncoding(), encoding);

        // Each entry is extracted under the name the list shows.
        const QString out = dir.filePath(QStringLiteral("out-") + codec);
        for (const QString &name : names) {
            session->StartRequests();
            QCOMPARE(session->ExtractEntry(name, out, true), std::optional<int>(0));
            QVERIFY2(QFileInfo(out + QLatin1Char('/') + name).isFile(), qPrintable(name));
        }

        // The next start reads the archive the same way, and the menu marks the choice.
        restart();
        w->ViewZip(zip);
        QCOMPARE(listedNames(w->lvZip), names);
        emit frmMenu::instance()->mnuNames->aboutToShow();
        QVERIFY(menuEntry(encoding)->isChecked());

        // Automatic forgets the choice.
        menuEntry(QString())->trigger();
        QCOMPARE_NE(listedNames(w->lvZip), names);
        restart();
        w->ViewZip(zip);
        QCOMPARE_NE(listedNames(w->lvZip), names);
    }

    // Adding a file under a listed name replaces that entry: the name shown is the name written.
    void addReplacesTheListedEntry() {
        const QString zip = encodedArchive(QStringLiteral("cp866"), {QStringLiteral("Привет.txt")});
        QVERIFY(!zip.isEmpty());
        w->ViewZip(zip);
        menuEntry(QStringLiteral("CP866"))->trigger();
        const QString file = dir.filePath(QStringLiteral("Привет.txt"));
        kztest::writeFile(file, "new");
        QCOMPARE(session->AddFile(file, 1, 0, QString()), 0);
        w->ViewZip(zip);
        QCOMPARE(listedNames(w->lvZip), QStringList{QStringLiteral("Привет.txt")});
    }

    // A delete names the entry as it is listed, in the chosen code page.
    void deleteRemovesTheListedEntry() {
        const QString zip = encodedArchive(QStringLiteral("cp866"),
                                           {QStringLiteral("Привет.txt"), QStringLiteral("other.txt")});
        QVERIFY(!zip.isEmpty());
        w->ViewZip(zip);
        menuEntry(QStringLiteral("CP866"))->trigger();
        QCOMPARE(session->Delete({QStringLiteral("Привет.txt")}), 0);
        w->ViewZip(zip);
        QCOMPARE(listedNames(w->lvZip), QStringList{QStringLiteral("other.txt")});
    }

    void storeKeepsTheLastArchives() {
        const auto archive = [](int i) { return QStringLiteral("/archives/a|%1:.zip").arg(i); };
        for (int i = 0; i <= kRememberedNameEncodings; ++i)
            RememberNameEncoding(archive(i), QStringLiteral("CP866"));
        QCOMPARE(RememberedNameEncoding(archive(0)), QString());
        QCOMPARE(RememberedNameEncoding(archive(1)), QStringLiteral("CP866"));
        // Chosen again, an archive is the newest: the oldest other one goes.
        RememberNameEncoding(archive(1), QStringLiteral("CP932"));
        RememberNameEncoding(archive(0), QStringLiteral("CP1251"));
        QCOMPARE(RememberedNameEncoding(archive(1)), QStringLiteral("CP932"));
        QCOMPARE(RememberedNameEncoding(archive(2)), QString());
        QCOMPARE(RememberedNameEncoding(archive(0)), QStringLiteral("CP1251"));
        QCOMPARE(RememberedNameEncoding(archive(kRememberedNameEncodings)), QStringLiteral("CP866"));
    }
};

KZ_TEST_MAIN(NamesEncodingTest)
#include "test_names_encoding.moc"
