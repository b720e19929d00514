// The options holder: its controls, and the load, revert and save rules of the five options.
#include "StoreFixture.h"
#include "common/TestEnv.h"
#include "dialogs/frmOptions.h"
#include "platform/sound.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUuid>

using namespace kztest;

namespace {

const QString kOwn = "Software\\ORVELsoft\\KAZMO-Zip";
const QString kSibling = "Software\\ORVELsoft\\QJ\\Main";
const QString kAbsent = "<absent>";

void store(const QString &key, const QString &value) {
    if (value == kAbsent)
        return;
    if (key == "Sound")
        WriteSetting("Main", key, value, "QJ");
    else
        WriteSetting("", key, value, "KAZMO-Zip");
}

// The default temporary extract directory, from the test's own cache folder.
QString cacheFolder() {
    return qEnvironmentVariable("XDG_CACHE_HOME") + "/kazmo-zip";
}

int selected(QRadioButton *const *group, int n) {
    for (int i = 1; i <= n; ++i)
        if (group[i]->isChecked())
            return i;
    return 0;
}

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

class RecordingSink : public SoundSink {
public:
    void play(const QString &path) override { played << path; }
    QStringList played;
};

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
    frmOptions *f = nullptr;

    // Every control away from what any row expects, so a kept selection shows.
    void setPriorState() {
        f->optOverwrite[1]->setChecked(true);
        f->optCompression[2]->setChecked(true);
        f->chkWebstyle->setChecked(true);
        f->chkSound->setChecked(false);
        f->txtTempDir->setText("prior");
    }

private slots:
    void initTestCase() {
        clearStore();
        SetWaveOutDeviceCountForTests(0);
        SetProgramFolder("/opt/kazmo");
        QVERIFY(!frmOptions::exists());
        f = frmOptions::holder();
        QVERIFY(frmOptions::exists());
        QCOMPARE(frmOptions::holder(), f);
    }
    void init() { clearStore(); }

    // Created on an empty store with no audio device: the design selections and the load defaults.
    void firstLoadOnEmptyStore() {
        QVERIFY(f->optOverwrite[3]->isChecked());
        QVERIFY(f->optCompression[3]->isChecked());
        QVERIFY(!f->chkWebstyle->isChecked());
        QVERIFY(!f->chkSound->isChecked());
        QCOMPARE(f->txtTempDir->text(), cacheFolder());
        QVERIFY(!f->isVisible());
    }

    void controls() {
        QCOMPARE(TwipsPerPixel(), 15.0);
        QCOMPARE(f->frContainer->geometry(), twipsRect(0, 0, 4185, 2040));
        QCOMPARE(f->frOverwrite->title(), "Overwrite");
        QCOMPARE(f->frOverwrite->geometry(), twipsRect(120, 105, 1125, 1365));
        const char *overwrite[] = {"Always", "Never", "Prompt"};
        const int tops[] = {390, 645, 885};
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(f->optOverwrite[i]->text(), overwrite[i - 1]);
            QCOMPARE(f->optOverwrite[i]->parentWidget(), f->frOverwrite);
            QCOMPARE(f->optOverwrite[i]->pos(), twipsRect(105, tops[i - 1], 0, 0).topLeft());
        }
        QCOMPARE(f->frTempDir->title(), "Temporary extract directory");
        QCOMPARE(f->frTempDir->geometry(), twipsRect(1290, 105, 2775, 600));
        QCOMPARE(f->txtTempDir->parentWidget(), f->frTempDir);
        QCOMPARE(f->txtTempDir->geometry(), twipsRect(105, 240, 2565, 285));
        QCOMPARE(f->chkWebstyle->text(), "Autoselect");
        QCOMPARE(f->chkWebstyle->geometry(), twipsRect(1350, 690, 2730, 240));
        QCOMPARE(f->chkSound->text(), "Play sounds");
        QCOMPARE(f->chkSound->geometry(), twipsRect(1350, 885, 2730, 240));
        QCOMPARE(f->Command1->text(), "&Link KAZMO-Zip with *.zip-Files");
        QCOMPARE(f->Command1->geometry(), twipsRect(1335, 1125, 2760, 345));
        QCOMPARE(f->frCompression->title(), "Compression level");
        QVERIFY(f->frCompression->isHidden());
        QVERIFY(!f->frCompression->isEnabled());
        const char *levels[] = {"None", "Minimum", "Normal", "Maximum"};
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(f->optCompression[i]->text(), levels[i - 1]);
            QVERIFY(!f->optCompression[i]->isEnabled());
        }
        for (QWidget *w : {static_cast<QWidget *>(f), static_cast<QWidget *>(f->chkSound),
                           static_cast<QWidget *>(f->optOverwrite[1])}) {
            QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::black));
            QCOMPARE(w->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
    }

    // Stored texts (kAbsent: nothing stored) and the audio device count, then LoadOptions or
    // RevertOptions over the prior state.
    void loadAndRevert_data() {
        QTest::addColumn<bool>("revert");
        QTest::addColumn<QString>("overwrite");
        QTest::addColumn<QString>("compression");
        QTest::addColumn<QString>("webstyle");
        QTest::addColumn<QString>("tempDir");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("expOverwrite");
        QTest::addColumn<int>("expCompression");
        QTest::addColumn<bool>("expWebstyle");
        QTest::addColumn<QString>("expTempDir");
        QTest::addColumn<bool>("expSound");
        const QString a = kAbsent, cache = cacheFolder();
        for (bool revert : {false, true}) {
            auto row = [revert](const char *name) -> QTestData & {
                return QTest::addRow("%s %s", revert ? "revert:" : "load:", name) << revert;
            };
            row("all stored") << " 2"
                              << " 4"
                              << " 1"
                              << "/x/tmp"
                              << " 1" << 0 << 2 << 4 << true << "/x/tmp" << true;
            row("literal numbers") << "1"
                                   << "1"
                                   << "0"
                                   << "/y"
                                   << "0" << 1 << 1 << 1 << false << "/y" << false;
            row("nothing stored, a device") << a << a << a << a << a << 1 << 1 << 2 << false << cache << true;
            row("stored sound off beats the device")
                << a << a << a << a << " 0" << 1 << 1 << 2 << false << cache << false;
            row("stored sound on without a device")
                << a << a << a << a << " 1" << 0 << 1 << 2 << false << cache << true;
            row("out of range keeps the selection") << " 7"
                                                    << "-1"
                                                    << " 2"
                                                    << " dir"
                                                    << " 5" << 0 << 1 << 2 << true << " dir" << true;
            row("zero keeps the selection") << " 0"
                                            << " 0"
                                            << " 0"
                                            << "d"
                                            << "0" << 0 << 1 << 2 << false << "d" << false;
            row("halves round to even") << " 2.5"
                                        << " 3.5"
                                        << " .5"
                                        << "d"
                                        << " .5" << 0 << 2 << 4 << false << "d" << true;
            row("text that is no number") << "abc"
                                          << "x"
                                          << "on"
                                          << "d"
                                          << "yes" << 0 << 1 << 2 << false << "d" << false;
        }
        // Loading and Cancel share the device rule, so Cancel never ticks a box the dialog opened clear.
        QTest::newRow("load: nothing stored, no device")
            << false << a << a << a << a << a << 0 << 1 << 2 << false << cache << false;
        QTest::newRow("revert: nothing stored, no device")
            << true << a << a << a << a << a << 0 << 1 << 2 << false << cache << false;
        QTest::newRow("load: empty text stored, no device") << false << a << a << a << ""
                                                            << "" << 0 << 1 << 2 << false << cache << false;
    }
    void loadAndRevert() {
        QFETCH(bool, revert);
        QFETCH(QString, overwrite);
        QFETCH(QString, compression);
        QFETCH(QString, webstyle);
        QFETCH(QString, tempDir);
        QFETCH(QString, sound);
        QFETCH(int, devices);
        QFETCH(int, expOverwrite);
        QFETCH(int, expCompression);
        QFETCH(bool, expWebstyle);
        QFETCH(QString, expTempDir);
        QFETCH(bool, expSound);
        store("Overwrite", overwrite);
        store("CompressionLevel", compression);
        store("Webstyle", webstyle);
        store("TempDir", tempDir);
        store("Sound", sound);
        SetWaveOutDeviceCountForTests(devices);
        setPriorState();
        if (revert)
            f->RevertOptions();
        else
            f->LoadOptions();
        SetWaveOutDeviceCountForTests(0);
        QCOMPARE(selected(f->optOverwrite, 3), expOverwrite);
        QCOMPARE(selected(f->optCompression, 4), expCompression);
        QCOMPARE(f->chkWebstyle->isChecked(), expWebstyle);
        QCOMPARE(f->txtTempDir->text(), expTempDir);
        QCOMPARE(f->chkSound->isChecked(), expSound);
    }

    void saveWritesNumberText() {
        f->optOverwrite[1]->setChecked(true);
        f->optCompression[4]->setChecked(true);
        f->chkWebstyle->setChecked(true);
        f->chkSound->setChecked(false);
        f->txtTempDir->setText(" as typed/ ");
        f->SaveOptions();
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Overwrite"), " 1");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "CompressionLevel"), " 4");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Webstyle"), " 1");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "TempDir"), " as typed/ ");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kSibling, "Sound"), " 0");

        f->chkWebstyle->setChecked(false);
        f->chkSound->setChecked(true);
        f->optOverwrite[2]->setChecked(true);
        f->SaveOptions();
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Webstyle"), " 0");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kSibling, "Sound"), " 1");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Overwrite"), " 2");
        // The start-up switch of the chooser's sounds reads the saved " 1" as on, as the box does.
        QVERIFY(SoundSwitchOn());
        f->chkSound->setChecked(false);
        f->LoadOptions();
        QVERIFY(f->chkSound->isChecked());
    }

    // Change everything, cancel: the store is untouched and the controls equal it again.
    void cancelUndoesEveryChange() {
        f->optOverwrite[2]->setChecked(true);
        f->chkWebstyle->setChecked(false);
        f->chkSound->setChecked(true);
        f->txtTempDir->setText("/saved");
        f->SaveOptions();
        const QByteArray before = readFile(kzreg::StoreFilePath(HKEY_CURRENT_USER));

        f->optOverwrite[3]->setChecked(true);
        f->optCompression[1]->setChecked(true);
        f->chkWebstyle->setChecked(true);
        f->chkSound->setChecked(false);
        f->txtTempDir->setText("/changed");
        f->RevertOptions();

        QCOMPARE(readFile(kzreg::StoreFilePath(HKEY_CURRENT_USER)), before);
        QCOMPARE(selected(f->optOverwrite, 3), 2);
        QCOMPARE(selected(f->optCompression, 4), 4);
        QVERIFY(!f->chkWebstyle->isChecked());
        QVERIFY(f->chkSound->isChecked());
        QCOMPARE(f->txtTempDir->text(), "/saved");
    }

    void playSoundsSourceIsTheCheckBox() {
        // The player looks files up by their lower-cased path, so the folder has no capitals.
        const QString dir = "/tmp/kzo-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        writeFile(dir + "/snd04.wav", "RIFF");
        SetProgramFolder(dir);
        RecordingSink sink;
        SetSoundSink(&sink);
        InstallOptionsSoundSource();
        f->chkSound->setChecked(false);
        PlayEventSound("04");
        const QStringList whileClear = sink.played;
        f->chkSound->setChecked(true);
        PlayEventSound("04");
        SetSoundSink(nullptr);
        SetPlaySoundsOption(nullptr);
        SetProgramFolder("/opt/kazmo");
        QDir(dir).removeRecursively();
        QCOMPARE(whileClear, QStringList());
        QCOMPARE(sink.played, QStringList{dir + "/snd04.wav"});
    }
};

KZ_TEST_MAIN(TestOptions)
#include "tst_options.moc"
