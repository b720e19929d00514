// The about box: the version line from the program's numbers, its fixed texts, the two links handed
// to a recording stand-in for the desktop's opener, OK, and the About command.
#include "dialogs/frmAbout.h"
#include "mainwindow/frmKZip.h"
#include "platform/sound.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "skin/SkinWidgets.h"
#include "support/Options.h"
#include "support/modTools.h"
#include "tests/common/TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Checks the about box by building a fresh one in each test that needs it and reading its labels,
// clicking its links or closing it. Links are followed through a script placed first on PATH,
// which runs as its own process and appends to a log; linesOf reads that log back, giving an empty
// list while the file is missing. The last test drives the main window's command instead, with a
// hook receiving the dialog and a sink noting the sounds.
QStringList linesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Notes the paths in the order played and makes no sound. The test object owns it, so the raw
// pointer given to SetSoundSink stays valid throughout the test.
class RecordingSink : public SoundSink {
public:
    QStringList paths;
    void play(const QString &path) override { paths << path; }
};

} // namespace

class TestAbout : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QString openerLog;
    RecordingSink sink;

private slots:
    // Runs once, before any link is clicked: the opener inherits PATH and KZ_OPENER_LOG from this
    // process, so both must be set by then.
    void initTestCase() {
        QVERIFY(work.isValid());
        // The stand-in opener comes first on PATH and notes what it was given.
        openerLog = work.filePath("opened.log");
        const QString opener = work.filePath("bin/xdg-open");
        QDir().mkpath(work.filePath("bin"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Logs the argument count and the first argument, so "1 mailto:x@y" shows that the address
        // came as one whole argument. A second argument would make the line start with 2.
        script.write("#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> \"$KZ_OPENER_LOG\"\n");
        // Closed before use, because the text may still be buffered and Linux refuses to run a
        // file that is open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (work.filePath("bin") + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
        qputenv("KZ_OPENER_LOG", openerLog.toLocal8Bit());
    }
    // Runs before every test and every data row, so a link's row never sees the line logged by the
    // row before it.
    void init() { QFile::remove(openerLog); }

    void versionLine_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("line");
        QTest::newRow("minor 0 is not padded") << 1 << 0 << 26 << "Version 1.0.26, for Linux";
        QTest::newRow("revision 0") << 2 << 10 << 0 << "Version 2.10.0, for Linux";
        QTest::newRow("large numbers") << 12 << 345 << 6789 << "Version 12.345.6789, for Linux";
    }
    void versionLine() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, line);
        QCOMPARE(VersionLine(major, minor, revision), line);
    }

    void texts() {
        frmAbout box;
        QCOMPARE(box.windowTitle(), QStringLiteral("About KAZMO-Zip"));
        QCOMPARE(box.Bezeichnung1[0]->text(), QStringLiteral("KAZMO-Zip"));
        QCOMPARE(box.Bezeichnung1[1]->text(), ProgramVersionLine());
        // The comparison above takes both sides from the program's own numbers; this pattern
        // checks the form without fixing the numbers.
        QVERIFY(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+, for Linux$")
                    .match(ProgramVersionLine())
                    .hasMatch());
        QCOMPARE(box.Bezeichnung1[4]->text(), QStringLiteral(" Release: 22.4.1998"));
        QCOMPARE(box.Label2->text(), QStringLiteral("ORVELsoft"));
        // The copyright line reads on into the authors' link.
        QVERIFY(box.Bezeichnung2[0]->text().contains("ORVELsoft"));
        QVERIFY(box.Bezeichnung2[0]->text().trimmed().endsWith(u'&'));
        QCOMPARE(box.Bezeichnung2[1]->text(), QString());
        QCOMPARE(box.Bezeichnung2[2]->text(), QStringLiteral("Visit our homepage:"));
        QVERIFY(!box.Bezeichnung2[3]->text().isEmpty());
        QCOMPARE(box.Label1->text().count(u'\n'), 1);
        QVERIFY(box.Label3->text().startsWith("http"));
        QVERIFY(QRegularExpression("^[^@\\s]+@[^@\\s]+$").match(box.lblemail->toolTip()).hasMatch());
        // No text is cut at the box's right edge.
        for (QLabel *label : box.findChildren<QLabel *>())
            QVERIFY2(label->geometry().right() < box.width(), qPrintable(label->objectName()));
        // The loop above only compares label edges with the box: right() is left + width - 1, so a
        // label 100 wide at 0 ends at 99 and fits a box of 100. A label narrower than its own text
        // would still pass there, so this one is also held against its size hint.
        QVERIFY(box.Label2->width() >= box.Label2->sizeHint().width());
    }

    void linksLook() {
        frmAbout box;
        for (SkinLabel *link : {box.Label3, box.lblemail}) {
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 128));
            QVERIFY(link->font().underline());
            QCOMPARE(link->cursor().shape(), Qt::BitmapCursor);
        }
    }

    // Each link hands one address to the desktop's opener; the box stays open.
    void linksOpen_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("home page") << "Label3";
        QTest::newRow("mail") << "lblemail";
    }
    void linksOpen() {
        QFETCH(QString, link);
        frmAbout box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(box.findChild<SkinLabel *>(link), Qt::LeftButton);
        // The home page label shows its address as its text, while the mail label keeps it in the
        // tooltip, without the mailto: prefix.
        const QString expected =
            link == u"Label3" ? box.Label3->text() : QStringLiteral("mailto:") + box.lblemail->toolTip();
        // The opener writes from another process, so the log appears some time after the click;
        // the wait ends as soon as it has a line.
        QVERIFY(QTest::qWaitFor([&] { return !linesOf(openerLog).isEmpty(); }, 60000));
        QCOMPARE(linesOf(openerLog), QStringList{"1 " + expected});
        QVERIFY(box.isVisible());
    }

    // A fixed box centred on the screen, closed by OK.
    void fixedCentredClosedByOk() {
        frmAbout box;
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        const QRect screen = box.screen()->geometry();
        const QSize size = box.frameGeometry().size();
        // The position is read before the box is shown, so construction alone must centre it. On a
        // screen 800 wide starting at 0, a box 300 wide belongs at x = 250.
        QCOMPARE(box.pos(), QPoint(screen.left() + (screen.width() - size.width()) / 2,
                                   screen.top() + (screen.height() - size.height()) / 2));
        // Queued before exec, which blocks until the box closes; the click runs once exec's own
        // event loop is turning.
        QTimer::singleShot(0, &box, [&] { QTest::mouseClick(box.frmEnd, Qt::LeftButton); });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
    }

    // Without a mouse: Enter and keypad Enter are OK, Escape closes the box too.
    void closedByKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void closedByKeys() {
        QFETCH(int, key);
        QFETCH(int, result);
        frmAbout box;
        QTimer::singleShot(0, &box, [&] {
            // A real keypad Enter arrives with the keypad modifier, so the test sends it that way;
            // the other keys carry none.
            QTest::keyClick(&box, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        QCOMPARE(box.exec(), result);
    }

    // The About command: buttons back to normal, sound "10", the box modal over the main window.
    void aboutCommand() {
        // The process number keeps two runs at the same time from sharing, and removing, one
        // folder.
        const QString program = QStringLiteral("/tmp/kazmo-about-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(program);
        SetProgramFolder(program);
        for (const char *name : {"/snd10.wav", "/snd11.wav"})
            QFile(program + name).open(QIODevice::WriteOnly);
        SetSoundSink(&sink);
        InstallOptionsSoundSource();
        ProgramOptions().playSounds = true;
        ArchiveSession wSession;
        frmKZip w(wSession);
        QString title;
        QWidget *owner = nullptr;
        // The title and parent are copied inside the hook, while the dialog surely exists. The
        // hook returns the result itself, so no click is needed to end the command.
        SetModalHook([&](QDialog *dialog) {
            title = dialog->windowTitle();
            owner = dialog->parentWidget();
            return int(QDialog::Accepted);
        });
        // Starts from a colour that is not the normal one, so the last check proves that the
        // command itself set it back.
        w.pbAbout->setBackColor(Qt::white);
        w.AboutCommand();
        // Undone before the checks, since a failing check leaves the function at once. The hook
        // holds references to locals and must not outlive them, and the folder would stay behind
        // in /tmp.
        SetModalHook({});
        SetSoundSink(nullptr);
        QDir(program).removeRecursively();
        QCOMPARE(title, QStringLiteral("About KAZMO-Zip"));
        QCOMPARE(owner, &w);
        // "10" is played as snd10.wav or, by its random twin, snd11.wav.
        QCOMPARE(sink.paths.size(), 1);
        QVERIFY(QRegularExpression("/snd1[01]\\.wav$").match(sink.paths.first()).hasMatch());
        // The normal colour as red 0, green 123 and blue 66.
        QCOMPARE(w.pbAbout->backColor(), QColor(0x007B42));
    }
};

KZ_TEST_MAIN(TestAbout)
#include "tst_about.moc"
