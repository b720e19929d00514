// The add-files dialog: its controls, the root folder box, collecting and removing files, the status
// lines and percentages of a run against a scripted engine, the five states with Cancel at each of
// them, drive changes, and bad input against the real zip engine.
#include "dialogs/FileLists.h"
#include "dialogs/frmZip.h"
#include "engine/ZipBridge.h"
#include "platform/drives.h"
#include "platform/sound.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Fehler.h"
#include "support/Options.h"
#include "support/Twips.h"
#include "support/modTools.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidgetItem>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the sound numbers; "11" is the random twin of "10" and recorded as "10".
class RecordingSink : public SoundSink {
public:
    QStringList numbers;
    void play(const QString &path) override {
        const QString n = QRegularExpression(QStringLiteral("snd(\\d\\d)\\.wav$")).match(path).captured(1);
        numbers << (n == QLatin1String("11") ? QStringLiteral("10") : n);
    }
};

using kztest::writeFile;

// One call of the scripted engine, as the dialog made it.
struct EngineCall {
    int32_t argumentCount;
    QString archive, name0, name1;
    bool name1Unset;
    int16_t junkDirs, recurse, update, freshen;
    QString rootDir;
    QString labelText; // lblComplete while the engine works
};

// What the scripted engine does for the n-th file (from 0): prints, answers, or acts as the user.
struct EngineStep {
    int result = 0;
    QByteArray print; // through the bridge's print hook, which yields
    std::function<void()> during;
};

QStringList linesOf(const frmZip &dialog) {
    return dialog.lstStatus->Lines();
}

QStringList listedFiles(const frmZip &dialog) {
    QStringList files;
    for (int i = 0; i < dialog.lstFiles->count(); ++i)
        files << dialog.lstFiles->item(i)->text();
    return files;
}

void selectFile(FileList *list, const QString &name) {
    for (int i = 0; i < list->ListCount(); ++i)
        if (list->List(i) == name)
            list->setCurrentIndex(list->model()->index(i, 0));
}

// A click as the window system delivers it: queued, handled at the next yield.
void postClick(QWidget *target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    const QPointF global = target->mapToGlobal(at);
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// What the engine says when a run's end cannot make it durable.
const char kFlushFailed[] =
    "zip error: could not write archive (archive.zip): could not flush the archive: No "
    "space left on device; it is as it was at the run's last flush\n";

// The engine's print hook with no text: it only yields.
void engineYields() {
    ZipPrintCallback(nullptr, 0);
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

QStringList archiveNames(const QString &archive) {
    return QString::fromLocal8Bit(
               kztest::runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}).output)
        .split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestAddDialog : public QObject {
    Q_OBJECT
    RecordingSink sink;
    QStringList messages;
    // Sound files are looked up by their lower-cased path, so the folder's path is in lower case.
    const QString programDir =
        QStringLiteral("/tmp/kazmo-adddialog-%1").arg(QCoreApplication::applicationPid());
    QString startFolder;
    std::unique_ptr<QTemporaryDir> work;

    // The open archive, whose files go through the scripted engine unless a test takes the real one.
    std::unique_ptr<ArchiveSession> session;
    // The main window's part: the list the dialog lies over.
    std::unique_ptr<QWidget> window;
    QWidget *list = nullptr;

    QList<EngineCall> calls;
    QList<EngineStep> steps;
    // The scripted engine's run bracket: begin, one "add <name>" per file, end; and how the end goes.
    QStringList events;
    QStringList linesAtEnd;
    int endResult = 0;
    QByteArray endPrint;

    QString archivePath() const { return work->filePath(QStringLiteral("archive.zip")); }

    std::unique_ptr<frmZip> makeDialog() {
        auto dialog = std::make_unique<frmZip>(window.get(), list, *session);
        return dialog;
    }

    // Shows the dialog and waits until its Cancel picture has slid in.
    std::unique_ptr<frmZip> shownDialog() {
        auto dialog = makeDialog();
        dialog->show();
        const bool slid = QTest::qWaitFor([&] { return dialog->Cancel->Left() == 3805; });
        if (!slid)
            qWarning("Cancel did not slide in");
        return dialog;
    }

    void scriptEngine() {
        session = std::make_unique<ArchiveSession>(
            [this](int32_t count, const QString &archive, TextRecord &names, int16_t junk, int16_t recurse,
                   int16_t update, int16_t freshen, const QString &root) {
                const auto *label = window->findChild<QLabel *>(QStringLiteral("lblComplete"));
                calls.append({count, archive, names[0], names[1], names[1].isNull(), junk, recurse, update,
                              freshen, root, label ? label->text() : QString()});
                const EngineStep step = calls.size() <= steps.size() ? steps[calls.size() - 1] : EngineStep();
                if (step.during)
                    step.during();
                if (!step.print.isEmpty())
                    ZipPrintCallback(const_cast<char *>(step.print.constData()), step.print.size());
                events << "add " + QFileInfo(names[0]).fileName();
                return step.result;
            });
        session->SetAddRunCalls(
            [this](const QString &archive) {
                events << "begin " + QFileInfo(archive).fileName();
                return 0;
            },
            [this] {
                events << QStringLiteral("end");
                const auto *status = window->findChild<StatusList *>(QStringLiteral("lstStatus"));
                linesAtEnd = status ? status->Lines() : QStringList();
                if (!endPrint.isEmpty())
                    ZipPrintCallback(endPrint.data(), endPrint.size());
                return endResult;
            });
    }

    // A session of the same archive whose files go through the real zip engine.
    void useRealEngine() {
        session = std::make_unique<ArchiveSession>();
        session->SetPath(archivePath());
    }

    // Files a, b, c in the work folder, listed in the dialog as collected.
    QStringList collectThree(frmZip &dialog) {
        QStringList files;
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            files << work->filePath(QLatin1String(name));
            writeFile(files.last());
            dialog.lstFiles->addItem(files.last());
        }
        return files;
    }

private slots:
    void initTestCase() {
        startFolder = QDir::currentPath();
        QDir().mkpath(programDir);
        SetProgramFolder(programDir);
        for (const char *n : {"02", "04", "10", "11", "13", "14", "15"})
            writeFile(programDir + QStringLiteral("/snd%1.wav").arg(QLatin1String(n)));
        SetSoundSink(&sink);
        InstallOptionsSoundSource();
        ProgramOptions().playSounds = true;
        SetMessageHook([this](QMessageBox::Icon icon, const QString &text) {
            messages << (icon == QMessageBox::Critical ? QStringLiteral("critical: ")
                                                       : QStringLiteral("other: ")) +
                            text;
        });
        SetZipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libzip32.so"));
    }

    void cleanupTestCase() {
        SetSoundSink(nullptr);
        SetMessageHook({});
        QDir(programDir).removeRecursively();
    }

    void init() {
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
        window = std::make_unique<QWidget>();
        window->setGeometry(0, 0, 1024, 768);
        list = new QWidget(window.get());
        list->setGeometry(143, 100, 759, 611);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        sink.numbers.clear();
        messages.clear();
        calls.clear();
        steps.clear();
        events.clear();
        linesAtEnd.clear();
        endResult = 0;
        endPrint.clear();
        scriptEngine();
        session->SetPath(archivePath());
    }

    void cleanup() {
        drives::SetVolumeSource(nullptr);
        drives::SetFolderSource(nullptr);
        drives::ForgetLastFolders();
        window.reset();
        QDir::setCurrent(startFolder);
        work.reset();
    }

    // --- Controls and load ------------------------------------------------------------------------

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRectF>("twips");
        QTest::addColumn<QString>("caption");
        struct Row {
            const char *name, *parent;
            QRectF twips;
            const char *caption;
        };
        const Row rows[] = {
            {"Frame3", "frContainer", {90, 60, 5535, 3585}, "Files to zip"},
            {"Drive1", "Frame3", {120, 240, 2130, 315}, ""},
            {"Dir1", "Frame3", {120, 570, 2130, 1215}, ""},
            {"File1", "Frame3", {2385, 240, 1830, 1590}, ""},
            {"cmdAdd", "Frame3", {4245, 225, 1215, 420}, "&Add file(s)"},
            {"cmdAddFolder", "Frame3", {4245, 705, 1215, 420}, "Add &folder"},
            {"cmdRemove", "Frame3", {4245, 1890, 1215, 420}, "&Remove file(s)"},
            {"lstFiles", "Frame3", {135, 1890, 4080, 1590}, ""},
            {"Frame1", "frContainer", {90, 3705, 5535, 600}, "Relative pathnames"},
            {"frStatus", "frContainer", {90, 60, 5520, 4245}, "Status"},
            {"lstStatus", "frStatus", {120, 285, 5280, 3735}, ""},
            {"lblComplete", "frContainer", {255, 4530, 1455, 195}, ""},
        };
        for (const Row &r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.parent) << r.twips
                                  << QString::fromLatin1(r.caption);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRectF, twips);
        QFETCH(QString, caption);
        auto dialog = makeDialog();
        auto *control = dialog->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), QRect(TwipsToPixels(twips.left()), TwipsToPixels(twips.top()),
                                            TwipsToPixels(twips.width()), TwipsToPixels(twips.height())));
        QString shown;
        if (auto *frame = qobject_cast<QGroupBox *>(control))
            shown = frame->title();
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            shown = button->text();
        QCOMPARE(shown, caption);
    }

    // The check box keeps its place and shows its whole caption; the root folder box begins after the
    // caption (not over it, as the design's places would have it in this face) and keeps its right edge.
    void rootFrameCaptionInView() {
        auto dialog = makeDialog();
        const QRect box = dialog->chkRP->geometry(), text = dialog->txtRP->geometry();
        QCOMPARE(dialog->chkRP->parentWidget(), dialog->Frame1);
        QCOMPARE(dialog->txtRP->parentWidget(), dialog->Frame1);
        QCOMPARE(box.topLeft(), QPoint(TwipsToPixels(120), TwipsToPixels(240)));
        QCOMPARE(box.height(), TwipsToPixels(225));
        QVERIFY(box.width() >= dialog->chkRP->sizeHint().width());
        QVERIFY2(text.left() > box.right(), qPrintable(QString("%1 %2").arg(text.left()).arg(box.right())));
        QCOMPARE(text.top(), TwipsToPixels(225));
        QCOMPARE(text.height(), TwipsToPixels(285));
        QCOMPARE(text.right(), QRect(0, 0, TwipsToPixels(2385 + 3030), 1).right());
        QCOMPARE(dialog->chkRP->text(), QStringLiteral("Save pathnames relative to"));
    }

    // White on black where the design says so; the collected files keep the desktop's colours.
    void colours() {
        auto dialog = makeDialog();
        for (QWidget *w : std::initializer_list<QWidget *>{dialog->Drive1, dialog->Dir1, dialog->File1}) {
            QCOMPARE(w->palette().color(QPalette::Base), QColor(Qt::black));
            QCOMPARE(w->palette().color(QPalette::Text), QColor(Qt::white));
        }
        for (QWidget *w : std::initializer_list<QWidget *>{dialog->Frame3, dialog->Frame1, dialog->frStatus,
                                                           dialog->chkRP, dialog->lblComplete}) {
            QCOMPARE(w->palette().color(QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::black));
        }
        QCOMPARE(dialog->lstFiles->palette().color(QPalette::Base),
                 QApplication::palette().color(QPalette::Base));
    }

    void loadState() {
        const QString usb = work->filePath(QStringLiteral("usb"));
        QDir().mkpath(usb + "/docs");
        kztest::UseVolumes({{"/", ""}, {usb, "USB"}});
        QDir::setCurrent(usb + "/docs");
        auto dialog = makeDialog();
        QCOMPARE(dialog->geometry(), QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));
        QCOMPARE(dialog->txtRP->text(), usb + "/");
        QVERIFY(!dialog->chkRP->isChecked());
        QVERIFY(!dialog->txtRP->isEnabled());
        QVERIFY(dialog->frStatus->isHidden());
        QCOMPARE(dialog->lblComplete->text(), QString());
        QCOMPARE(dialog->StopFlag, int16_t(-1));
        QCOMPARE(dialog->OK->tag, QStringLiteral("1"));
        QCOMPARE(dialog->Dir1->Path(), usb + "/docs");
        QCOMPARE(dialog->State(), frmZip::Stage::Choosing);

        // The first paint slides only Cancel in.
        dialog->show();
        QVERIFY(QTest::qWaitFor([&] { return dialog->Cancel->Left() == 3805; }));
        QCOMPARE(dialog->OK->Top(), 5145.0);
        QCOMPARE(sink.numbers, QStringList{"15"});
        dialog->CloseDialog();
    }

    void checkBoxEnablesRootFolder() {
        auto dialog = makeDialog();
        dialog->chkRP->click();
        QVERIFY(dialog->txtRP->isEnabled());
        dialog->chkRP->click();
        QVERIFY(!dialog->txtRP->isEnabled());
    }

    // --- The root folder box -----------------------------------------------------------------------

    void rootFolderBox_data() {
        QTest::addColumn<bool>("onUsb");
        QTest::addColumn<QString>("typed"); // replaces the whole text, key by key
        QTest::addColumn<QString>("expected");
        QTest::newRow("a path is typed over the one-character root") << false << "/srv/data"
                                                                     << "/srv/data";
        QTest::newRow("a path is typed over a mount point's root") << true << "/srv/data"
                                                                   << "/srv/data";
        QTest::newRow("emptied on /") << false << ""
                                      << "/";
        QTest::newRow("emptied on a mount point") << true << ""
                                                  << "<usb>/";
        QTest::newRow("no leading slash on /") << false << "x"
                                               << "/";
        // The first key puts the root back; the following keys extend it.
        QTest::newRow("no leading slash on a mount point") << true << "srv"
                                                           << "<usb>/rv";
    }
    void rootFolderBox() {
        QFETCH(bool, onUsb);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const QString usb = work->filePath(QStringLiteral("usb"));
        QDir().mkpath(usb);
        kztest::UseVolumes({{"/", ""}, {usb, ""}});
        QDir::setCurrent(onUsb ? usb : work->path());
        auto dialog = makeDialog();
        dialog->chkRP->click();
        dialog->txtRP->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(dialog->txtRP, Qt::Key_Delete);
        else
            QTest::keyClicks(dialog->txtRP, typed);
        QCOMPARE(dialog->txtRP->text(), QString(expected).replace(QStringLiteral("<usb>"), usb));
    }

    void rootFolderRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("needsRoot");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("the root alone") << "/" << false;
        QTest::newRow("two characters") << "/m" << false;
        QTest::newRow("relative") << "home/x" << true;
        QTest::newRow("blank first") << " /home" << true;
    }
    void rootFolderRule() {
        QFETCH(QString, text);
        QFETCH(bool, needsRoot);
        QCOMPARE(RootFolderTextNeedsRoot(text), needsRoot);
    }

    // --- Collecting --------------------------------------------------------------------------------

    // Exact comparison: the same file twice is listed once, the same name in other letters twice.
    void duplicates() {
        for (const char *name : {"a.txt", "A.txt", "b.txt"})
            writeFile(work->filePath(QLatin1String(name)));
        auto dialog = shownDialog();
        QCOMPARE(dialog->OK->Top(), 5145.0);
        selectFile(dialog->File1, "a.txt");
        QTest::mouseClick(dialog->cmdAdd, Qt::LeftButton);
        QCOMPARE(dialog->OK->Top(), 4345.0); // the first file brings OK in
        QTest::mouseClick(dialog->cmdAdd, Qt::LeftButton);
        selectFile(dialog->File1, "A.txt");
        emit dialog->File1->DblClick("A.txt");
        selectFile(dialog->File1, "a.txt");
        emit dialog->File1->DblClick("a.txt");
        QCOMPARE(listedFiles(*dialog), (QStringList{work->filePath("a.txt"), work->filePath("A.txt")}));
        dialog->CloseDialog();
    }

    // An extended selection in the file list collects several files with one "Add file(s)", in list order.
    void severalFilesAtOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("collected");
        QTest::newRow("shift extends from the clicked one")
            << "shift" << QStringList{"b.txt", "c.txt", "d.txt"};
        QTest::newRow("ctrl adds one by one") << "ctrl" << QStringList{"a.txt", "d.txt"};
        QTest::newRow("ctrl+a takes all") << "all" << QStringList{"a.txt", "b.txt", "c.txt", "d.txt"};
    }
    void severalFilesAtOnce() {
        QFETCH(QString, how);
        QFETCH(QStringList, collected);
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(work->filePath(QLatin1String(name)));
        auto dialog = shownDialog();
        FileList *files = dialog->File1;
        QCOMPARE(files->ListCount(), 4);
        auto rowCentre = [files](int row) {
            return files->visualRect(files->model()->index(row, 0)).center();
        };
        if (how == "shift") {
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(3));
        } else if (how == "ctrl") {
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(0));
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
        } else {
            files->setFocus();
            QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
        }
        QTest::mouseClick(dialog->cmdAdd, Qt::LeftButton);
        QStringList expected;
        for (const QString &name : collected)
            expected << work->filePath(name);
        QCOMPARE(listedFiles(*dialog), expected);
        QCOMPARE(dialog->OK->Top(), 4345.0);
        dialog->CloseDialog();
    }

    // "Add folder" collects the folder highlighted in the folder list, or the open one, marked by its
    // trailing "/"; once is enough.
    void folderCollected_data() {
        QTest::addColumn<QString>("highlighted"); // empty: the open folder's own line
        QTest::addColumn<QString>("collected");
        QTest::newRow("a subfolder") << "tree"
                                     << "tree/";
        QTest::newRow("the open folder") << ""
                                         << "";
    }
    void folderCollected() {
        QFETCH(QString, highlighted);
        QFETCH(QString, collected);
        QDir().mkpath(work->filePath("tree/sub"));
        auto dialog = shownDialog();
        const QString open = dialog->Dir1->Path();
        QCOMPARE(open, QDir(work->path()).canonicalPath());
        const QList<QTreeWidgetItem *> lines =
            dialog->Dir1->findItems(highlighted.isEmpty() ? QDir(open).dirName() : highlighted,
                                    Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(lines.size(), 1);
        if (highlighted.isEmpty())
            QCOMPARE(dialog->Dir1->currentItem(), lines.first()); // as the list comes up
        else
            dialog->Dir1->setCurrentItem(lines.first());
        QTest::mouseClick(dialog->cmdAddFolder, Qt::LeftButton);
        QTest::mouseClick(dialog->cmdAddFolder, Qt::LeftButton);
        QCOMPARE(listedFiles(*dialog), QStringList{open + "/" + collected});
        QCOMPARE(dialog->Dir1->Path(), open); // highlighting is no move
        QCOMPARE(dialog->OK->Top(), 4345.0);
        dialog->CloseDialog();
    }

    // The walk removes every selected entry, neighbours included, and keeps the order of the rest.
    void removalWalk_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("none") << QList<int>{} << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("one in the middle") << QList<int>{2} << QList<int>{0, 1, 3, 4};
        QTest::newRow("neighbours") << QList<int>{1, 2, 3} << QList<int>{0, 4};
        QTest::newRow("first and last") << QList<int>{0, 4} << QList<int>{1, 2, 3};
        QTest::newRow("every other") << QList<int>{0, 2, 4} << QList<int>{1, 3};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << QList<int>{};
    }
    void removalWalk() {
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, kept);
        auto dialog = shownDialog();
        for (int i = 0; i < 5; ++i)
            dialog->lstFiles->addItem(QStringLiteral("/f%1").arg(i));
        dialog->cmdAddClick(); // nothing selected in File1: only OK comes in
        QCOMPARE(dialog->OK->Top(), 4345.0);
        for (int i : selected)
            dialog->lstFiles->item(i)->setSelected(true);
        QTest::mouseClick(dialog->cmdRemove, Qt::LeftButton);
        QStringList expected;
        for (int i : kept)
            expected << QStringLiteral("/f%1").arg(i);
        QCOMPARE(listedFiles(*dialog), expected);
        // The last entry gone takes OK out again.
        QCOMPARE(dialog->OK->Top(), kept.isEmpty() ? 5145.0 : 4345.0);
        dialog->CloseDialog();
    }

    void removeByDoubleClick() {
        auto dialog = shownDialog();
        dialog->lstFiles->addItem(QStringLiteral("/only"));
        dialog->SlideOK(true);
        dialog->lstFiles->item(0)->setSelected(true);
        emit dialog->lstFiles->itemDoubleClicked(dialog->lstFiles->item(0));
        QCOMPARE(dialog->lstFiles->count(), 0);
        QCOMPARE(dialog->OK->Top(), 5145.0);
        dialog->CloseDialog();
    }

    // --- Browsing ----------------------------------------------------------------------------------

    void driveChange_data() {
        QTest::addColumn<int>("readError"); // of the new drive's folder; 0 readable
        QTest::newRow("readable") << 0;
        QTest::newRow("not ready") << 71;
        QTest::newRow("device unavailable") << 68;
    }
    void driveChange() {
        QFETCH(int, readError);
        const QString usb = work->filePath(QStringLiteral("usb"));
        QDir().mkpath(usb + "/photos");
        writeFile(usb + "/photos/p.jpg");
        kztest::UseVolumes({{"/", ""}, {usb, "USB"}});
        QCOMPARE(drives::EnterFolder(usb + "/photos"), 0);
        QDir::setCurrent(work->path());
        kztest::UseFolderReader([&](const QString &path, drives::FolderContents &contents) {
            return readError && path.startsWith(usb) ? readError : drives::ReadFolderFromDisk(path, contents);
        });
        auto dialog = makeDialog();
        const QString before = dialog->Dir1->Path();
        int usbIndex = -1;
        for (int i = 0; i < dialog->Drive1->count(); ++i)
            if (dialog->Drive1->itemData(i).toString() == usb)
                usbIndex = i;
        QVERIFY(usbIndex >= 0);
        dialog->Drive1->setCurrentIndex(usbIndex);
        emit dialog->Drive1->activated(usbIndex);
        if (readError) {
            QCOMPARE(messages, QStringList{"critical: " + ErrorText(readError)});
            QCOMPARE(dialog->Drive1->Drive(), QStringLiteral("/"));
            QCOMPARE(dialog->Dir1->Path(), before);
            QCOMPARE(QDir::currentPath(), before);
            return;
        }
        // The new drive is entered at its last folder, which becomes the process's current folder.
        QCOMPARE(messages, QStringList());
        QCOMPARE(dialog->Drive1->Drive(), usb);
        QCOMPARE(dialog->Dir1->Path(), usb + "/photos");
        QCOMPARE(QDir::currentPath(), usb + "/photos");
        QCOMPARE(dialog->File1->List(0), QStringLiteral("p.jpg"));
    }

    void directoryChange() {
        QDir().mkpath(work->filePath("sub"));
        writeFile(work->filePath("sub/inner.txt"));
        auto dialog = makeDialog();
        QCOMPARE(dialog->Dir1->SetPath(work->filePath("sub")), 0);
        QCOMPARE(QDir::currentPath(), work->filePath("sub"));
        QCOMPARE(dialog->File1->List(0), QStringLiteral("inner.txt"));
        selectFile(dialog->File1, "inner.txt");
        dialog->cmdAddClick();
        QCOMPARE(listedFiles(*dialog), QStringList{work->filePath("sub/inner.txt")});
    }

    // --- The run -----------------------------------------------------------------------------------

    // One file, one engine answer: its status lines.
    void statusLines_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QStringList>("lines"); // after "Adding <file> to archive..."
        QTest::newRow("success, nothing printed") << 0 << QByteArray() << QStringList{"OK"};
        QTest::newRow("error, nothing printed") << 18 << QByteArray() << QStringList{"Error! (Code: 18)"};
        QTest::newRow("error with its message")
            << 18 << QByteArray("zip error: could not open file to add (x): No such file\n")
            << QStringList{"Error! (Code: 18)", "  zip error: could not open file to add (x): No such file"};
        QTest::newRow("success with a progress line: no OK")
            << 0 << QByteArray("  adding: a.txt (deflated 50%)\n")
            << QStringList{"", "    adding: a.txt (deflated 50%)"};
        QTest::newRow("negative code without a blank")
            << -3 << QByteArray() << QStringList{"Error! (Code:-3)"};
        QTest::newRow("two lines less the last character")
            << 15 << QByteArray("first\nsecond\n") << QStringList{"Error! (Code: 15)", "  first\nsecond"};
        QTest::newRow("no line break: the last character goes")
            << 0 << QByteArray("done!") << QStringList{"", "  done"};
        QTest::newRow("zero byte ends the text")
            << 0 << QByteArray("cut\0rest\n", 9) << QStringList{"", "  cu"};
    }
    void statusLines() {
        QFETCH(int, result);
        QFETCH(QByteArray, printed);
        QFETCH(QStringList, lines);
        auto dialog = makeDialog();
        const QString file = work->filePath("a.txt");
        dialog->lstFiles->addItem(file);
        steps = {{result, printed, {}}};
        sink.numbers.clear();
        dialog->OKClick();
        // "02" ends a run in which a file failed, "14" one in which all went in.
        QCOMPARE(sink.numbers.value(sink.numbers.size() - 1),
                 result == 0 ? QStringLiteral("14") : QStringLiteral("02"));
        QStringList expected = {"Adding " + file + " to archive..." + lines.first()};
        expected += lines.mid(1);
        // The last line counts the files that failed.
        expected << (result == 0 ? QStringLiteral("Done.") : QStringLiteral("Done. 1 of 1 files failed."));
        QCOMPARE(linesOf(*dialog), expected);
        QCOMPARE(dialog->lstStatus->ListIndex(), dialog->lstStatus->ListCount() - 1);
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("100% complete."));
    }

    // The engine's messages of one file never reach the next file's lines.
    void bufferEmptiedPerFile() {
        auto dialog = makeDialog();
        const QStringList files = collectThree(*dialog);
        steps = {{18, "zip error: first\n", {}}, {0, {}, {}}, {0, "note\n", {}}};
        dialog->OKClick();
        QCOMPARE(
            linesOf(*dialog),
            (QStringList{"Adding " + files[0] + " to archive...Error! (Code: 18)", "  zip error: first",
                         "Adding " + files[1] + " to archive...OK", "Adding " + files[2] + " to archive...",
                         "  note", "Done. 1 of 3 files failed."}));
    }

    void completeText_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 of 3") << 1 << 3 << "33% complete.";
        QTest::newRow("2 of 3") << 2 << 3 << "66% complete.";
        QTest::newRow("3 of 3") << 3 << 3 << "100% complete.";
        QTest::newRow("1 of 1") << 1 << 1 << "100% complete.";
        QTest::newRow("1 of 7") << 1 << 7 << "14% complete.";
        QTest::newRow("1 of 1000") << 1 << 1000 << "0% complete.";
        // The division comes first, and 29 / 100 * 100 lies just below 29.
        QTest::newRow("29 of 100, division first") << 29 << 100 << "28% complete.";
    }
    void completeText() {
        QFETCH(int, done);
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(CompleteText(done, count), text);
    }

    // What each engine call receives, and the label as each file starts.
    void parameters_data() {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("root");
        QTest::newRow("bare names") << false << "/";
        QTest::newRow("bare names, another root typed before") << false << "/srv/";
        QTest::newRow("relative to a root") << true << "/tmp/";
    }
    void parameters() {
        QFETCH(bool, relative);
        QFETCH(QString, root);
        auto dialog = makeDialog();
        const QStringList files = collectThree(*dialog);
        dialog->chkRP->setChecked(true);
        dialog->txtRP->setText(root);
        dialog->chkRP->setChecked(relative);
        dialog->OKClick();
        QCOMPARE(calls.size(), 3);
        const QStringList labels = {"0% complete", "33% complete.", "66% complete."};
        for (int i = 0; i < 3; ++i) {
            const EngineCall &c = calls[i];
            QCOMPARE(c.argumentCount, 1);
            QCOMPARE(c.archive, archivePath());
            QCOMPARE(c.name0, files[i]);
            QVERIFY(c.name1Unset);
            QCOMPARE(c.junkDirs, int16_t(relative ? 0 : 1));
            QCOMPARE(c.recurse, int16_t(0));
            QCOMPARE(c.update, int16_t(0));
            QCOMPARE(c.freshen, int16_t(0));
            QCOMPARE(c.rootDir, root);
            QCOMPARE(c.labelText, labels[i]);
        }
    }

    // A collected folder is added with everything below it: its call asks the engine to recurse; the
    // files around it are added as before.
    void folderCallRecurses_data() {
        QTest::addColumn<bool>("relative");
        QTest::newRow("under its own name") << false;
        QTest::newRow("relative to the root") << true;
    }
    void folderCallRecurses() {
        QFETCH(bool, relative);
        auto dialog = makeDialog();
        const QString file = work->filePath("a.txt"), folder = work->filePath("tree") + "/";
        writeFile(file);
        QDir().mkpath(folder);
        dialog->lstFiles->addItem(file);
        dialog->lstFiles->addItem(folder);
        dialog->chkRP->setChecked(relative);
        steps = {{}, {0, "  adding: tree/ (stored 0%)\n  adding: tree/x.txt (stored 0%)\n", {}}};
        dialog->OKClick();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].recurse, int16_t(0));
        QCOMPARE(calls[1].recurse, int16_t(1));
        QCOMPARE(calls[1].name0, folder);
        QCOMPARE(calls[1].junkDirs, int16_t(relative ? 0 : 1));
        // One status line for each entry the engine reports.
        QCOMPARE(
            linesOf(*dialog),
            (QStringList{"Adding " + file + " to archive...OK", "Adding " + folder + " to archive...",
                         "    adding: tree/ (stored 0%)", "    adding: tree/x.txt (stored 0%)", "Done."}));
        QVERIFY(dialog->ArchiveChanged());
    }

    // The label during a large file: its own name and how much of it has been read.
    void fileProgressText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qulonglong>("bytesRead");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("a file") << "big300.bin" << 45ull << 100ull << "big300.bin: 45%";
        QTest::newRow("whole part only") << "big300.bin" << 314572799ull << 314572800ull << "big300.bin: 99%";
        QTest::newRow("below a folder: the file's own name")
            << "tree/sub/y.txt" << 0ull << 7ull << "y.txt: 0%";
        QTest::newRow("all read") << "f" << 7ull << 7ull << "f: 100%";
        QTest::newRow("no size") << "f" << 0ull << 0ull << "f: 0%";
    }
    void fileProgressText() {
        QFETCH(QString, name);
        QFETCH(qulonglong, bytesRead);
        QFETCH(qulonglong, size);
        QFETCH(QString, text);
        QCOMPARE(FileProgressText(name, bytesRead, size), text);
    }

    // The engine's heartbeats during a large file show its progress in the label; Cancel makes the next
    // heartbeat's answer stop the engine, whose stop is no error, and the run ends there.
    void cancelStopsTheFileAtOnce() {
        auto dialog = shownDialog();
        const QStringList files = collectThree(*dialog);
        QStringList labels;
        QList<bool> answers;
        auto heartbeat = [&](uint64_t bytesRead) {
            answers << ZipHeartbeat(QStringLiteral("b.txt"), bytesRead, 200);
            labels << dialog->lblComplete->text();
        };
        steps = {{0, {}, {}}, {9, "  stopped: b.txt (the archive is as it was)\n", [&] {
                                   heartbeat(90);
                                   postClick(dialog->Cancel);
                                   heartbeat(120);
                               }}};
        dialog->OKClick();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(answers, (QList<bool>{false, true}));
        QCOMPARE(labels.first(), QStringLiteral("b.txt: 45%"));
        QCOMPARE(dialog->State(), frmZip::Stage::Interrupted);
        QCOMPARE(
            linesOf(*dialog),
            (QStringList{"Adding " + files[0] + " to archive...OK", "Adding " + files[1] + " to archive...",
                         "    stopped: b.txt (the archive is as it was)", "Canceled."}));
        // Only the first file was added.
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("33% complete."));
        QVERIFY(dialog->ArchiveChanged());
        // Outside a run nobody listens.
        QVERIFY(!ZipHeartbeat(QStringLiteral("b.txt"), 1, 2));
    }

    // The files of a run are made durable together: the run begins before the first file and ends
    // before "Done." or "Canceled." (what went in before a Cancel stays); an end that fails shows the
    // engine's reason in place of "Done.".
    void runBracket_data() {
        QTest::addColumn<bool>("cancelInSecond");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("tail"); // the lines after those shown when the run ended
        const QStringList failed{"Error! (Code: 15)", "  " + QString::fromLatin1(kFlushFailed).chopped(1)};
        QTest::newRow("every file") << false << 0 << QStringList{"Done."};
        QTest::newRow("canceled") << true << 0 << QStringList{"Canceled."};
        QTest::newRow("end fails") << false << 15 << failed;
        QTest::newRow("canceled, end fails") << true << 15 << (failed + QStringList{"Canceled."});
    }
    void runBracket() {
        QFETCH(bool, cancelInSecond);
        QFETCH(int, result);
        QFETCH(QStringList, tail);
        auto dialog = shownDialog();
        collectThree(*dialog);
        if (cancelInSecond)
            steps = {{0, {}, {}}, {9, "  stopped: b.txt (the archive is as it was)\n", [&] {
                                       postClick(dialog->Cancel);
                                       engineYields();
                                   }}};
        endResult = result;
        if (result != 0)
            endPrint = kFlushFailed;
        sink.numbers.clear();
        dialog->OKClick();

        QStringList expectedEvents{"begin archive.zip", "add a.txt", "add b.txt"};
        if (!cancelInSecond)
            expectedEvents << "add c.txt";
        expectedEvents << "end";
        QCOMPARE(events, expectedEvents);
        QCOMPARE(linesOf(*dialog), linesAtEnd + tail);
        QCOMPARE(dialog->State(), cancelInSecond ? frmZip::Stage::Interrupted : frmZip::Stage::Finished);
        if (!cancelInSecond)
            QCOMPARE(sink.numbers.value(sink.numbers.size() - 1),
                     result == 0 ? QStringLiteral("14") : QStringLiteral("02"));
    }

    // Long names are shortened so that the percentage stays in the label.
    void longNameKeepsThePercentage() {
        auto dialog = shownDialog();
        dialog->lstFiles->addItem(work->filePath("a.txt"));
        writeFile(work->filePath("a.txt"));
        const QString name = QString(80, u'n') + QStringLiteral(".bin");
        QString shown;
        steps = {{0, {}, [&] {
                      ZipHeartbeat(name, 1, 2);
                      shown = dialog->lblComplete->text();
                  }}};
        dialog->OKClick();
        QVERIFY2(shown.endsWith(QStringLiteral(": 50%")), qPrintable(shown));
        QVERIFY(dialog->lblComplete->fontMetrics().horizontalAdvance(shown) <= dialog->lblComplete->width());
    }

    // A run that added nothing leaves the archive as listed.
    void archiveChangedOnlyBySuccess() {
        auto dialog = makeDialog();
        collectThree(*dialog);
        steps = {{18, {}, {}}, {12, {}, {}}, {9, {}, {}}};
        dialog->OKClick();
        QVERIFY(!dialog->ArchiveChanged());
    }

    // --- States ------------------------------------------------------------------------------------

    void choosingCancel() {
        auto dialog = shownDialog();
        dialog->lstFiles->addItem(QStringLiteral("/x"));
        dialog->SlideOK(true);
        sink.numbers.clear();
        QTest::mouseClick(dialog->Cancel, Qt::LeftButton);
        QVERIFY(dialog->IsClosing());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(dialog->Cancel->tag, QStringLiteral("0"));
        QCOMPARE(dialog->OK->Top(), 5145.0);
        QCOMPARE(dialog->Cancel->Left(), 5805.0);
        QCOMPARE(sink.numbers, (QStringList{"10", "04"}));
        QVERIFY(calls.isEmpty());
    }

    void escapeIsCancel() {
        auto dialog = shownDialog();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->IsClosing());
        QCOMPARE(dialog->Cancel->tag, QStringLiteral("0"));
    }

    void addingThenFinished() {
        auto dialog = shownDialog();
        collectThree(*dialog);
        dialog->SlideOK(true);
        frmZip::Stage during = frmZip::Stage::Choosing;
        steps = {{0, {}, [&] {
                      during = dialog->State();
                      QVERIFY(dialog->frStatus->isVisible());
                      QVERIFY(!dialog->Frame3->isVisible());
                      QVERIFY(!dialog->Frame1->isVisible());
                      QCOMPARE(dialog->OK->Top(), 5145.0);
                      QCOMPARE(dialog->Cancel->Left(), 3805.0);
                      QCOMPARE(dialog->StopFlag, int16_t(0));
                  }}};
        sink.numbers.clear();
        QTest::mouseClick(dialog->OK, Qt::LeftButton);
        QCOMPARE(during, frmZip::Stage::Adding);
        QCOMPARE(dialog->State(), frmZip::Stage::Finished);
        QCOMPARE(dialog->StopFlag, int16_t(-1));
        QCOMPARE(dialog->Cancel->Left(), 5805.0);
        QCOMPARE(dialog->OK->Top(), 4345.0);
        QCOMPARE(linesOf(*dialog).last(), QStringLiteral("Done."));
        QCOMPARE(sink.numbers, (QStringList{"10", "13", "14"}));

        // OK closes the finished dialog; the list is listed again (the Cancel tag stays empty).
        sink.numbers.clear();
        QTest::mouseClick(dialog->OK, Qt::LeftButton);
        QVERIFY(dialog->IsClosing());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->Cancel->tag, QString());
        QCOMPARE(dialog->OK->Top(), 5145.0);
        QCOMPARE(sink.numbers, QStringList{"10"});
        QCOMPARE(calls.size(), 3);
    }

    // Once the run is done only OK is offered: Escape and the window's close are OK (the archive is
    // listed again), not Cancel.
    void finishedEscapeAndCloseAreOK_data() {
        QTest::addColumn<bool>("escape"); // else the window manager's close (Alt+F4 or its close box)
        QTest::newRow("Escape") << true;
        QTest::newRow("window close") << false;
    }
    void finishedEscapeAndCloseAreOK() {
        QFETCH(bool, escape);
        auto dialog = shownDialog();
        collectThree(*dialog);
        dialog->SlideOK(true);
        dialog->OKClick();
        QCOMPARE(dialog->State(), frmZip::Stage::Finished);
        if (escape)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            dialog->close();
        QVERIFY(dialog->IsClosing());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->Cancel->tag, QString());
        QCOMPARE(calls.size(), 3);
    }

    // Enter while choosing: in the file list it collects the highlighted files as a double click does;
    // on a push button with the keys it is that button's; elsewhere it is OK once OK is in view and
    // nothing before (never the first push button, "Add file(s)").
    void enterWhileChoosing_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<QStringList>("collected");
        QTest::addColumn<bool>("runs");
        QTest::newRow("file list") << "File1" << false << QStringList{"a.txt", "b.txt"} << false;
        QTest::newRow("file list, OK shown") << "File1" << true << QStringList{"a.txt", "b.txt"} << false;
        QTest::newRow("Remove file(s) button") << "cmdRemove" << false << QStringList() << false;
        QTest::newRow("root folder box, OK hidden") << "txtRP" << false << QStringList() << false;
        QTest::newRow("root folder box, OK shown") << "txtRP" << true << QStringList() << true;
        QTest::newRow("collected files, OK shown") << "lstFiles" << true << QStringList() << true;
    }
    void enterWhileChoosing() {
        QFETCH(QString, target);
        QFETCH(bool, okShown);
        QFETCH(QStringList, collected);
        QFETCH(bool, runs);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(work->filePath(QLatin1String(name)));
        auto dialog = shownDialog();
        dialog->File1->Refresh();
        dialog->File1->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (int row : {0, 1})
            dialog->File1->selectionModel()->select(dialog->File1->model()->index(row, 0),
                                                    QItemSelectionModel::Select);
        QStringList expected;
        for (const QString &name : collected)
            expected << work->filePath(name);
        if (okShown) {
            dialog->lstFiles->addItem(work->filePath("c.txt"));
            dialog->SlideOK(true);
            expected.prepend(work->filePath("c.txt"));
        }
        QWidget *control = dialog->findChild<QWidget *>(target);
        control->setEnabled(true);
        QTest::keyClick(control, Qt::Key_Return);
        QCOMPARE(dialog->State() != frmZip::Stage::Choosing, runs);
        if (!runs)
            QCOMPARE(listedFiles(*dialog), expected);
        dialog->CloseDialog();
    }

    // Cancel during the second of three files: that file is finished, the third is never started.
    void stoppingThenInterrupted() {
        auto dialog = shownDialog();
        const QStringList files = collectThree(*dialog);
        frmZip::Stage afterClick = frmZip::Stage::Choosing;
        steps = {{0, {}, {}}, {0, "  adding: b.txt (deflated 10%)\n", [&] {
                                   postClick(dialog->Cancel);
                                   engineYields();
                                   afterClick = dialog->State();
                               }}};
        sink.numbers.clear();
        dialog->OKClick();
        QCOMPARE(afterClick, frmZip::Stage::Stopping);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(dialog->State(), frmZip::Stage::Interrupted);
        QCOMPARE(linesOf(*dialog), (QStringList{"Adding " + files[0] + " to archive...OK",
                                                "Adding " + files[1] + " to archive...",
                                                "    adding: b.txt (deflated 10%)", "Canceled."}));
        QCOMPARE(dialog->lblComplete->text(), QStringLiteral("66% complete."));
        QVERIFY(!dialog->IsClosing());
        QCOMPARE(dialog->OK->Top(), 5145.0);
        QCOMPARE(dialog->Cancel->Left(), 3805.0);
        QCOMPARE(sink.numbers, (QStringList{"10", "13", "10", "04"}));

        // Interrupted: Cancel closes, and the main window does not list again.
        QTest::mouseClick(dialog->Cancel, Qt::LeftButton);
        QVERIFY(dialog->IsClosing());
        QCOMPARE(dialog->Cancel->tag, QStringLiteral("0"));
    }

    // A second Cancel while the run stops closes the dialog at once, inside the engine call; the run
    // then ends without touching the dialog and starts no further file.
    void secondCancelWhileStopping_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("closed") << false;
        QTest::newRow("closed and destroyed") << true;
    }
    void secondCancelWhileStopping() {
        QFETCH(bool, destroyed);
        auto owned = shownDialog();
        QPointer<frmZip> dialog = owned.get();
        const QStringList files = collectThree(*dialog);
        steps = {{0, "  adding: a.txt\n", [&] {
                      postClick(dialog->Cancel);
                      engineYields();
                      QCOMPARE(dialog->State(), frmZip::Stage::Stopping);
                      postClick(dialog->Cancel);
                      engineYields();
                      QVERIFY(dialog->IsClosing());
                      if (destroyed)
                          owned.reset();
                  }}};
        dialog->OKClick();
        QCOMPARE(calls.size(), 1);
        if (destroyed) {
            QVERIFY(dialog.isNull());
            return;
        }
        QCOMPARE(dialog->Cancel->tag, QStringLiteral("0"));
        QCOMPARE(dialog->Cancel->Left(), 5805.0);
        QCOMPARE(linesOf(*dialog), QStringList{"Adding " + files[0] + " to archive..."});
        QVERIFY(!dialog->isVisible());
    }

    // Lines come faster than anyone reads them, so the list is drawn at a pace; a file that takes long
    // still has its line drawn while the engine works, at the engine's yields.
    void longFileDrawnWhileAdding() {
        auto dialog = shownDialog();
        const QStringList files = collectThree(*dialog);
        PaintCounter counter;
        dialog->lstStatus->viewport()->installEventFilter(&counter);
        int paintsBefore = -1, paintsWhileWorking = -1;
        QString lastLineWhileWorking;
        steps = {{0, {}, {}}, {0, {}, [&] {
                                   paintsBefore = counter.paints;
                                   QElapsedTimer working;
                                   working.start();
                                   while (working.elapsed() < 300) {
                                       engineYields();
                                       QTest::qSleep(5);
                                   }
                                   paintsWhileWorking = counter.paints - paintsBefore;
                                   lastLineWhileWorking = dialog->lstStatus->Lines().last();
                               }}};
        dialog->OKClick();
        QVERIFY(paintsWhileWorking >= 1);
        QCOMPARE(lastLineWhileWorking, "Adding " + files[1] + " to archive...");
        QCOMPARE(linesOf(*dialog).last(), QStringLiteral("Done."));
        QVERIFY(dialog->lstStatus->updatesEnabled());
        QVERIFY(dialog->lblComplete->updatesEnabled());
    }

    // Right after a small file the list waits for its pace, but a large file's line is drawn before the
    // engine starts on it.
    void largeFileDrawnAtOnce_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("drawnAtOnce");
        QTest::newRow("small") << 100 << false;
        QTest::newRow("large") << (1 << 20) << true;
    }
    void largeFileDrawnAtOnce() {
        QFETCH(int, size);
        QFETCH(bool, drawnAtOnce);
        auto dialog = shownDialog();
        const QString first = work->filePath("first.txt"), second = work->filePath("second.bin");
        writeFile(first);
        writeFile(second, QByteArray(size, 'x'));
        dialog->lstFiles->addItem(first);
        dialog->lstFiles->addItem(second);
        PaintCounter counter;
        dialog->lstStatus->viewport()->installEventFilter(&counter);
        int atFirst = -1, atSecond = -1;
        QElapsedTimer between;
        steps = {{0,
                  {},
                  [&] {
                      atFirst = counter.paints;
                      between.start();
                  }},
                 {0, {}, [&] { atSecond = counter.paints; }}};
        dialog->OKClick();
        QVERIFY(atFirst >= 1);
        if (!drawnAtOnce && between.elapsed() >= 30)
            QSKIP("the machine paused for longer than the list's pace between the two files");
        QCOMPARE(atSecond > atFirst, drawnAtOnce);
    }

    // A run longer than the list: whenever the list is drawn again during the run, and once the run is
    // done, its newest line lies within the list's visible rows.
    void newestLineInView() {
        auto dialog = shownDialog();
        StatusList *status = dialog->lstStatus;
        for (int i = 0; i < 40; ++i)
            dialog->lstFiles->addItem(work->filePath(QStringLiteral("f%1.txt").arg(i)));
        auto newestInView = [status] {
            const int newest = status->ListCount() - 1;
            return status->TopIndex() <= newest && newest < status->TopIndex() + status->VisibleRows();
        };
        bool drawnAgain = false, inViewWhenDrawn = false;
        QString newestWhenDrawn;
        steps.resize(30);
        steps[29].during = [&] {
            // Drawing resumes at the first yield after the pace.
            drawnAgain = QTest::qWaitFor([&] { return status->updatesEnabled(); });
            inViewWhenDrawn = newestInView();
            newestWhenDrawn = status->Lines().last();
        };
        dialog->OKClick();
        QVERIFY(drawnAgain);
        QCOMPARE(newestWhenDrawn, "Adding " + work->filePath(QStringLiteral("f29.txt")) + " to archive...");
        QVERIFY(inViewWhenDrawn);
        QCOMPARE(linesOf(*dialog).last(), QStringLiteral("Done."));
        QVERIFY(newestInView());
        // The scroll bar follows the lines within a few hundredths of a second.
        QTRY_COMPARE(status->verticalScrollBar()->value(), status->verticalScrollBar()->maximum());
    }

    // Between two drawings the list takes in lines without laying them out, yet a click on a line in
    // that time selects the line under the pointer.
    void clickDuringRunSelectsLine() {
        auto dialog = shownDialog();
        StatusList *status = dialog->lstStatus;
        for (int i = 0; i < 40; ++i)
            dialog->lstFiles->addItem(work->filePath(QStringLiteral("f%1.txt").arg(i)));
        const QPoint topRow(10, 3);
        int clicked = -2, underPointer = -3, newest = -4;
        steps.resize(30);
        steps[29].during = [&] {
            QVERIFY(!status->updatesEnabled());
            underPointer = status->TopIndex();
            QTest::mouseClick(status->viewport(), Qt::LeftButton, Qt::NoModifier, topRow);
            clicked = status->ListIndex();
            newest = status->ListCount() - 1;
        };
        dialog->OKClick();
        QVERIFY(underPointer >= 0);
        QVERIFY(underPointer < newest);
        QCOMPARE(clicked, underPointer);
        // The next line is current again.
        QCOMPARE(status->ListIndex(), status->ListCount() - 1);
    }

    // While OK slides out at the start of a run, a click on it neither closes the dialog nor starts a
    // second run.
    void okDuringRunIgnored() {
        auto dialog = shownDialog();
        collectThree(*dialog);
        dialog->SlideOK(true);
        QTimer::singleShot(0, dialog.get(), [&] { dialog->OKClick(); });
        dialog->OKClick();
        QCOMPARE(calls.size(), 3);
        QVERIFY(!dialog->IsClosing());
        QCOMPARE(dialog->State(), frmZip::Stage::Finished);
    }

    // With the real engine, a large file keeps the dialog alive while it is compressed: timers run, the
    // status frame is drawn, the label shows the file's progress, and a click on Cancel stops the file
    // at once: the archive stays as it was before it, and the run ends.
    void largeFileKeepsDialogAlive() {
        useRealEngine();
        auto dialog = shownDialog();
        const QString big = work->filePath("big.bin"), after = work->filePath("after.txt");
        // Noise, and long enough to outlast a few heartbeats when deflated on every core: 8 MiB of it
        // over and over, too far apart for deflate to find the repeats.
        QByteArray noise(8 << 20, '\0');
        for (char &c : noise)
            c = char(std::rand());
        writeFile(big, noise.repeated(24));
        writeFile(after);
        dialog->lstFiles->addItem(big);
        dialog->lstFiles->addItem(after);
        PaintCounter counter;
        dialog->frStatus->installEventFilter(&counter);
        const QString bigLine = "Adding " + big + " to archive...";
        int ticksInBig = 0, paintsInBig = -1;
        QString labelInBig;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (dialog->lstStatus->List(dialog->lstStatus->ListCount() - 1) != bigLine)
                return;
            if (++ticksInBig == 1) {
                paintsInBig = counter.paints;
                dialog->frStatus->update();
            } else if (labelInBig.isEmpty() && dialog->lblComplete->text().startsWith("big.bin: ")) {
                labelInBig = dialog->lblComplete->text();
                postClick(dialog->Cancel);
            }
        });
        tick.start();
        dialog->OKClick();
        tick.stop();
        QVERIFY(ticksInBig >= 2);
        QVERIFY(counter.paints > paintsInBig);
        QVERIFY2(QRegularExpression("^big\\.bin: \\d+%$").match(labelInBig).hasMatch(),
                 qPrintable(labelInBig));
        QCOMPARE(linesOf(*dialog),
                 (QStringList{bigLine, "    stopped: big.bin (the archive is as it was)", "Canceled."}));
        QVERIFY(!QFileInfo::exists(archivePath()));
        QVERIFY(!dialog->ArchiveChanged());
    }

    // With the real engine, "Add folder" stores the folder under its own name with all below it.
    void folderWithTheRealEngine() {
        useRealEngine();
        QDir().mkpath(work->filePath("tree/sub/empty"));
        writeFile(work->filePath("tree/sub/y.txt"));
        writeFile(work->filePath("loose.txt"));
        auto dialog = makeDialog();
        dialog->lstFiles->addItem(work->filePath("tree") + "/");
        dialog->lstFiles->addItem(work->filePath("loose.txt"));
        dialog->OKClick();
        QCOMPARE(linesOf(*dialog).last(), QStringLiteral("Done."));
        QCOMPARE(archiveNames(archivePath()),
                 (QStringList{"tree/", "tree/sub/", "tree/sub/empty/", "tree/sub/y.txt", "loose.txt"}));
        QVERIFY(linesOf(*dialog).contains("    adding: tree/sub/y.txt (stored 0%)"));
    }

    // --- Bad input, with the real engine -----------------------------------------------------------

    void badInput_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        for (const char *kind :
             {"vanished", "folder", "named pipe", "device", "dangling link", "unreadable", "volume gone"})
            QTest::newRow(kind) << QString::fromLatin1(kind) << 18;
        // The engine passes over the archive itself and has nothing else to add.
        QTest::newRow("the archive itself") << "the archive itself" << 12;
    }
    void badInput() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        if (kind == "unreadable" && geteuid() == 0)
            QSKIP("root reads every file");
        useRealEngine();
        const QString good1 = work->filePath("good1.txt"), good2 = work->filePath("good2.txt");
        writeFile(good1);
        writeFile(good2);
        QString bad = work->filePath("bad");
        std::function<void()> beforeRun;
        if (kind == "vanished") {
            writeFile(bad);
            beforeRun = [=] { QFile::remove(bad); };
        } else if (kind == "folder") {
            QDir().mkpath(bad);
        } else if (kind == "named pipe") {
            QCOMPARE(mkfifo(qPrintable(bad), 0600), 0);
        } else if (kind == "device") {
            bad = QStringLiteral("/dev/null");
        } else if (kind == "dangling link") {
            QVERIFY(QFile::link(work->filePath("nowhere"), bad));
        } else if (kind == "unreadable") {
            writeFile(bad);
            QFile::setPermissions(bad, QFileDevice::WriteOwner);
        } else if (kind == "volume gone") {
            QDir().mkpath(work->filePath("stick"));
            bad = work->filePath("stick/photo.jpg");
            writeFile(bad);
            beforeRun = [=, this] { QDir(work->filePath("stick")).removeRecursively(); };
        } else if (kind == "the archive itself") {
            bad = archivePath();
        }
        auto dialog = makeDialog();
        for (const QString &f : {good1, bad, good2})
            dialog->lstFiles->addItem(f);
        if (beforeRun)
            beforeRun();
        dialog->OKClick();

        const QStringList lines = linesOf(*dialog);
        const int badLine =
            lines.indexOf("Adding " + bad + " to archive...Error! (Code: " + QString::number(code) + ")");
        QVERIFY2(badLine >= 0, qPrintable(lines.join('\n')));
        QVERIFY2(lines.value(badLine + 1).startsWith("  zip error: "), qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), QStringLiteral("Done. 1 of 3 files failed."));
        // Exactly the files without an error are in the archive.
        QCOMPARE(archiveNames(archivePath()), (QStringList{"good1.txt", "good2.txt"}));
    }

    // A disk that fills up while a file is added leaves the archive as it was before that file.
    void diskFullMidRun() {
        useRealEngine();
        const QString small1 = work->filePath("small1.txt"), big = work->filePath("big.bin"),
                      small2 = work->filePath("small2.txt");
        writeFile(small1);
        writeFile(small2);
        QByteArray noise(2 << 20, '\0');
        for (char &c : noise)
            c = char(std::rand());
        writeFile(big, noise);
        // Writing past the limit fails with "file too large", as a full disk fails with "no space".
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &before);
        struct rlimit limited = old;
        limited.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_FSIZE, &limited);

        auto dialog = makeDialog();
        for (const QString &f : {small1, big, small2})
            dialog->lstFiles->addItem(f);
        steps.clear();
        dialog->OKClick();
        setrlimit(RLIMIT_FSIZE, &old);
        sigaction(SIGXFSZ, &before, nullptr);

        const QStringList lines = linesOf(*dialog);
        QVERIFY2(lines.contains("Adding " + big + " to archive...Error! (Code: 15)"),
                 qPrintable(lines.join('\n')));
        QCOMPARE(archiveNames(archivePath()), (QStringList{"small1.txt", "small2.txt"}));
        // Nothing is left beside the archive.
        QCOMPARE(QDir(work->path()).entryList({"archive.zip*", ".archive.zip*"}, QDir::Files | QDir::Hidden),
                 QStringList{"archive.zip"});
    }
};

KZ_TEST_MAIN(TestAddDialog)
#include "tst_adddialog.moc"
