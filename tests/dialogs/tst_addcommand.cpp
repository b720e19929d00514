// The main window's Add command: the title while the dialog is up, the highlights cleared, the sounds,
// the title afterwards, the archive listed again unless the dialog was closed through Cancel before
// anything was added, and the dialog gone once the command has ended.
#include "dialogs/frmZip.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

QStringList storedNames(const ZipListView *list) {
    QStringList names;
    for (int i = 0; i < list->ItemCount(); ++i)
        names << list->StoredName(i);
    names.sort();
    return names;
}

} // namespace

class TestAddCommand : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    // The open archive the window shows; each test has its own, as each run of the program does.
    std::unique_ptr<ArchiveSession> session;
    std::unique_ptr<frmKZip> w;
    std::unique_ptr<QTemporaryDir> work;
    QString startFolder;

    QString archive() const { return work->filePath(QStringLiteral("seed.zip")); }

    // Noise deflates slowly enough for the engine's heartbeats to come while it reads the file, even on
    // every core: 8 MiB of it over and over, too far apart for deflate to find the repeats.
    QString largeFile() const {
        const QString path = work->filePath(QStringLiteral("large.bin"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return path;
        QByteArray noise(8 << 20, '\0');
        quint32 x = 2463534242u;
        for (char &c : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        f.write(noise.repeated(24));
        return path;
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
        for (const char *name : {"first.txt", "second.txt", "later.txt"})
            kztest::MainWindowFixture::touch(work->filePath(QLatin1String(name)));
        QVERIFY(kztest::runTool("zip", {"-q", "seed.zip", "first.txt"}, work->path()));
        QDir::setCurrent(work->path());
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        QVERIFY(w->Load({archive()}));
        w->resize(1024, 768);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(storedNames(w->lvZip), QStringList{"first.txt"});
    }

    void cleanup() {
        w.reset();
        fx.tearDown();
        QDir::setCurrent(startFolder);
        work.reset();
    }

    // How the dialog is left, and whether the main window lists the archive again afterwards.
    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("stage"); // the dialog's state just before it is closed
        QTest::addColumn<bool>("listedAgain");
        QTest::newRow("Cancel while choosing") << "cancel" << int(frmZip::Stage::Choosing) << false;
        // The run added the file before it stopped: the listing must show it.
        QTest::newRow("Cancel after a stopped run")
            << "interrupted" << int(frmZip::Stage::Interrupted) << true;
        // Stopped within its only file, the run added nothing.
        QTest::newRow("Cancel after a run stopped inside its file")
            << "stopped inside" << int(frmZip::Stage::Interrupted) << false;
        QTest::newRow("OK after a finished run") << "finished" << int(frmZip::Stage::Finished) << true;
    }
    void closing() {
        QFETCH(QString, how);
        QFETCH(int, stage);
        QFETCH(bool, listedAgain);
        const QColor normal = w->pbAdd->backColor();
        kztest::sendMouseMove(w->pbAdd); // lit under the pointer
        QVERIFY(w->pbAdd->backColor() != normal);
        fx.sink.numbers.clear();
        QPointer<frmZip> seen;
        QString titleWhileUp;
        bool litWhileUp = true;
        frmZip::Stage stageBeforeClosing = frmZip::Stage::Adding;
        SetModalHook([&](QDialog *shown) {
            seen = qobject_cast<frmZip *>(shown);
            titleWhileUp = w->lblFilename->text();
            litWhileUp = w->pbAdd->backColor() != normal;
            frmZip *dialog = seen.data();
            if (!dialog)
                return int(QDialog::Rejected);
            // Another program changes the archive meanwhile: only a new listing shows it.
            kztest::runTool("zip", {"-q", "seed.zip", "second.txt"}, work->path());
            if (how == "stopped inside")
                dialog->lstFiles->addItem(largeFile());
            else
                dialog->lstFiles->addItem(work->filePath(QStringLiteral("later.txt")));
            if (how == "interrupted" || how == "stopped inside") {
                // The click reaches the dialog at a yield while the only file is being added.
                QTimer::singleShot(0, dialog, [dialog] { dialog->CancelClick(); });
            }
            if (how != "cancel")
                dialog->OKClick();
            stageBeforeClosing = dialog->State();
            if (how == "finished")
                dialog->OKClick();
            else
                dialog->CancelClick();
            return dialog->result();
        });
        w->AddCommand();
        SetModalHook([](QDialog *) { return int(QDialog::Rejected); });

        QVERIFY(seen.isNull()); // destroyed when the command ends
        QCOMPARE(stageBeforeClosing, frmZip::Stage(stage));
        QCOMPARE(titleWhileUp, QStringLiteral("Add files"));
        QVERIFY(!litWhileUp);
        QCOMPARE(fx.sink.numbers.value(0).left(1), QStringLiteral("1")); // "10" or "11" first
        QCOMPARE(w->lblFilename->text(), QStringLiteral("seed.zip"));
        QStringList expected = {"first.txt"};
        if (listedAgain)
            expected = QStringList{"first.txt", "later.txt", "second.txt"};
        QCOMPARE(storedNames(w->lvZip), expected);
    }
};

KZ_TEST_MAIN(TestAddCommand)
#include "tst_addcommand.moc"
