// Files dropped on the main window, as synthetic drop events: what is refused (and that the archive
// then stays byte for byte as it was), what adds nothing, what opens or starts New with no archive
// open, and the add-files dialog's run for dropped files at the top and under a folder row.
#include "dialogs/FileLists.h"
#include "dialogs/frmDialog.h"
#include "dialogs/frmZip.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "mainwindow/DropIn.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace {

QStringList storedNames(const QString &archive) {
    return QString::fromLocal8Bit(kztest::runTool("unzip", {"-Z1", archive}).output)
        .split(u'\n', Qt::SkipEmptyParts);
}

// The mime data a file manager offers: text/uri-list with the addresses as given (paths become
// file:// addresses).
std::unique_ptr<QMimeData> offered(const QStringList &addresses) {
    QList<QUrl> urls;
    for (const QString &a : addresses)
        urls << (a.startsWith(u'/') ? QUrl::fromLocalFile(a) : QUrl(a));
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

} // namespace

class TestDropIn : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    std::unique_ptr<ArchiveSession> session;
    std::unique_ptr<frmKZip> w;
    std::unique_ptr<QTemporaryDir> work;
    QString startFolder;

    QString path(const QString &name) const { return work->filePath(name); }
    QString archive() const { return path(QStringLiteral("seed.zip")); }

    // The window, with the archive open unless withArchive is false.
    void startWindow(bool withArchive) {
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        QVERIFY(w->Load(withArchive ? QStringList{archive()} : QStringList{}));
        w->resize(1024, 768);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    // Sends enter, move and drop to the widget at the point, as the platform does, then lets the
    // queued work run. Returns whether the drop was taken.
    bool drop(QWidget *target, QPoint at, const QMimeData &data) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        const bool taken = enter.isAccepted() && dropped.isAccepted();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return taken;
    }

    QWidget *listArea() const { return w->lvZip->CurrentView()->viewport(); }
    // A point of the list with no row under it.
    QPoint emptyPoint() const { return QPoint(listArea()->width() - 5, listArea()->height() - 5); }

    // The point of the list's row with that stored name.
    QPoint rowPoint(const QString &stored) const {
        for (int i = 0; i < w->lvZip->ItemCount(); ++i) {
            if (w->lvZip->StoredName(i) == stored) {
                QAbstractItemView *view = w->lvZip->CurrentView();
                return view->visualRect(view->model()->index(i, 0)).center();
            }
        }
        return {};
    }

    // Shows the add-files dialog as the program does, so its run starts by itself, waits for the
    // run's end and closes it with OK; the status lines are kept.
    QStringList statusLines;
    void runAddDialogs() {
        statusLines.clear();
        SetModalHook([this](QDialog *shown) {
            auto *dialog = qobject_cast<frmZip *>(shown);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            if (!QTest::qWaitFor([&] { return dialog->State() == frmZip::Stage::Finished; }, 60000))
                return int(QDialog::Rejected);
            statusLines = dialog->lstStatus->Lines();
            dialog->OKClick();
            return dialog->result();
        });
    }

private slots:
    void initTestCase() {
        startFolder = QDir::currentPath();
        SetUnzipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libunzip32.so"));
        SetZipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libzip32.so"));
    }

    void init() {
        fx.setUp();
        work = std::make_unique<QTemporaryDir>();
        for (const char *name : {"seed.txt", "a.txt", "b.txt", "dir/c.txt", "docs/old.txt"})
            kztest::writeFile(path(QLatin1String(name)), QByteArray("text of ") + name);
        QVERIFY(
            kztest::runTool("zip", {"-q", "seed.zip", "seed.txt", "docs/", "docs/old.txt"}, work->path()));
        QVERIFY(kztest::runTool("zip", {"-q", "other.zip", "seed.txt"}, work->path()));
        QDir::setCurrent(work->path());
    }

    void cleanup() {
        SetModalHook([](QDialog *) { return int(QDialog::Rejected); });
        w.reset();
        fx.tearDown();
        QDir::setCurrent(startFolder);
        QFile::setPermissions(archive(), QFile::ReadOwner | QFile::WriteOwner);
        work.reset();
    }

    // Drops on an open archive that change nothing: refused with one message box naming why, or passed
    // over in silence. No dialog comes up and the archive keeps every byte.
    void refusedDrops_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message"); // a part of the one message box's text; empty: no box
        QTest::newRow("a web address") << QStringList{"http://example.com/a.txt"} << ""
                                       << "http://example.com";
        QTest::newRow("local files with an sftp address")
            << QStringList{"@a.txt", "sftp://host/home/b.txt", "@b.txt"} << ""
            << "sftp://host/home/b.txt";
        QTest::newRow("a read-only archive") << QStringList{"@a.txt", "@dir"} << "read-only"
                                             << "seed.zip is marked read-only";
        QTest::newRow("the archive itself") << QStringList{"@seed.zip"} << ""
                                            << "";
        QTest::newRow("the list's own entries") << QStringList{"@a.txt"} << "own"
                                                << "";
        // A second run would start inside the first one's dialog.
        QTest::newRow("while a dialog is up") << QStringList{"@a.txt"} << "dialog"
                                              << "";
    }
    void refusedDrops() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        startWindow(true);
        for (QString &a : addresses)
            if (a.startsWith(u'@'))
                a = path(a.mid(1));
        if (setup == "read-only")
            QVERIFY(QFile::setPermissions(archive(), QFile::ReadOwner | QFile::ReadGroup));
        const std::unique_ptr<QMimeData> data = offered(addresses);
        if (setup == "own")
            data->setData(QLatin1String(kOwnEntriesFormat), archive().toUtf8() + "\nseed.txt\n");
        QDialog dialog;
        if (setup == "dialog") {
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
        }
        const QByteArray before = kztest::readFile(archive());
        const int modals = ModalSessionsStarted();

        QVERIFY(!drop(listArea(), emptyPoint(), *data));
        // The message box is the only modal showing.
        QCOMPARE(ModalSessionsStarted() - modals, message.isEmpty() ? 0 : 1);
        QCOMPARE(kztest::readFile(archive()), before);
        if (message.isEmpty()) {
            QCOMPARE(fx.messages, QStringList());
        } else {
            QCOMPARE(fx.messages.size(), 1);
            QVERIFY2(fx.messages.first().contains(message), qPrintable(fx.messages.first()));
        }
    }

    // A drag of another archive's entries is a drop of files like any other.
    void entriesOfAnotherArchiveAreAdded() {
        startWindow(true);
        runAddDialogs();
        const std::unique_ptr<QMimeData> data = offered({path("a.txt")});
        data->setData(QLatin1String(kOwnEntriesFormat), path("other.zip").toUtf8());
        QVERIFY(drop(listArea(), emptyPoint(), *data));
        QVERIFY(storedNames(archive()).contains("a.txt"));
    }

    // Two files and a folder dropped on the list or on a folder row: added by the dialog's run, the
    // folder with its contents, under the row's folder when dropped on one; unzip accepts the archive,
    // the dropped files stay where they were and no stage is left behind.
    void addedFiles_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("on the list") << ""
                                     << "";
        QTest::newRow("on a folder row") << "docs/"
                                         << "docs/";
        QTest::newRow("on a file row") << "seed.txt"
                                       << "";
    }
    void addedFiles() {
        QFETCH(QString, row);
        QFETCH(QString, prefix);
        startWindow(true);
        runAddDialogs();
        const QPoint at = row.isEmpty() ? emptyPoint() : rowPoint(row);
        QVERIFY(!at.isNull());
        QVERIFY(drop(listArea(), at, *offered({path("a.txt"), path("b.txt"), path("dir")})));

        QStringList names = storedNames(archive());
        names.sort();
        QStringList expected{"docs/",          "docs/old.txt",  "seed.txt",          prefix + "a.txt",
                             prefix + "b.txt", prefix + "dir/", prefix + "dir/c.txt"};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(kztest::runTool("unzip", {"-tq", archive()}).exitCode, 0);
        QCOMPARE(statusLines.first(), "Adding " + path("a.txt") + " to archive...");
        QVERIFY2(!statusLines.join(u'\n').contains("Error"), qPrintable(statusLines.join(u'\n')));
        QCOMPARE(statusLines.last(), QStringLiteral("Done."));
        QCOMPARE(kztest::readFile(path("dir/c.txt")), QByteArray("text of dir/c.txt"));
        QCOMPARE(QDir::temp().entryList({"kazmo-drop-*"}, QDir::AllEntries), QStringList());
        // The list shows the new entries.
        QCOMPARE(w->lvZip->ItemCount(), expected.size());
    }

    // A dropped file that cannot be read gets the engine's error on its line, and the run goes on with
    // the others.
    void unreadableFileGetsItsLine() {
        startWindow(true);
        runAddDialogs();
        QVERIFY(drop(listArea(), emptyPoint(), *offered({path("gone.txt"), path("a.txt")})));
        QCOMPARE(storedNames(archive()).contains("a.txt"), true);
        const QString joined = statusLines.join(u'\n');
        QVERIFY2(joined.contains("Adding " + path("gone.txt") + " to archive...Error! (Code:"),
                 qPrintable(joined));
        QVERIFY2(joined.contains("gone.txt"), qPrintable(joined));
        QCOMPARE(statusLines.last(), QStringLiteral("Done. 1 of 2 files failed."));
    }

    // Under a folder row the engine reads the file through the stage; its error still names the file
    // as dropped.
    void unreadableFileUnderAFolderNamesTheDroppedPath() {
        startWindow(true);
        runAddDialogs();
        QVERIFY(drop(listArea(), rowPoint("docs/"), *offered({path("gone.txt")})));
        const QString joined = statusLines.join(u'\n');
        QVERIFY2(!joined.contains("kazmo-drop-"), qPrintable(joined));
        QVERIFY2(joined.contains(path("gone.txt")), qPrintable(joined));
    }

    // With no archive open a single archive is opened; anything else starts New with the name of the
    // first file proposed, and the files go into the archive named.
    void noArchiveOpen_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("proposed"); // empty: opened, no chooser
        QTest::newRow("one archive") << QStringList{"other.zip"} << "";
        QTest::newRow("files") << QStringList{"a.txt", "dir"} << "a.zip";
        QTest::newRow("a folder first") << QStringList{"dir", "a.txt"} << "dir.zip";
        QTest::newRow("an archive among files") << QStringList{"other.zip", "b.txt"} << "other.zip";
    }
    void noArchiveOpen() {
        QFETCH(QStringList, dropped);
        QFETCH(QString, proposed);
        startWindow(false);
        QStringList files;
        for (const QString &name : dropped)
            files << path(name);
        QString seenProposal;
        SetModalHook([&](QDialog *shown) {
            if (auto *chooser = qobject_cast<frmDialog *>(shown)) {
                seenProposal = chooser->Text1->text();
                chooser->Text1->setText(path("made"));
                chooser->OKClick();
                return chooser->result();
            }
            auto *dialog = qobject_cast<frmZip *>(shown);
            dialog->show();
            if (!QTest::qWaitFor([&] { return dialog->State() == frmZip::Stage::Finished; }, 60000))
                return int(QDialog::Rejected);
            dialog->OKClick();
            return dialog->result();
        });
        QVERIFY(drop(w.get(), QPoint(w->width() / 2, w->height() / 2), *offered(files)));
        QCOMPARE(seenProposal, proposed);
        if (proposed.isEmpty()) {
            QCOMPARE(w->CurrentArchive(), path("other.zip"));
            QCOMPARE(w->lvZip->ItemCount(), 1);
            return;
        }
        QCOMPARE(w->CurrentArchive(), path("made.zip"));
        QStringList expected;
        for (const QString &name : dropped)
            expected << (QFileInfo(path(name)).isDir() ? QStringList{name + "/", name + "/c.txt"}
                                                       : QStringList{name});
        expected.sort();
        QStringList names = storedNames(path("made.zip"));
        names.sort();
        QCOMPARE(names, expected);
    }
};

KZ_TEST_MAIN(TestDropIn)
#include "tst_dropin.moc"
