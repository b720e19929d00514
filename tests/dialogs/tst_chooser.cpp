// The file chooser on its own: its controls and placement, the filter and name box rules, the two
// modes, Enter and Escape, the slides with their stop positions, the sounds it plays through which
// switch, drive changes that fail, and keys typed while it slides.
#include "dialogs/FileLists.h"
#include "dialogs/frmDialog.h"
#include "platform/drives.h"
#include "skin/ProgramState.h"
#include "support/Twips.h"
#include "tests/common/EventLoop.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

using kztest::writeFile;

// What a "10" request plays is "10" or "11" by chance; the tests count both as "10".
QStringList played(const kztest::RecordingSink &sink) {
    QStringList numbers = sink.numbers;
    numbers.replaceInStrings(QStringLiteral("11"), QStringLiteral("10"));
    return numbers;
}

// Every step of both pictures in order, as "OK 1040" or "Cancel 3480" (the moving coordinate).
class SlideRecorder : public QObject {
public:
    SlideRecorder(DialogImage *ok, DialogImage *cancel) : ok(ok), cancel(cancel) {
        ok->installEventFilter(this);
        cancel->installEventFilter(this);
        lastOk = ok->Left();
        lastCancel = cancel->Top();
    }
    QStringList steps;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Move)
            return false;
        if (watched == ok && ok->Left() != lastOk)
            steps << QStringLiteral("OK %1").arg(lastOk = ok->Left());
        if (watched == cancel && cancel->Top() != lastCancel)
            steps << QStringLiteral("Cancel %1").arg(lastCancel = cancel->Top());
        return false;
    }

private:
    DialogImage *ok, *cancel;
    double lastOk, lastCancel;
};

QStringList stepsFrom(const char *image, double from, double to, double step) {
    QStringList steps;
    for (double at = from + step; step > 0 ? at <= to : at >= to; at += step)
        steps << QStringLiteral("%1 %2").arg(QLatin1String(image)).arg(at);
    return steps;
}

// A folder reader that fails for paths below one folder with the errors of a script, one per read,
// and reads the disk once the script is used up.
struct FailingVolume {
    QMap<QString, QList<int>> errors; // folder -> the errors its next reads give
    void install() {
        kztest::UseFolderReader([this](const QString &path, drives::FolderContents &contents) {
            for (auto it = errors.begin(); it != errors.end(); ++it)
                if ((path == it.key() || path.startsWith(it.key() + u'/')) && !it.value().isEmpty())
                    return it.value().takeFirst();
            return drives::ReadFolderFromDisk(path, contents);
        });
    }
};

// Runs the action on every move of the watched widget.
class MoveProbe : public QObject {
public:
    MoveProbe(QWidget *watched, std::function<void()> action) : action(std::move(action)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Move)
            action();
        return false;
    }

private:
    std::function<void()> action;
};

} // namespace

class TestChooser : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> programDir;
    kztest::RecordingSink sink;
    QList<MessageRequest> boxes;
    QList<QMessageBox::StandardButton> answers; // the boxes' answers in turn; OK once they run out
    QString startFolder;
    QTemporaryDir work;

    // The main window's title label and list, as far as the chooser looks at them.
    std::unique_ptr<QWidget> host;
    QLabel *title = nullptr;
    QWidget *list = nullptr;

    std::unique_ptr<frmDialog> chooser;

    void makeHost(QSize screen, QRect titleRect, QRect listRect) {
        chooser.reset();
        host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        host->setGeometry(QRect(QPoint(0, 0), screen));
        title = new QLabel(host.get());
        title->setGeometry(titleRect);
        list = new QWidget(host.get());
        list->setGeometry(listRect);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    // A fresh chooser in the mode with the two archive filters, the first selected.
    void load(const QString &mode = QString()) {
        chooser.reset();
        chooser = std::make_unique<frmDialog>(host.get(), title, list);
        chooser->tag = mode;
        chooser->Combo1->addItem(QStringLiteral("ZIP-Files (*.zip)"));
        chooser->Combo1->addItem(QStringLiteral("All files(*.*)"));
        chooser->Combo1->setCurrentIndex(0);
    }

    // Shows the chooser and waits until both pictures have slid in.
    bool showChooser() {
        chooser->show();
        return QTest::qWaitFor([&] { return chooser->OK->Left() == 1040 && chooser->Cancel->Top() == 3480; });
    }

    void setLanguage(const QString &language) {
        WriteSetting(QStringLiteral("Main"), QStringLiteral("Language"), language, QStringLiteral("QJ.INI"));
    }

    QStringList boxTexts() const {
        QStringList texts;
        for (const MessageRequest &b : boxes)
            texts << b.title + QStringLiteral(": ") + b.text;
        return texts;
    }

private slots:
    void initTestCase() {
        // With no "Language" stored the texts follow the locale: German ones here.
        qunsetenv("LC_ALL");
        qputenv("LC_MESSAGES", "de_DE.UTF-8");
        startFolder = QDir::currentPath();
        programDir = std::make_unique<QTemporaryDir>();
        SetProgramFolder(programDir->path());
        for (const char *n : {"02", "04", "10", "11", "15"})
            writeFile(programDir->filePath(QStringLiteral("snd%1.wav").arg(QLatin1String(n))), {});
        SetSoundSink(&sink);
        InstallOptionsSoundSource();
        SetMessageBoxHook([this](const MessageRequest &request) {
            boxes << request;
            return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
        });
    }
    void cleanupTestCase() {
        chooser.reset();
        host.reset();
        SetMessageBoxHook({});
        SetSoundSink(nullptr);
        programDir.reset();
    }

    void init() {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ORVELsoft/registry")
            .removeRecursively();
        QDir::setCurrent(work.path());
        ProgramOptions().playSounds = true;
        SoundOn() = true;
        boxes.clear();
        answers.clear();
        makeHost({640, 480}, {143, 58, 375, 35}, {143, 100, 375, 337});
        sink.numbers.clear();
    }
    void cleanup() {
        chooser.reset();
        host.reset();
        drives::SetFolderSource(nullptr);
        drives::SetVolumeSource(nullptr);
        drives::ForgetLastFolders();
        QDir::setCurrent(startFolder);
        QDir(work.path()).removeRecursively();
        QDir().mkpath(work.path());
    }

    // Every control at its design place (twips on its parent) with the chooser's colours.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("FileDlg") << "FileDlg"
                                 << "frmDialog" << QRect(120, 120, 5655, 3375);
        QTest::newRow("Text1") << "Text1"
                               << "FileDlg" << QRect(240, 330, 2520, 285);
        QTest::newRow("File1") << "File1"
                               << "FileDlg" << QRect(240, 600, 2535, 2175);
        QTest::newRow("Dir1") << "Dir1"
                              << "FileDlg" << QRect(2895, 600, 2565, 2115);
        QTest::newRow("Combo1") << "Combo1"
                                << "FileDlg" << QRect(285, 2880, 2475, 315);
        QTest::newRow("Drive1") << "Drive1"
                                << "FileDlg" << QRect(2910, 2880, 2535, 315);
        QTest::newRow("Label3") << "Label3"
                                << "frmDialog" << QRect(2760, 4320, 735, 255);
        QTest::newRow("OK") << "OK"
                            << "frmDialog" << QRect(-1960, 3480, 1845, 495);
        QTest::newRow("Cancel") << "Cancel"
                                << "frmDialog" << QRect(3000, 2880, 1875, 510);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, twips);
        load();
        QCOMPARE(chooser->size(), QSize(TwipsToPixels(5925), TwipsToPixels(4335)));
        auto *control = chooser->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), QRect(TwipsToPixels(twips.x()), TwipsToPixels(twips.y()),
                                            TwipsToPixels(twips.width()), TwipsToPixels(twips.height())));
        if (parent == QLatin1String("FileDlg")) {
            QCOMPARE(control->palette().color(QPalette::Text), QColor(128, 128, 255));
            QCOMPARE(control->palette().color(QPalette::Base), QColor(Qt::black));
        }
    }

    // The frame lies over the hidden Cancel picture until it has slid down; Label3 never shows; the
    // chooser is a black borderless window outside the task bar.
    void frameHidesCancel() {
        load();
        const auto onCancel = [&] { return chooser->Cancel->geometry().center(); };
        QVERIFY(chooser->childAt(onCancel()) != chooser->Cancel);
        QVERIFY(showChooser());
        QCOMPARE(chooser->childAt(onCancel()), chooser->Cancel);
        QVERIFY(!chooser->Label3->isVisible());
        QVERIFY(chooser->windowFlags().testFlag(Qt::Tool));
        QVERIFY(chooser->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(chooser->palette().color(QPalette::Window), QColor(Qt::black));
    }

    // Centred over the list, and in the band from the title's top to the list's bottom; a list
    // narrower than the chooser gives a chooser reaching out on both sides.
    void placement_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("titleRect");
        QTest::addColumn<QRect>("listRect");
        QTest::addColumn<QPoint>("expected");
        // 395 x 289 pixels at 96 dpi.
        QTest::newRow("640x480") << QSize(640, 480) << QRect(143, 58, 375, 35) << QRect(143, 100, 375, 337)
                                 << QPoint(133, 103);
        QTest::newRow("1024x768") << QSize(1024, 768) << QRect(143, 58, 759, 35) << QRect(143, 100, 759, 612)
                                  << QPoint(325, 241);
        QTest::newRow("band lower than the chooser")
            << QSize(800, 300) << QRect(100, 40, 600, 30) << QRect(100, 80, 600, 150) << QPoint(203, -10);
    }
    void placement() {
        QFETCH(QSize, screen);
        QFETCH(QRect, titleRect);
        QFETCH(QRect, listRect);
        QFETCH(QPoint, expected);
        makeHost(screen, titleRect, listRect);
        load();
        QCOMPARE(chooser->pos(), expected);
        QCOMPARE(chooser->OK->tag, QStringLiteral("1"));
    }

    // The pattern between the parentheses goes to the file list and, in lower case and selected, to
    // the name box, whatever the box held.
    void filterRule_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("nameBox");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("ZIP files") << "ZIP-Files (*.zip)"
                                   << "*.zip" << QStringList{"a.zip", "B.ZIP", "c.Zip"};
        QTest::newRow("all files") << "All files(*.*)"
                                   << "*.*" << QStringList{"a.zip", "B.ZIP", "c.Zip", "notes", "notes.txt"};
        QTest::newRow("patterns in capitals")
            << "Text (*.TXT;*.ZIP)"
            << "*.txt;*.zip" << QStringList{"a.zip", "B.ZIP", "c.Zip", "notes.txt"};
        QTest::newRow("no parenthesis") << "notes.txtX"
                                        << "notes.txt" << QStringList{"notes.txt"};
    }
    void filterRule() {
        QFETCH(QString, entry);
        QFETCH(QString, nameBox);
        QFETCH(QStringList, listed);
        for (const char *name : {"a.zip", "B.ZIP", "c.Zip", "notes.txt", "notes"})
            writeFile(work.filePath(QLatin1String(name)), {});
        load();
        chooser->Text1->setText(QStringLiteral("typed before"));
        chooser->Combo1->addItem(entry);
        chooser->Combo1->setCurrentIndex(chooser->Combo1->count() - 1);
        QCOMPARE(chooser->Text1->text(), nameBox);
        QCOMPARE(chooser->Text1->selectedText(), nameBox);
        QStringList names;
        for (int i = 0; i < chooser->File1->ListCount(); ++i)
            names << chooser->File1->List(i);
        QCOMPARE(names, listed);
    }

    // Before the chooser is on screen a filter leaves the focus alone; afterwards it brings the focus
    // to the name box, which then selects all of its text.
    void filterFocus() {
        load();
        QVERIFY(showChooser());
        QVERIFY(QTest::qWaitForWindowActive(chooser.get()));
        chooser->Dir1->setFocus();
        QVERIFY(!chooser->Text1->hasFocus());
        chooser->Combo1->setCurrentIndex(1);
        QVERIFY(chooser->Text1->hasFocus());
        QCOMPARE(chooser->Text1->selectedText(), QStringLiteral("*.*"));
    }

    void focusSelectsAll_data() {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("Tab") << false;
        QTest::newRow("click") << true;
    }
    void focusSelectsAll() {
        QFETCH(bool, byMouse);
        load();
        QVERIFY(showChooser());
        QVERIFY(QTest::qWaitForWindowActive(chooser.get()));
        chooser->Dir1->setFocus();
        chooser->Text1->setText(QStringLiteral("archive.zip"));
        chooser->Text1->deselect();
        if (byMouse)
            QTest::mouseClick(chooser->Text1, Qt::LeftButton, {}, QPoint(5, 5));
        else
            chooser->Text1->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(chooser->Text1->selectedText(), QStringLiteral("archive.zip"));
    }

    // A click in the file list puts the name alone into the name box; a double click confirms it.
    void fileListClicks() {
        writeFile(work.filePath("a.zip"), {});
        writeFile(work.filePath("b.zip"), {});
        load();
        QVERIFY(showChooser());
        const QModelIndex second = chooser->File1->model()->index(1, 0);
        const QPoint at = chooser->File1->visualRect(second).center();
        QTest::mouseClick(chooser->File1->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(chooser->Text1->text(), QStringLiteral("b.zip"));
        QCOMPARE(chooser->Text1->selectedText(), QStringLiteral("b.zip"));
        QVERIFY(chooser->isVisible());
        QTest::mouseDClick(chooser->File1->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(!chooser->isVisible());
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        QCOMPARE(chooser->CancelMark(), QString());
        QCOMPARE(chooser->Text1->text(), work.filePath("b.zip"));
    }

    // A name highlighted with the keys goes into the name box as a click puts it there, so Enter
    // opens the highlighted archive, not the one clicked before.
    void fileListKeys() {
        for (const char *name : {"a.zip", "b.zip", "c.zip"})
            writeFile(work.filePath(QLatin1String(name)), {});
        load();
        QVERIFY(showChooser());
        const QPoint first = chooser->File1->visualRect(chooser->File1->model()->index(0, 0)).center();
        QTest::mouseClick(chooser->File1->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(chooser->Text1->text(), QStringLiteral("a.zip"));
        QTest::keyClick(chooser->File1, Qt::Key_Down);
        QCOMPARE(chooser->Text1->text(), QStringLiteral("b.zip"));
        QTest::keyClick(chooser->File1, Qt::Key_End);
        QCOMPARE(chooser->Text1->text(), QStringLiteral("c.zip"));
        QTest::keyClick(chooser->File1, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        QCOMPARE(chooser->Text1->text(), work.filePath("c.zip"));
    }

    // What OK does with the name box in each mode: the combined path handed back, or a message and
    // the chooser left open with the combined path in the box.
    void confirm_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed"); // "@" stands for the work folder, "~" for the home folder
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("nameBox");
        QTest::addColumn<QString>("box"); // title and text of the message, empty for none

        const QString notFoundDe = QStringLiteral("Fehler!: Datei nicht gefunden");
        QTest::newRow("existing, relative") << ""
                                            << ""
                                            << "a.zip" << true << "@/a.zip"
                                            << "";
        QTest::newRow("existing, absolute") << ""
                                            << ""
                                            << "@/sub/c.zip" << true << "@/sub/c.zip"
                                            << "";
        QTest::newRow("relative into a subfolder") << ""
                                                   << ""
                                                   << "sub/c.zip" << true << "@/sub/c.zip"
                                                   << "";
        QTest::newRow("home folder") << ""
                                     << ""
                                     << "~/h.zip" << true << "~/h.zip"
                                     << "";
        QTest::newRow("missing, must exist") << ""
                                             << ""
                                             << "x.zip" << false << "@/x.zip" << notFoundDe;
        QTest::newRow("missing, must exist, English") << ""
                                                      << "English"
                                                      << "x.zip" << false << "@/x.zip"
                                                      << "Error!: File not found";
        QTest::newRow("language other than exactly English") << ""
                                                             << "english"
                                                             << "x.zip" << false << "@/x.zip" << notFoundDe;
        QTest::newRow("missing, any name") << "Open"
                                           << ""
                                           << "x.zip" << true << "@/x.zip"
                                           << "";
        QTest::newRow("backslash is part of the name") << "Open"
                                                       << ""
                                                       << "\\x.zip" << true << "@/\\x.zip"
                                                       << "";
        QTest::newRow("letter case of a typed name counts") << ""
                                                            << ""
                                                            << "A.ZIP" << false << "@/A.ZIP" << notFoundDe;
        QTest::newRow("wildcards, one match") << ""
                                              << ""
                                              << "a*.zip" << true << "@/a*.zip"
                                              << "";
        QTest::newRow("wildcards match ignoring case") << ""
                                                       << ""
                                                       << "B*.zip" << true << "@/B*.zip"
                                                       << "";
        QTest::newRow("wildcards, several matches") << ""
                                                    << ""
                                                    << "*.zip" << false << "@/*.zip"
                                                    << "Fehler!: Mehr als eine Datei passt zu diesem Namen.";
        QTest::newRow("wildcards, no match") << ""
                                             << ""
                                             << "q*.zip" << false << "@/q*.zip" << notFoundDe;
        QTest::newRow("wildcards, no match, any name") << "Open"
                                                       << "English"
                                                       << "q*.zip" << false << "@/q*.zip"
                                                       << "Error!: A new file name cannot hold * or ?.";
        QTest::newRow("a folder") << ""
                                  << ""
                                  << "sub" << false << "@/sub"
                                  << "Fehler!: Das ist ein Ordner, keine Datei.";
        QTest::newRow("a folder, any name") << "Open"
                                            << "English"
                                            << "sub/" << false << "@/sub/"
                                            << "Error!: This is a folder, not a file.";
    }
    void confirm() {
        QFETCH(QString, mode);
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, nameBox);
        QFETCH(QString, box);
        QDir(work.path()).mkdir("sub");
        for (const char *name : {"a.zip", "b.ZIP", "sub/c.zip"})
            writeFile(work.filePath(QLatin1String(name)), {});
        writeFile(QDir::homePath() + "/h.zip", {});
        const auto expand = [&](QString s) {
            if (s.startsWith(u'~'))
                return QDir::homePath() + s.mid(1);
            return s.replace(u'@', work.path());
        };
        setLanguage(language);
        load(mode);
        QVERIFY(showChooser());
        chooser->Text1->setText(expand(typed));
        sink.numbers.clear();
        chooser->OKClick();
        QCOMPARE(chooser->isVisible(), !accepted);
        QCOMPARE(chooser->Text1->text(), expand(nameBox));
        QCOMPARE(boxTexts(), box.isEmpty() ? QStringList() : QStringList{box});
        if (!box.isEmpty()) {
            QCOMPARE(boxes.first().icon, QMessageBox::Warning);
            QCOMPARE(boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // Back in the name box for another try.
            QTRY_VERIFY(chooser->Text1->hasFocus());
        }
        QCOMPARE(played(sink), accepted ? QStringList({"10", "04"}) : QStringList{"10"});
        QCOMPARE(chooser->CancelMark(), QString());
    }

    // An empty name box: the click sound and nothing else.
    void okWithEmptyName() {
        load();
        QVERIFY(showChooser());
        chooser->Text1->clear();
        sink.numbers.clear();
        chooser->OKClick();
        QVERIFY(chooser->isVisible());
        QCOMPARE(played(sink), QStringList{"10"});
        QVERIFY(boxes.isEmpty());
    }

    // Which file a confirmed name stands for, as Open and New list it.
    void fileOfName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain name") << "@/a.zip"
                                    << "@/a.zip";
        QTest::newRow("one match") << "@/b*"
                                   << "@/b.ZIP";
        QTest::newRow("several matches stay a pattern") << "@/*.zip"
                                                        << "@/*.zip";
        QTest::newRow("folders do not match") << "@/s*"
                                              << "@/s*";
    }
    void fileOfName() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QDir(work.path()).mkdir("sub");
        writeFile(work.filePath("a.zip"), {});
        writeFile(work.filePath("b.ZIP"), {});
        QCOMPARE(frmDialog::FileOfName(name.replace(u'@', work.path())), file.replace(u'@', work.path()));
    }

    // Enter confirms and Escape cancels from every control, before the control sees the key; Enter on
    // the Cancel picture is Cancel.
    void keysAnywhere_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        for (const char *control : {"Text1", "File1", "Dir1", "Combo1", "Drive1", "frmDialog"}) {
            QTest::newRow(qPrintable(QStringLiteral("Enter in %1").arg(QLatin1String(control))))
                << QString::fromLatin1(control) << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QStringLiteral("Escape in %1").arg(QLatin1String(control))))
                << QString::fromLatin1(control) << int(Qt::Key_Escape);
        }
        QTest::newRow("keypad Enter") << "Text1" << int(Qt::Key_Enter);
        // The pictures have the keys after Tab; Enter there is the picture's own click.
        QTest::newRow("Enter on OK") << "OK" << int(Qt::Key_Return);
        QTest::newRow("Enter on Cancel") << "Cancel" << int(Qt::Key_Return);
    }
    void keysAnywhere() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QDir(work.path()).mkdir("sub");
        writeFile(work.filePath("a.zip"), {});
        load();
        QVERIFY(showChooser());
        chooser->Text1->setText(QStringLiteral("a.zip"));
        // In the directory list Enter would otherwise move into the folder under the cursor.
        chooser->Dir1->setCurrentItem(chooser->Dir1->currentItem()->child(0));
        QWidget *target =
            control == QLatin1String("frmDialog") ? chooser.get() : chooser->findChild<QWidget *>(control);
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(!chooser->isVisible());
        const bool ok = key != Qt::Key_Escape && control != QLatin1String("Cancel");
        QCOMPARE(chooser->result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(chooser->CancelMark(), ok ? QString() : QStringLiteral("0"));
        QCOMPARE(chooser->Dir1->Path(), work.path());
        QCOMPARE(chooser->Text1->text(), ok ? work.filePath("a.zip") : QStringLiteral("a.zip"));
    }

    // The pictures come in 100 twips a step, OK first, and stop at 1040 and 3480; OK takes them out
    // OK first, Cancel takes them out Cancel first, back to exactly -1960 and 2880.
    void slides_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void slides() {
        QFETCH(bool, confirm);
        writeFile(work.filePath("a.zip"), {});
        load();
        SlideRecorder recorder(chooser->OK, chooser->Cancel);
        QVERIFY(showChooser());
        QCOMPARE(recorder.steps, stepsFrom("OK", -1960, 1040, 100) + stepsFrom("Cancel", 2880, 3480, 100));
        QCOMPARE(recorder.steps.size(), 36);
        recorder.steps.clear();
        chooser->Text1->setText(QStringLiteral("a.zip"));
        if (confirm)
            chooser->OKClick();
        else
            chooser->CancelClick();
        const QStringList okOut = stepsFrom("OK", 1040, -1960, -100);
        const QStringList cancelOut = stepsFrom("Cancel", 3480, 2880, -100);
        QCOMPARE(recorder.steps, confirm ? okOut + cancelOut : cancelOut + okOut);
        QCOMPARE(chooser->OK->Left(), -1960.0);
        QCOMPARE(chooser->Cancel->Top(), 2880.0);
    }

    // The chooser's slides do not yield: an event posted before a slide runs only after it.
    void slidesDoNotYield() {
        load();
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
        QTRY_COMPARE(chooser->OK->Left(), 1040.0);
        QList<double> seenAt;
        QTimer::singleShot(0, chooser.get(), [&] { seenAt << chooser->OK->Left(); });
        QVERIFY(chooser->SlideOK(false));
        QVERIFY(seenAt.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(seenAt, QList<double>{-1960.0});
        // A slide whose picture stands at its target moves nothing.
        SlideRecorder recorder(chooser->OK, chooser->Cancel);
        QVERIFY(chooser->SlideOK(false));
        QVERIFY(recorder.steps.isEmpty());
    }

    // The sounds by the switch that governs them: the Play sounds option for "15" and the clicks,
    // the shared sound switch for the chooser's own "04" and "02".
    void soundSplit_data() {
        QTest::addColumn<bool>("playSounds");
        QTest::addColumn<bool>("soundOn");
        QTest::addColumn<QStringList>("expected");
        // Shown, a folder entered, a drive that fails (Cancel), another that is entered, then Cancel.
        QTest::newRow("both") << true << true << QStringList{"15", "04", "02", "04", "04", "04", "10", "04"};
        QTest::newRow("Play sounds only") << true << false << QStringList{"15", "10"};
        QTest::newRow("sound switch only")
            << false << true << QStringList{"04", "02", "04", "04", "04", "04"};
        QTest::newRow("neither") << false << false << QStringList{};
    }
    void soundSplit() {
        QFETCH(bool, playSounds);
        QFETCH(bool, soundOn);
        QFETCH(QStringList, expected);
        const QString a = work.filePath("a"), b = work.filePath("b"), bad = work.filePath("bad");
        for (const QString &folder : {a + "/sub", b, bad})
            QDir().mkpath(folder);
        kztest::UseVolumes({{a, "A"}, {b, "B"}, {bad, "BAD"}});
        FailingVolume failing;
        failing.errors[bad] = {FileError::DiskNotReady};
        failing.install();
        QDir::setCurrent(a);
        ProgramOptions().playSounds = playSounds;
        SoundOn() = soundOn;
        answers = {QMessageBox::Cancel};
        load();
        QVERIFY(showChooser());
        QCOMPARE(chooser->Dir1->SetPath(a + "/sub"), 0);
        chooser->Drive1->ShowDrive(bad); // as the user picks it
        chooser->DriveChange(bad);
        chooser->Drive1->ShowDrive(b);
        chooser->DriveChange(b);
        chooser->CancelClick();
        QCOMPARE(played(sink), expected);
    }

    // A drive change that succeeds: the lists and the current directory move to the drive's last
    // folder, the drive is remembered, and "04" plays for the folder change and for the drive change.
    void driveChange() {
        const QString a = work.filePath("a"), b = work.filePath("b");
        QDir().mkpath(a);
        QDir().mkpath(b + "/deep");
        writeFile(b + "/deep/in-b.zip", {});
        kztest::UseVolumes({{a, "A"}, {b, "B"}});
        QVERIFY(drives::EnterFolder(b + "/deep") == 0);
        QDir::setCurrent(a);
        load();
        QCOMPARE(chooser->Drive1->Drive(), a);
        QCOMPARE(chooser->RememberedDrive(), a);
        sink.numbers.clear();
        const int index = chooser->Drive1->findData(b);
        chooser->Drive1->setCurrentIndex(index);
        emit chooser->Drive1->activated(index);
        QCOMPARE(chooser->Dir1->Path(), b + "/deep");
        QCOMPARE(chooser->File1->ListCount(), 1);
        QCOMPARE(QDir::currentPath(), b + "/deep");
        QCOMPARE(chooser->RememberedDrive(), b);
        QCOMPARE(played(sink), (QStringList{"04", "04"}));
        QVERIFY(boxes.isEmpty());
    }

    // Drive changes that fail: the box of each failure with its title and text, Retry running the
    // failed step again, Cancel going back to the last good drive.
    void driveFailures_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QList<int>>("errors"); // the new drive's next folder reads
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("entered"); // the new drive was reached in the end
        const auto retry = int(QMessageBox::Retry), cancel = int(QMessageBox::Cancel);
        const QString notReady = QStringLiteral("Laufwerksfehler!: Das Laufwerk ist nicht bereit!");
        QTest::newRow("not ready, Cancel")
            << "" << QList<int>{71} << QList<int>{cancel} << QStringList{notReady} << false;
        QTest::newRow("device unavailable, Cancel")
            << "" << QList<int>{68} << QList<int>{cancel} << QStringList{notReady} << false;
        QTest::newRow("I/O error, Retry succeeds")
            << "" << QList<int>{57} << QList<int>{retry}
            << QStringList{"Laufwerksfehler!: Interner Laufwerksfehler!"} << true;
        QTest::newRow("English") << "English" << QList<int>{71, 57} << QList<int>{retry, cancel}
                                 << QStringList{"Drive-Error!: Drive not ready!",
                                                "Drive-Error!: Internal drive error!"}
                                 << false;
        QTest::newRow("other error first has no text")
            << "" << QList<int>{70} << QList<int>{cancel} << QStringList{"Laufwerksfehler!: "} << false;
        QTest::newRow("other error after a retry keeps the text before it")
            << "" << QList<int>{71, 70, 75} << QList<int>{retry, retry, cancel}
            << QStringList{notReady, notReady, notReady} << false;
        QTest::newRow("other errors, Retry succeeds")
            << "" << QList<int>{70, 76} << QList<int>{retry, retry}
            << QStringList{"Laufwerksfehler!: ", "Laufwerksfehler!: "} << true;
    }
    void driveFailures() {
        QFETCH(QString, language);
        QFETCH(QList<int>, errors);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, texts);
        QFETCH(bool, entered);
        const QString a = work.filePath("a"), b = work.filePath("b");
        QDir().mkpath(a + "/here");
        QDir().mkpath(b);
        kztest::UseVolumes({{a, "A"}, {b, "B"}});
        QDir::setCurrent(a + "/here");
        QVERIFY(drives::EnterFolder(a + "/here") == 0);
        FailingVolume failing;
        failing.errors[b] = errors;
        failing.install();
        setLanguage(language);
        for (int answer : answers)
            this->answers << QMessageBox::StandardButton(answer);
        load();
        sink.numbers.clear();
        const int index = chooser->Drive1->findData(b);
        chooser->Drive1->setCurrentIndex(index);
        emit chooser->Drive1->activated(index);

        QCOMPARE(boxTexts(), texts);
        for (const MessageRequest &box : boxes) {
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.buttons, QMessageBox::Retry | QMessageBox::Cancel);
        }
        QCOMPARE(played(sink).count("02"), texts.size());
        const QString drive = entered ? b : a;
        QCOMPARE(chooser->Drive1->Drive(), drive);
        QCOMPARE(chooser->Drive1->currentData().toString(), drive);
        QCOMPARE(chooser->RememberedDrive(), drive);
        // Going back is a drive change of its own: the old drive's last folder again.
        QCOMPARE(chooser->Dir1->Path(), entered ? b : a + "/here");
        QCOMPARE(QDir::currentPath(), entered ? b : a + "/here");
        QCOMPARE(played(sink).last(), QStringLiteral("04"));
    }

    // Going back after Cancel fails too: one more box, and Cancel there leaves it at that.
    void driveFailureGoingBack() {
        const QString a = work.filePath("a"), b = work.filePath("b");
        QDir().mkpath(a);
        QDir().mkpath(b);
        kztest::UseVolumes({{a, "A"}, {b, "B"}});
        QDir::setCurrent(a);
        FailingVolume failing;
        failing.errors[b] = {FileError::DiskNotReady};
        failing.install();
        load();
        failing.errors[a] = {FileError::DeviceIO}; // the old drive has gone meanwhile
        answers = {QMessageBox::Cancel, QMessageBox::Cancel};
        chooser->Drive1->ShowDrive(b);
        chooser->DriveChange(b);
        QCOMPARE(boxTexts(), (QStringList{"Laufwerksfehler!: Das Laufwerk ist nicht bereit!",
                                          "Laufwerksfehler!: Interner Laufwerksfehler!"}));
        QCOMPARE(chooser->Drive1->Drive(), a);
        QCOMPARE(chooser->RememberedDrive(), a);
        QVERIFY(chooser->isHidden());
    }

    // A drive whose folder lists but cannot be entered fails after it was remembered: Cancel keeps it.
    void driveEnteredButNotCurrent() {
        const QString a = work.filePath("a");
        const QString gone =
            QStringLiteral("/kazmo-no-such-volume-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(a);
        kztest::UseVolumes({{a, "A"}, {gone, "GONE"}});
        QDir::setCurrent(a);
        kztest::UseFolderReader([&](const QString &path, drives::FolderContents &contents) {
            contents = {};
            return path.startsWith(gone) ? 0 : drives::ReadFolderFromDisk(path, contents);
        });
        load();
        answers = {QMessageBox::Cancel};
        chooser->Drive1->ShowDrive(gone);
        chooser->DriveChange(gone);
        QCOMPARE(boxTexts(), QStringList{"Laufwerksfehler!: "});
        QCOMPARE(chooser->RememberedDrive(), gone);
        QCOMPARE(chooser->Drive1->Drive(), gone);
        QCOMPARE(QDir::currentPath(), a);
    }

    // A folder entered in the directory list: "04", the file list follows, so does the current folder,
    // and the next chooser starts there.
    void directoryChange() {
        QDir().mkpath(work.filePath("sub"));
        writeFile(work.filePath("sub/in-sub.zip"), {});
        load();
        sink.numbers.clear();
        QTreeWidgetItem *sub = chooser->Dir1->currentItem()->child(0);
        emit chooser->Dir1->itemDoubleClicked(sub, 0);
        QCOMPARE(chooser->Dir1->Path(), work.filePath("sub"));
        QCOMPARE(QDir::currentPath(), work.filePath("sub"));
        QCOMPARE(chooser->File1->ListCount(), 1);
        QCOMPARE(played(sink), QStringList{"04"});
        // The next chooser opens where this one was left.
        chooser->CancelClick();
        load();
        QCOMPARE(chooser->Dir1->Path(), work.filePath("sub"));
        QCOMPARE(chooser->File1->ListCount(), 1);
    }

    // A folder that cannot be read is reported with its error text; the lists stay where they were.
    void unreadableFolder() {
        QDir().mkpath(work.filePath("locked"));
        FailingVolume failing;
        failing.errors[work.filePath("locked")] = {FileError::PermissionDenied};
        failing.install();
        load();
        emit chooser->Dir1->itemDoubleClicked(chooser->Dir1->currentItem()->child(0), 0);
        QCOMPARE(boxTexts(), QStringList{"KAZMO-Zip: Zugriff verweigert."});
        QCOMPARE(boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(chooser->Dir1->Path(), work.path());
        QCOMPARE(QDir::currentPath(), work.path());
    }

    // Keys typed before the chooser shows or while its pictures slide in are handled after the slide;
    // the first Enter or Escape closes the chooser and every key after it is dropped, also keys still
    // queued when the chooser is destroyed.
    void keysHammeredWhileSliding_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("duringSlide");
        QTest::newRow("Enter before it shows") << int(Qt::Key_Return) << false;
        QTest::newRow("Escape before it shows") << int(Qt::Key_Escape) << false;
        QTest::newRow("Enter while sliding") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape while sliding") << int(Qt::Key_Escape) << true;
    }
    void keysHammeredWhileSliding() {
        QFETCH(int, first);
        QFETCH(bool, duringSlide);
        writeFile(work.filePath("a.zip"), {});
        load();
        chooser->Text1->setText(QStringLiteral("a.zip"));
        QPointer<frmDialog> alive(chooser.get());
        const auto hammer = [&](int key, int times) {
            for (int i = 0; alive && i < times; ++i)
                for (QWidget *w : std::initializer_list<QWidget *>{alive->Text1, alive->File1, alive->Dir1})
                    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        };
        const auto hammerAll = [&] {
            hammer(first, 5);
            hammer(first == Qt::Key_Return ? Qt::Key_Escape : Qt::Key_Return, 5);
            hammer(Qt::Key_A, 5);
        };
        int stepsSeen = 0;
        MoveProbe probe(chooser->OK, [&] {
            if (duringSlide && chooser->OK->Left() > -1960 && stepsSeen++ == 0)
                hammerAll();
        });
        if (!duringSlide)
            hammerAll();
        chooser->show();
        QTRY_VERIFY(chooser->IsClosing());
        hammer(Qt::Key_Escape, 20);
        hammer(Qt::Key_Return, 20);
        kztest::runQueued();
        const bool ok = first == Qt::Key_Return;
        QCOMPARE(chooser->result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(chooser->CancelMark(), ok ? QString() : QStringLiteral("0"));
        QCOMPARE(chooser->Text1->text(), ok ? work.filePath("a.zip") : QStringLiteral("a.zip"));
        QCOMPARE(chooser->OK->Left(), -1960.0);
        QCOMPARE(chooser->Cancel->Top(), 2880.0);
        if (duringSlide)
            QVERIFY(stepsSeen > 0);
        hammer(Qt::Key_Return, 20);
        chooser.reset();
        kztest::runQueued();
    }

    // Closed before its queued slide-in could run: the pictures stay where they are for good.
    void closedBeforeSlideIn() {
        load();
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
        chooser->CancelClick();
        SlideRecorder recorder(chooser->OK, chooser->Cancel);
        kztest::runQueued(); // a slide-in the first paint queued
        QVERIFY(recorder.steps.isEmpty());
        QVERIFY(chooser->isHidden());
        QCOMPARE(chooser->CancelMark(), QStringLiteral("0"));
    }
};

KZ_TEST_MAIN(TestChooser)
#include "tst_chooser.moc"
