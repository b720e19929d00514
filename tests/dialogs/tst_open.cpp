// The Open and New commands on the real main window: what the window shows while the chooser is up
// and after it, the names New makes, and names that are no archive to list.
#include "dialogs/frmDialog.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ArchiveListing.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <unistd.h>

namespace {

// What the window and the chooser looked like while the chooser was up.
struct WhileChoosing {
    QString mode;
    QStringList filters;
    int selectedFilter = -1;
    QString title;
    bool titleVisible = false;
    bool listVisible = true;
    bool newStillLit = false;
    QStringList soundsBefore;
};

// Makes a ZIP archive holding one small file per name.
bool makeArchive(const QString &archive, const QStringList &names) {
    QList<kztest::ArchiveEntry> entries;
    for (const QString &name : names)
        entries.append({name, "content of " + name.toUtf8()});
    return kztest::makeArchive(archive, entries);
}

using kztest::writeFile;

QStringList listed(const frmKZip &w) {
    QStringList names;
    for (int i = 0; i < w.lvZip->ItemCount(); ++i)
        names << w.lvZip->StoredName(i);
    names.sort();
    return names;
}

} // namespace

class TestOpen : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    // The open archive the window shows; each test has its own, as each run of the program does.
    std::unique_ptr<ArchiveSession> session;
    std::unique_ptr<frmKZip> w;
    QTemporaryDir work;
    QString startFolder;

    // The user's part: the name typed into the chooser (empty: Escape), and what the chooser showed.
    QString typed;
    bool cancelChooser = false;
    WhileChoosing seen;
    QStringList refusals; // the chooser's messages, after which the user cancels
    int otherDialogs = 0; // dialogs other than the chooser (the add-files dialog), closed by Cancel
    QList<MessageRequest> boxes;

    int driveChooser(frmDialog *chooser) {
        seen.mode = chooser->tag;
        seen.filters.clear();
        for (int i = 0; i < chooser->Combo1->count(); ++i)
            seen.filters << chooser->Combo1->itemText(i);
        seen.selectedFilter = chooser->Combo1->currentIndex();
        seen.title = w->lblFilename->text();
        seen.titleVisible = w->lblFilename->isVisible();
        seen.listVisible = w->lvZip->isVisible();
        seen.newStillLit = w->pbNew->backColor() != QColor(0x007B42);
        // A "10" request plays "10" or "11" by chance.
        seen.soundsBefore = fx.sink.numbers;
        seen.soundsBefore.replaceInStrings(QStringLiteral("11"), QStringLiteral("10"));
        chooser->show();
        if (!QTest::qWaitFor([&] { return chooser->Cancel->Top() == 3480; }))
            return -1;
        if (!cancelChooser) {
            chooser->Text1->setText(typed);
            QTest::keyClick(chooser->Text1, Qt::Key_Return);
        }
        if (chooser->isVisible()) {
            for (const MessageRequest &box : boxes)
                refusals << box.text;
            QTest::keyClick(chooser->Text1, Qt::Key_Escape);
        }
        return chooser->result();
    }

    int driveOther(QDialog *dialog) {
        ++otherDialogs;
        auto *cancel = dialog->findChild<DialogImage *>(QStringLiteral("Cancel"));
        if (!cancel)
            return QDialog::Rejected;
        dialog->show();
        QTest::qWait(50);
        emit cancel->clicked();
        if (!QTest::qWaitFor([&] { return !dialog->isVisible(); }))
            return -1;
        return dialog->result();
    }

    // Runs Open (or New) with the name typed, or cancelled when typed is empty.
    void run(void (frmKZip::*command)(), const QString &name) {
        typed = name;
        cancelChooser = name.isEmpty();
        (w.get()->*command)();
    }

    void openArchive(const QString &path) {
        run(&frmKZip::OpenCommand, path);
        QCOMPARE(w->CurrentArchive(), path);
    }

private slots:
    void initTestCase() {
        // With no "Language" stored the chooser's refusals follow the locale: German ones here.
        qunsetenv("LC_ALL");
        qputenv("LC_MESSAGES", "de_DE.UTF-8");
        startFolder = QDir::currentPath();
        SetUnzipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libunzip32.so"));
    }

    void init() {
        fx.setUp();
        boxes.clear();
        refusals.clear();
        otherDialogs = 0;
        seen = {};
        SetMessageBoxHook([this](const MessageRequest &request) {
            boxes << request;
            return QMessageBox::Ok;
        });
        SetModalHook([this](QDialog *dialog) {
            if (auto *chooser = qobject_cast<frmDialog *>(dialog))
                return driveChooser(chooser);
            return driveOther(dialog);
        });
        QDir::setCurrent(work.path());
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        QVERIFY(w->Load({}));
        w->resize(640, 480);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        fx.sink.numbers.clear();
    }
    void cleanup() {
        w.reset();
        SetMessageBoxHook({});
        fx.tearDown();
        QDir::setCurrent(startFolder);
        QDir(work.path()).removeRecursively();
        QDir().mkpath(work.path());
    }

    // Open through the chooser: "Open" in the title and the list hidden while it is up, then the
    // archive listed with its name in the title and the window caption; the chooser is gone after.
    void openLists() {
        const QString archive = work.filePath("a.zip");
        QVERIFY(makeArchive(archive, {"one.txt", "docs/two.txt"}));
        QSignalSpy opened(w.get(), &frmKZip::openRequested);
        kztest::sendMouseMove(w->pbOpen);
        run(&frmKZip::OpenCommand, QStringLiteral("a.zip"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(seen.mode, QString());
        QCOMPARE(seen.filters, (QStringList{"ZIP-Files (*.zip)", "All files(*.*)"}));
        QCOMPARE(seen.selectedFilter, 0);
        QCOMPARE(seen.title, QStringLiteral("Open"));
        QVERIFY(seen.titleVisible);
        QVERIFY(!seen.listVisible);
        QCOMPARE(seen.soundsBefore, QStringList{"10"});
        QCOMPARE(w->pbOpen->backColor(), QColor(0xFF8C00)); // highlights reset

        QCOMPARE(w->CurrentArchive(), archive);
        QCOMPARE(w->lblFilename->text(), QStringLiteral("a.zip"));
        QCOMPARE(w->windowTitle(), QStringLiteral("a.zip - KAZMO-Zip"));
        QCOMPARE(listed(*w), (QStringList{"docs/two.txt", "one.txt"}));
        for (QWidget *c : std::initializer_list<QWidget *>{w->lblFilename, w->lvZip, w->pbAdd, w->pbExtract})
            QVERIFY2(c->isVisible(), qPrintable(c->objectName()));
        QVERIFY(w->findChildren<frmDialog *>().isEmpty());
    }

    // Cancel puts the window back as it was: hidden title and list with no archive chosen yet, the
    // unchanged list and the archive's name with one.
    void cancelRestores_data() {
        QTest::addColumn<bool>("withArchive");
        QTest::addColumn<bool>("viaNew");
        QTest::newRow("Open, no archive yet") << false << false;
        QTest::newRow("Open, archive shown") << true << false;
        QTest::newRow("New, no archive yet") << false << true;
        QTest::newRow("New, archive shown") << true << true;
    }
    void cancelRestores() {
        QFETCH(bool, withArchive);
        QFETCH(bool, viaNew);
        const QString archive = work.filePath("shown.zip");
        if (withArchive) {
            QVERIFY(makeArchive(archive, {"kept.txt"}));
            openArchive(archive);
        }
        const QString caption = w->windowTitle();
        run(viaNew ? &frmKZip::NewCommand : &frmKZip::OpenCommand, QString());
        QCOMPARE(seen.title, viaNew ? QStringLiteral("New") : QStringLiteral("Open"));
        QCOMPARE(w->lblFilename->isVisible(), withArchive);
        QCOMPARE(w->lvZip->isVisible(), withArchive);
        QCOMPARE(w->pbAdd->isVisible(), withArchive);
        QCOMPARE(w->pbExtract->isVisible(), withArchive);
        QCOMPARE(w->lblFilename->text(),
                 withArchive ? QStringLiteral("shown.zip") : QStringLiteral("Untitled"));
        QCOMPARE(listed(*w), withArchive ? QStringList{"kept.txt"} : QStringList());
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->CurrentArchive(), withArchive ? archive : QString());
        QCOMPARE(otherDialogs, 0);
    }

    // The names New makes: ".zip" only for a name without any dot (a dot in a folder counts), an
    // existing archive listed with no add-files dialog.
    void newNames_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("archive"); // "@" is the work folder
        QTest::addColumn<bool>("adds");
        QTest::newRow("no dot") << "backup"
                                << "@/backup.zip" << true;
        QTest::newRow("dot in a folder name") << "my.dir/backup"
                                              << "@/my.dir/backup" << true;
        QTest::newRow("own extension") << "backup.tar"
                                       << "@/backup.tar" << true;
        QTest::newRow("absolute, no dot") << "@/plain/backup"
                                          << "@/plain/backup.zip" << true;
        QTest::newRow("existing archive") << "old.zip"
                                          << "@/old.zip" << false;
        QTest::newRow("existing archive, blanks after it") << "old.zip  "
                                                           << "@/old.zip" << false;
        QTest::newRow("existing archive by its one match") << "ol*"
                                                           << "@/old.zip" << false;
    }
    void newNames() {
        QFETCH(QString, typed);
        QFETCH(QString, archive);
        QFETCH(bool, adds);
        QDir(work.path()).mkdir("my.dir");
        QDir(work.path()).mkdir("plain");
        QVERIFY(makeArchive(work.filePath("old.zip"), {"old.txt"}));
        archive.replace(u'@', work.path());
        QSignalSpy addRequested(w.get(), &frmKZip::addRequested);
        QSignalSpy newRequested(w.get(), &frmKZip::newRequested);
        kztest::sendMouseMove(w->pbNew);
        run(&frmKZip::NewCommand, typed.replace(u'@', work.path()));
        QCOMPARE(newRequested.size(), 1);
        QCOMPARE(seen.mode, QStringLiteral("Open"));
        QCOMPARE(seen.filters, (QStringList{"ZIP-Files (*.zip)", "All files(*.*)"}));
        QCOMPARE(seen.selectedFilter, 0);
        QCOMPARE(seen.title, QStringLiteral("New"));
        QVERIFY(!seen.listVisible);
        QVERIFY(seen.newStillLit);
        QCOMPARE(seen.soundsBefore, QStringList{"10"});

        QCOMPARE(w->CurrentArchive(), archive);
        QCOMPARE(w->lblFilename->toolTip(), archive);
        QCOMPARE(w->lblFilename->text(), QFileInfo(archive).fileName());
        QCOMPARE(addRequested.size(), adds ? 1 : 0);
        if (!adds)
            QCOMPARE(otherDialogs, 0);
        for (QWidget *c : std::initializer_list<QWidget *>{w->lblFilename, w->lvZip, w->pbAdd, w->pbExtract})
            QVERIFY2(c->isVisible(), qPrintable(c->objectName()));
        if (adds) {
            // The add-files dialog was cancelled: nothing made, nothing listed.
            QVERIFY(!QFileInfo::exists(archive));
            QCOMPARE(listed(*w), QStringList());
        } else {
            QCOMPARE(listed(*w), QStringList{"old.txt"});
            QCOMPARE(w->windowTitle(), QStringLiteral("old.zip - KAZMO-Zip"));
        }
        QVERIFY(w->findChildren<frmDialog *>().isEmpty());
    }

    // A new name while an archive is shown: its entries go, the window caption stays until the new
    // archive is listed.
    void newAfterAnArchive() {
        QVERIFY(makeArchive(work.filePath("old.zip"), {"old.txt"}));
        openArchive(work.filePath("old.zip"));
        run(&frmKZip::NewCommand, QStringLiteral("fresh"));
        QCOMPARE(w->CurrentArchive(), work.filePath("fresh.zip"));
        QCOMPARE(w->lblFilename->text(), QStringLiteral("fresh.zip"));
        QCOMPARE(listed(*w), QStringList());
        QCOMPARE(w->windowTitle(), QStringLiteral("old.zip - KAZMO-Zip"));
    }

    // Names that are no archive to list, with an archive shown before: the chooser refuses what
    // cannot be listed and the archive stays; a file that is listed and fails leaves an empty list.
    // Either way the next Open works.
    void badInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // the chooser's message, empty when the name was listed
        QTest::newRow("not a ZIP archive") << "notes.zip"
                                           << "";
        QTest::newRow("damaged archive") << "damaged.zip"
                                         << "";
        QTest::newRow("no read permission") << "locked.zip"
                                            << "";
        QTest::newRow("a folder") << "folder.zip"
                                  << "Das ist ein Ordner, keine Datei.";
        QTest::newRow("wildcards matching several archives") << "*.zip"
                                                             << "Mehr als eine Datei passt zu diesem Namen.";
    }
    void badInput() {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        if (typed == QLatin1String("locked.zip") && geteuid() == 0)
            QSKIP("permissions do not hold for root");
        const QString previous = work.filePath("previous.zip");
        QVERIFY(makeArchive(previous, {"kept.txt"}));
        writeFile(work.filePath("notes.zip"), "just some text, no archive\n");
        QFile::copy(previous, work.filePath("damaged.zip"));
        QFile damaged(work.filePath("damaged.zip"));
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        damaged.resize(damaged.size() - 30); // the end of the central directory is cut off
        damaged.close();
        QFile::copy(previous, work.filePath("locked.zip"));
        QFile::setPermissions(work.filePath("locked.zip"), {});
        QDir(work.path()).mkdir("folder.zip");
        openArchive(previous);

        run(&frmKZip::OpenCommand, typed);
        QCOMPARE(refusals, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        if (refusal.isEmpty()) {
            QCOMPARE(w->CurrentArchive(), work.filePath(typed));
            QCOMPARE(listed(*w), QStringList());
        } else {
            QCOMPARE(w->CurrentArchive(), previous);
            QCOMPARE(listed(*w), QStringList{"kept.txt"});
            QVERIFY(w->lvZip->isVisible());
        }
        // Still usable.
        boxes.clear();
        refusals.clear();
        openArchive(previous);
        QCOMPARE(listed(*w), QStringList{"kept.txt"});
        QVERIFY(refusals.isEmpty());
        QFile::setPermissions(work.filePath("locked.zip"), QFile::ReadOwner | QFile::WriteOwner);
    }

    // The caption labels inside the buttons run the same commands as the buttons.
    void captionLabelsRunTheCommands_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("title");
        QTest::newRow("pbOpen") << "pbOpen"
                                << "Open";
        QTest::newRow("lblOptions") << "lblOptions"
                                    << "Open";
        QTest::newRow("pbNew") << "pbNew"
                               << "New";
        QTest::newRow("lblMakeit") << "lblMakeit"
                                   << "New";
    }
    void captionLabelsRunTheCommands() {
        QFETCH(QString, source);
        QFETCH(QString, title);
        cancelChooser = true;
        kztest::sendClick(w->findChild<QWidget *>(source));
        QCOMPARE(seen.title, title);
        QVERIFY(w->findChildren<frmDialog *>().isEmpty());
    }
};

KZ_TEST_MAIN(TestOpen)
#include "tst_open.moc"
