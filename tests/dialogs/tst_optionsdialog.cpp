// The options dialog: what OK stores and Cancel restores, the Play sounds rule for an empty stored
// value, the slide-in on every showing, the Link button and its one message, and the Options command
// with Autoselect.
#include "dialogs/frmOptions.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "platform/sound.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/modTools.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>

namespace {

const QString app = QStringLiteral("KAZMO-Zip");

// Records the sound numbers; "11" is the random twin of "10" and is recorded as "10".
class RecordingSink : public SoundSink {
public:
    QStringList numbers;
    void play(const QString &path) override {
        const QString n = QRegularExpression(QStringLiteral("snd(\\d\\d)\\.wav$")).match(path).captured(1);
        numbers << (n == u"11" ? QStringLiteral("10") : n);
    }
};

QString registryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ORVELsoft/registry");
}

QByteArray storeBytes() {
    QFile f(registryFolder() + QStringLiteral("/HKEY_CURRENT_USER.reg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString mimeappsList() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mimeapps.list");
}
QString desktopEntry() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/kazmo-zip.desktop");
}

// The options loaded from the store as at the first use in a run, and a new dialog with the size of a
// list (the window's own paint, which starts the slide-in, needs some of the window outside the frame).
frmOptions *freshHolder() {
    ProgramOptions() = Options::Stored();
    if (frmOptions::exists())
        delete frmOptions::holder();
    frmOptions *o = frmOptions::holder();
    o->resize(420, 300);
    return o;
}

template <size_t N> int selected(QRadioButton *(&group)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (group[i]->isChecked())
            return int(i);
    return 0;
}

// The five live options in one line, to compare whole states.
QString state(frmOptions *o) {
    return QStringLiteral("overwrite %1, autoselect %2, sound %3, folder %4, level %5")
        .arg(selected(o->optOverwrite))
        .arg(o->chkWebstyle->isChecked())
        .arg(o->chkSound->isChecked())
        .arg(o->txtTempDir->text())
        .arg(selected(o->optCompression));
}

// Shows the dialog and waits until both pictures stand in view.
bool showSlidIn(frmOptions *o) {
    o->show();
    return QTest::qWaitFor([&] { return o->OK->Top() == 1500 && o->Cancel->Left() == 2115; }, 20000);
}

// Closes the dialog the way the user does: a click on a picture or the Escape key.
bool closeBy(frmOptions *o, const QString &how) {
    if (how == u"OK")
        QTest::mouseClick(o->OK, Qt::LeftButton);
    else if (how == u"Cancel")
        QTest::mouseClick(o->Cancel, Qt::LeftButton);
    else
        QTest::keyClick(o, Qt::Key_Escape);
    return QTest::qWaitFor([&] { return !o->isVisible(); }, 20000);
}

} // namespace

class TestOptionsDialog : public QObject {
    Q_OBJECT
    RecordingSink sink;
    // Sound files are looked up by their lower-cased path, so the folder's path is in lower case.
    const QString programDir =
        QStringLiteral("/tmp/kazmo-optionsdialog-%1").arg(QCoreApplication::applicationPid());

private slots:
    void initTestCase() {
        QDir().mkpath(programDir);
        SetProgramFolder(programDir);
        for (const char *n : {"04", "10", "11", "15"})
            QFile(programDir + QStringLiteral("/snd%1.wav").arg(n)).open(QIODevice::WriteOnly);
        SetSoundSink(&sink);
        InstallOptionsSoundSource();
    }
    void cleanupTestCase() {
        SetSoundSink(nullptr);
        QDir(programDir).removeRecursively();
    }
    void init() {
        QDir(registryFolder()).removeRecursively();
        QFile::remove(mimeappsList());
        kztest::UseAudioOutputs(1);
        sink.numbers.clear();
    }

    // OK stores each option in its place and form: numbers with their leading blank, the folder as typed.
    void okStores_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        const QString main = QStringLiteral("Main"), qj = QStringLiteral("QJ"), none;
        QTest::newRow("Always") << "optOverwrite1" << QVariant(true) << app << none << "Overwrite"
                                << " 1";
        QTest::newRow("Never") << "optOverwrite2" << QVariant(true) << app << none << "Overwrite"
                               << " 2";
        QTest::newRow("Prompt") << "optOverwrite3" << QVariant(true) << app << none << "Overwrite"
                                << " 3";
        QTest::newRow("Autoselect ticked") << "chkWebstyle" << QVariant(true) << app << none << "Webstyle"
                                           << " 1";
        QTest::newRow("Autoselect clear") << "chkWebstyle" << QVariant(false) << app << none << "Webstyle"
                                          << " 0";
        QTest::newRow("Play sounds ticked") << "chkSound" << QVariant(true) << qj << main << "Sound"
                                            << " 1";
        QTest::newRow("Play sounds clear") << "chkSound" << QVariant(false) << qj << main << "Sound"
                                           << " 0";
        QTest::newRow("folder as typed")
            << "txtTempDir" << QVariant(" /no such/folder ") << app << none << "TempDir"
            << " /no such/folder ";
        QTest::newRow("level kept hidden") << "" << QVariant() << app << none << "CompressionLevel"
                                           << " 3";
        QTest::newRow("default folder: the user's cache")
            << "" << QVariant() << app << none << "TempDir"
            << qEnvironmentVariable("XDG_CACHE_HOME") + "/kazmo-zip";
    }
    void okStores() {
        QFETCH(QString, control);
        QFETCH(QVariant, value);
        QFETCH(QString, application);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        frmOptions *o = freshHolder();
        QVERIFY(showSlidIn(o));
        // An empty name would match any control.
        auto *button = control.isEmpty() ? nullptr : o->findChild<QAbstractButton *>(control);
        auto *text = control.isEmpty() ? nullptr : o->findChild<QLineEdit *>(control);
        if (button)
            button->setChecked(value.toBool());
        if (text)
            text->setText(value.toString());
        const QString shown = state(o);
        QVERIFY(closeBy(o, QStringLiteral("OK")));
        QCOMPARE(ReadSetting(section, key, QString(), application), stored);
        // Between showings the options and the controls equal what is stored.
        Options reverted = ProgramOptions();
        reverted.revert();
        QVERIFY(reverted == ProgramOptions());
        QCOMPARE(state(o), shown);
    }

    // Cancel leaves the store as it was and the controls as they were loaded, also for options that
    // were never stored or hold numbers no control has.
    void cancelRestores_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("how");
        for (const char *stored : {"nothing", "values", "numbers out of range"})
            for (const char *how : {"Cancel", "Escape"})
                QTest::addRow("%s stored, %s", stored, how)
                    << QString::fromLatin1(stored) << QString::fromLatin1(how);
    }
    void cancelRestores() {
        QFETCH(QString, stored);
        QFETCH(QString, how);
        const bool values = stored == u"values";
        if (stored != u"nothing") {
            WriteSetting(QString(), "Overwrite", values ? " 1" : " 7", app);
            WriteSetting(QString(), "Webstyle", values ? " 1" : " 5", app);
            WriteSetting(QString(), "TempDir", "/kept", app);
            WriteSetting(QString(), "CompressionLevel", values ? " 2" : "-1", app);
            WriteSetting("Main", "Sound", " 0", "QJ");
        }
        frmOptions *o = freshHolder();
        const QString loaded = state(o);
        const QByteArray store = storeBytes();
        QVERIFY(showSlidIn(o));
        o->optOverwrite[2]->setChecked(true);
        o->chkWebstyle->setChecked(!o->chkWebstyle->isChecked());
        o->chkSound->setChecked(!o->chkSound->isChecked());
        o->txtTempDir->setText("/changed");
        o->optCompression[4]->setChecked(true);
        QVERIFY(closeBy(o, how));
        QCOMPARE(storeBytes(), store);
        QCOMPARE(state(o), loaded);
    }

    // An empty stored "Sound" counts as on only if there is an output device, and Cancel leaves the box
    // as the dialog opened it. Ticked with OK it is stored as a number text, which the start-up switch of
    // the chooser's own sounds reads as on.
    void playSoundsWhenNothingStored_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("no device, nothing stored") << 0 << QString() << false;
        QTest::newRow("a device, nothing stored") << 1 << QString() << true;
        QTest::newRow("no device, stored off") << 0 << " 0" << false;
        QTest::newRow("no device, stored on") << 0 << " 1" << true;
    }
    void playSoundsWhenNothingStored() {
        QFETCH(int, devices);
        QFETCH(QString, stored);
        QFETCH(bool, loaded);
        if (!stored.isNull())
            WriteSetting("Main", "Sound", stored, "QJ");
        kztest::UseAudioOutputs(devices);
        frmOptions *o = freshHolder();
        QCOMPARE(o->chkSound->isChecked(), loaded);
        QVERIFY(showSlidIn(o));
        QVERIFY(closeBy(o, QStringLiteral("Cancel")));
        QCOMPARE(o->chkSound->isChecked(), loaded);
        QCOMPARE(ReadSetting("Main", "Sound", QString(), "QJ"), stored.isNull() ? QString() : stored);

        QVERIFY(showSlidIn(o));
        o->chkSound->setChecked(true);
        QVERIFY(closeBy(o, QStringLiteral("OK")));
        QCOMPARE(ReadSetting("Main", "Sound", QString(), "QJ"), QStringLiteral(" 1"));
        QVERIFY(SoundSwitchOn());
    }

    // Each opening shows the options as they are now, also when they changed while the dialog was hidden.
    void showsTheOptionsOnOpening() {
        frmOptions *o = freshHolder();
        QVERIFY(showSlidIn(o));
        QVERIFY(closeBy(o, QStringLiteral("Cancel")));
        Options &options = ProgramOptions();
        options.overwrite = Options::Always;
        options.autoselect = !options.autoselect;
        options.playSounds = !options.playSounds;
        options.tempDir = QStringLiteral("/elsewhere");
        options.compressionLevel = 1;
        const QString expected =
            QStringLiteral("overwrite 1, autoselect %1, sound %2, folder /elsewhere, level 1")
                .arg(options.autoselect)
                .arg(options.playSounds);
        QVERIFY(showSlidIn(o));
        QCOMPARE(state(o), expected);
        QVERIFY(closeBy(o, QStringLiteral("Cancel")));
    }

    // Each showing slides the pictures in with sound "15"; closing slides them out, then "04".
    void everyShowingSlidesIn() {
        frmOptions *o = freshHolder();
        ProgramOptions().playSounds = true;
        for (int showing = 1; showing <= 2; ++showing) {
            sink.numbers.clear();
            QCOMPARE(o->OK->tag, QStringLiteral("1"));
            QCOMPARE(QPointF(o->OK->Left(), o->OK->Top()), QPointF(200, 2100));
            QCOMPARE(QPointF(o->Cancel->Left(), o->Cancel->Top()), QPointF(4215, 1486));
            QVERIFY2(showSlidIn(o), qPrintable(QStringLiteral("showing %1").arg(showing)));
            QVERIFY(closeBy(o, QStringLiteral("OK")));
            QCOMPARE(sink.numbers, (QStringList{"15", "10", "04"}));
            QCOMPARE(o->OK->Top(), 2100.0);
            QCOMPARE(o->Cancel->Left(), 4215.0);
        }
    }

    // A second click while the pictures slide out neither stores nor sounds twice.
    void secondClickWhileLeaving() {
        frmOptions *o = freshHolder();
        ProgramOptions().playSounds = true;
        QVERIFY(showSlidIn(o));
        sink.numbers.clear();
        QTimer::singleShot(0, o, [o] { o->CancelClick(); });
        o->OKClick();
        QVERIFY(!o->isVisible());
        QCOMPARE(sink.numbers, (QStringList{"10", "04"}));
        QCOMPARE(ReadSetting("Main", "Sound", QString(), "QJ"), QStringLiteral(" 1"));
    }

    // The Link button writes the association silently; Cancel keeps it. Enter in the text box is no
    // click on it but the OK picture's.
    void linkButton() {
        SetMessageHook(
            [](QMessageBox::Icon, const QString &text) { QFAIL(qPrintable("a message: " + text)); });
        frmOptions *o = freshHolder();
        ProgramOptions().playSounds = true;
        QVERIFY(showSlidIn(o));
        o->txtTempDir->setFocus();
        QTest::keyClick(o->txtTempDir, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !o->isVisible(); }, 20000));
        QCOMPARE(o->result(), int(QDialog::Accepted));
        QVERIFY(!QFile::exists(mimeappsList()));
        QVERIFY(showSlidIn(o));
        sink.numbers.clear();
        QTest::mouseClick(o->Command1, Qt::LeftButton);
        QVERIFY(sink.numbers.isEmpty());
        QVERIFY(o->isVisible());
        QVERIFY(closeBy(o, QStringLiteral("Cancel")));
        QFile list(mimeappsList());
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("application/zip=kazmo-zip.desktop"));
        SetMessageHook({});
    }

    // A pipe where a file of the association belongs is refused in one message box naming it, with
    // nothing written and no sound; the dialog stays. Waiting on the pipe would hang this program.
    void linkButtonRefusal_data() {
        QTest::addColumn<QString>("pipe");
        QTest::newRow("the list") << mimeappsList();
        QTest::newRow("the entry") << desktopEntry();
    }
    void linkButtonRefusal() {
        QFETCH(QString, pipe);
        QDir().mkpath(QFileInfo(pipe).path());
        QFile::remove(desktopEntry());
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QList<MessageRequest> shown;
        SetMessageBoxHook([&](const MessageRequest &request) {
            shown << request;
            return QMessageBox::Ok;
        });
        frmOptions *o = freshHolder();
        ProgramOptions().playSounds = true;
        QVERIFY(showSlidIn(o));
        sink.numbers.clear();
        QTest::mouseClick(o->Command1, Qt::LeftButton);
        SetMessageBoxHook({});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("KAZMO-Zip"));
        QVERIFY2(shown[0].text.contains(pipe), qPrintable(shown[0].text));
        QCOMPARE(shown[0].buttons, QMessageBox::Ok);
        QVERIFY(sink.numbers.isEmpty());
        QVERIFY(o->isVisible());
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        QVERIFY(!QFile::exists(pipe == mimeappsList() ? desktopEntry() : mimeappsList()));
        QVERIFY(closeBy(o, QStringLiteral("Cancel")));
        QFile::remove(pipe);
    }

    // The Options command: title "Options" while the dialog shows, the dialog over the list, the
    // archive's name back afterwards, and Autoselect's two list styles changed at once.
    void optionsCommand_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<uint>("before");
        QTest::addColumn<uint>("after");
        QTest::newRow("ticked") << true << 0u << 72u;
        QTest::newRow("cleared") << false << (72u | 1u) << 1u;
    }
    void optionsCommand() {
        QFETCH(bool, tick);
        QFETCH(uint, before);
        QFETCH(uint, after);
        freshHolder();
        ProgramOptions().playSounds = true;
        ArchiveSession wSession;
        frmKZip w(wSession);
        w.resize(1024, 768);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        wSession.SetPath(QStringLiteral("/some/where/archive.zip"));
        w.lvZip->SetExtendedStyle(before);
        QString titleDuring;
        QRect placed;
        SetModalHook([&](QDialog *dialog) {
            auto *o = qobject_cast<frmOptions *>(dialog);
            titleDuring = w.lblFilename->text();
            placed = o->geometry();
            if (!showSlidIn(o))
                return -1;
            o->chkWebstyle->setChecked(tick);
            closeBy(o, QStringLiteral("OK"));
            return o->result();
        });
        sink.numbers.clear();
        w.OptionsCommand();
        SetModalHook({});
        QCOMPARE(titleDuring, QStringLiteral("Options"));
        QCOMPARE(placed, QRect(w.lvZip->mapToGlobal(QPoint(0, 0)), w.lvZip->size()));
        QCOMPARE(w.lblFilename->text(), QStringLiteral("archive.zip"));
        QCOMPARE(w.lvZip->ExtendedStyle(), after);
        QCOMPARE(sink.numbers, (QStringList{"10", "15", "10", "04"}));
    }
};

KZ_TEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
