// The options value with the load, revert and save rules of its five options, and the dialog that
// edits it: its controls and how they follow the value.
#include "StoreFixture.h"
#include "common/PlatformFakes.h"
#include "common/TestEnv.h"
#include "dialogs/frmOptions.h"
#include "platform/sound.h"
#include "support/Options.h"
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

// saveWritesNumberText reads back straight from these two keys what save() wrote: Sound from
// kSibling, the other four options from kOwn.
const QString kOwn = "Software\\ORVELsoft\\KAZMO-Zip";
const QString kSibling = "Software\\ORVELsoft\\QJ\\Main";
// Marks a key that must stay missing. Empty text can't serve for that, because one row of
// loadAndRevert stores empty text as a real value.
const QString kAbsent = "<absent>";

// Sends Sound to the "Main" section of the QJ settings and the other keys to the unnamed section
// of KAZMO-Zip, so a data row needs just the text to store.
void store(const QString &key, const QString &value) {
    // Returning early leaves the key missing, because init() has cleared the store before the row
    // runs.
    if (value == kAbsent)
        return;
    if (key == "Sound")
        WriteSetting("Main", key, value, "QJ");
    else
        WriteSetting("", key, value, "KAZMO-Zip");
}

// The default temporary extract directory, from the test's own cache folder.
QString cacheFolder() {
    // Rests on XDG_CACHE_HOME being set for the test run; an unset variable would give
    // "/kazmo-zip".
    return qEnvironmentVariable("XDG_CACHE_HOME") + "/kazmo-zip";
}

// Every option away from what any row expects, so a kept choice shows.
Options priorState() {
    // Where a loadAndRevert row stores no usable number, an expected overwrite of 1 and
    // compression level of 2 are these values having survived. Autoselect starts ticked, so a
    // missing Webstyle text that clears it can be seen.
    Options o;
    o.overwrite = Options::Always;
    o.compressionLevel = 2;
    o.autoselect = true;
    o.playSounds = false;
    o.tempDir = "prior";
    return o;
}

// Converts each of the four numbers on its own. At 15 twips to the pixel, the container's 4185 by
// 2040 becomes 279 by 136 pixels.
QRect twipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

// Stands in for the audio output and keeps the paths in the order they were asked for, so a test
// can count sounds and needs no device.
class RecordingSink : public SoundSink {
public:
    void play(const QString &path) override { played << path; }
    QStringList played;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and one dialog serves them all.
// firstLoadOnEmptyStore has to stay ahead of the cases that edit the program's options.
class TestOptions : public QObject {
    Q_OBJECT
    frmOptions *f = nullptr;

private slots:
    // The store, the device count and the program folder are set before holder() makes the dialog,
    // because the first case checks what was loaded under those conditions. The exists() checks on
    // either side show that holder() creates the dialog, and a second call must give the same one.
    void initTestCase() {
        clearStore();
        kztest::UseAudioOutputs(0);
        SetProgramFolder("/opt/kazmo");
        QVERIFY(!frmOptions::exists());
        f = frmOptions::holder();
        QVERIFY(frmOptions::exists());
        QCOMPARE(frmOptions::holder(), f);
    }
    // Qt Test calls this before each test function and again before each data row, so texts stored
    // by one row can't reach the next.
    void init() { clearStore(); }

    // Loaded on an empty store with no audio device: the design choices and the load defaults, which
    // the dialog shows.
    void firstLoadOnEmptyStore() {
        // Reads the program's value without calling load(), so the result depends on no earlier
        // case having changed it.
        const Options &o = ProgramOptions();
        // The enumerator is cast because QCOMPARE needs the same type on both sides and the field
        // is an int.
        QCOMPARE(o.overwrite, int(Options::Prompt));
        QCOMPARE(o.compressionLevel, 3);
        QVERIFY(!o.autoselect);
        QVERIFY(!o.playSounds);
        QCOMPARE(o.tempDir, cacheFolder());
        // A button's index equals the option value it stands for: overwrite button 3 is Prompt,
        // and compression button 3 is level 3, "Normal".
        QVERIFY(f->optOverwrite[3]->isChecked());
        QVERIFY(f->optCompression[3]->isChecked());
        QVERIFY(!f->chkWebstyle->isChecked());
        QVERIFY(!f->chkSound->isChecked());
        QCOMPARE(f->txtTempDir->text(), cacheFolder());
        QVERIFY(!f->isVisible());
    }

    void controls() {
        // Checked first because the rectangles below are given in twips: on a screen with another
        // scale the failure then shows here and not as a wrong geometry.
        QCOMPARE(TwipsPerPixel(), 15.0);
        QCOMPARE(f->frContainer->geometry(), twipsRect(0, 0, 4185, 2040));
        QCOMPARE(f->frOverwrite->title(), "Overwrite");
        QCOMPARE(f->frOverwrite->geometry(), twipsRect(120, 105, 1125, 1365));
        const char *overwrite[] = {"Always", "Never", "Prompt"};
        // The steps are uneven, 255 and then 240 twips, so the buttons sit at 26, 43 and 59
        // pixels.
        const int tops[] = {390, 645, 885};
        // The dialog's button arrays are used from index 1, while the label and position tables
        // here start at 0, hence the i - 1.
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(f->optOverwrite[i]->text(), overwrite[i - 1]);
            QCOMPARE(f->optOverwrite[i]->parentWidget(), f->frOverwrite);
            // Compares the position alone; the zero width and height are fillers, and the button's
            // size is left open.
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
        // isHidden() tells that the frame itself was hidden. isVisible() would be false for any
        // child here, since the dialog is not shown.
        QVERIFY(f->frCompression->isHidden());
        QVERIFY(!f->frCompression->isEnabled());
        const char *levels[] = {"None", "Minimum", "Normal", "Maximum"};
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(f->optCompression[i]->text(), levels[i - 1]);
            QVERIFY(!f->optCompression[i]->isEnabled());
        }
        // The casts give the list one element type. The form, a check box and a radio button are
        // taken as samples of the black and white colours.
        for (QWidget *w : {static_cast<QWidget *>(f), static_cast<QWidget *>(f->chkSound),
                           static_cast<QWidget *>(f->optOverwrite[1])}) {
            QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::black));
            QCOMPARE(w->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
    }

    // Stored texts (kAbsent: nothing stored) and the audio device count, then load or revert over the
    // prior state.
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
        // Runs the same rows through load() and revert(), which must agree on every one of them.
        for (bool revert : {false, true}) {
            // Streams the revert flag into the row before returning it, so each row below supplies
            // the remaining eleven columns, from the stored overwrite text to the expected sound
            // state.
            auto row = [revert](const char *name) -> QTestData & {
                return QTest::addRow("%s %s", revert ? "revert:" : "load:", name) << revert;
            };
            // The leading space is the form in which save() writes numbers; the next row shows
            // that plain digits are read too.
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
            // Overwrite and compression keep the prior 1 and 2, but the other three don't:
            // autoselect is cleared, the directory becomes the cache folder and the device turns
            // sounds on.
            row("nothing stored, a device") << a << a << a << a << a << 1 << 1 << 2 << false << cache << true;
            row("stored sound off beats the device")
                << a << a << a << a << " 0" << 1 << 1 << 2 << false << cache << false;
            row("stored sound on without a device")
                << a << a << a << a << " 1" << 0 << 1 << 2 << false << cache << true;
            // No button has number 7 or -1, so the prior 1 and 2 stay. The check boxes have no
            // such range: " 2" and " 5" both tick them. The directory keeps its leading space.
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
            // 2.5 goes down to 2 and 3.5 up to 4. The two check boxes differ on " .5": Webstyle
            // ends up clear, as if rounded to 0, while Sound counts as on because the text is not
            // zero.
            row("halves round to even") << " 2.5"
                                        << " 3.5"
                                        << " .5"
                                        << "d"
                                        << " .5" << 0 << 2 << 4 << false << "d" << true;
            // Gives the same results as the row of zeros: choices kept, boxes clear.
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
        // Empty TempDir text gives the cache folder, just as a missing one does, and not an empty
        // directory.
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
        // Has to come before load() or revert(), which fall back on the device count when no Sound
        // text is stored.
        kztest::UseAudioOutputs(devices);
        Options o = priorState();
        if (revert)
            o.revert();
        else
            o.load();
        // Reset ahead of the checks, because a failing QCOMPARE leaves the function at once and
        // would pass the row's device count on to later cases.
        kztest::UseAudioOutputs(0);
        QCOMPARE(o.overwrite, expOverwrite);
        QCOMPARE(o.compressionLevel, expCompression);
        QCOMPARE(o.autoselect, expWebstyle);
        QCOMPARE(o.tempDir, expTempDir);
        QCOMPARE(o.playSounds, expSound);
    }

    void saveWritesNumberText() {
        // A number is saved with a space in front, so 4 becomes " 4", and a ticked box becomes "
        // 1". The directory is saved letter for letter, with its outer spaces and its trailing
        // slash.
        Options o;
        o.overwrite = Options::Always;
        o.compressionLevel = 4;
        o.autoselect = true;
        o.playSounds = false;
        o.tempDir = " as typed/ ";
        o.save();
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Overwrite"), " 1");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "CompressionLevel"), " 4");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Webstyle"), " 1");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "TempDir"), " as typed/ ");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kSibling, "Sound"), " 0");

        o.autoselect = false;
        o.playSounds = true;
        o.overwrite = Options::Never;
        o.save();
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Webstyle"), " 0");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kSibling, "Sound"), " 1");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Overwrite"), " 2");
        // The start-up switch of the chooser's sounds reads the saved " 1" as on, as the box does.
        QVERIFY(SoundSwitchOn());
        // Set to the opposite of what was saved, so that the final check passes only if load()
        // brings the value back from the store.
        o.playSounds = false;
        o.load();
        QVERIFY(o.playSounds);
    }

    // Change everything, revert: the store is untouched and the value equals it again.
    void revertUndoesEveryChange() {
        Options saved;
        saved.overwrite = Options::Never;
        saved.compressionLevel = 4;
        saved.autoselect = false;
        saved.playSounds = true;
        saved.tempDir = "/saved";
        saved.save();
        // Taken after save(). Comparing the raw bytes of the store file shows that revert()
        // rewrites nothing, which reading the five values back would not.
        const QByteArray before = readFile(kzreg::StoreFilePath(HKEY_CURRENT_USER));

        Options o = saved;
        // All five fields are moved away from the saved ones; a field left equal would hide that
        // revert() skipped it.
        o.overwrite = Options::Prompt;
        o.compressionLevel = 1;
        o.autoselect = true;
        o.playSounds = false;
        o.tempDir = "/changed";
        o.revert();

        QCOMPARE(readFile(kzreg::StoreFilePath(HKEY_CURRENT_USER)), before);
        QCOMPARE(o.overwrite, int(Options::Never));
        QCOMPARE(o.compressionLevel, 4);
        QVERIFY(!o.autoselect);
        QVERIFY(o.playSounds);
        QCOMPARE(o.tempDir, "/saved");
        QVERIFY(o == saved);
    }

    // Each control of the dialog writes its option into the program's value at once.
    void controlsEditTheValue() {
        // A copy, not a reference, since it must outlast the edits below and restore the value.
        const Options before = ProgramOptions();
        // setChecked() emits the toggle signal when the state changes, even from code, so no click
        // is needed. The boxes are set to the inverse of their option for the same reason.
        f->optOverwrite[2]->setChecked(true);
        f->optCompression[1]->setChecked(true);
        f->chkWebstyle->setChecked(!before.autoselect);
        f->chkSound->setChecked(!before.playSounds);
        f->txtTempDir->setText(" typed ");
        const Options edited = ProgramOptions();
        // Restored before the checks, so a failed comparison can't leave the edited options to the
        // next case.
        ProgramOptions() = before;
        QCOMPARE(edited.overwrite, int(Options::Never));
        QCOMPARE(edited.compressionLevel, 1);
        QCOMPARE(edited.autoselect, !before.autoselect);
        QCOMPARE(edited.playSounds, !before.playSounds);
        QCOMPARE(edited.tempDir, " typed ");
    }

    // Sounds follow the Play sounds option, whether set on the value or with the dialog's box.
    void playSoundsSourceIsTheOption() {
        // The player looks files up by their lower-cased path, so the folder has no capitals.
        const QString dir = "/tmp/kzo-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The recording sink never opens the file, so a stub is enough; it just has to be found.
        writeFile(dir + "/snd04.wav", "RIFF");
        SetProgramFolder(dir);
        RecordingSink sink;
        SetSoundSink(&sink);
        // Installed once. The later changes to the option take effect without another call, so the
        // source is asked again for each sound.
        InstallOptionsSoundSource();
        ProgramOptions().playSounds = false;
        PlayEventSound("04");
        // Snapshots are taken along the way and compared at the end, after the global state has
        // been put back.
        const QStringList whileClear = sink.played;
        ProgramOptions().playSounds = true;
        PlayEventSound("04");
        // Ticked first so that clearing it is a real change. The option was set directly on the
        // value above, and a box that was already clear would emit nothing.
        f->chkSound->setChecked(true);
        f->chkSound->setChecked(false);
        PlayEventSound("04");
        const QStringList afterBoxCleared = sink.played;
        f->chkSound->setChecked(true);
        PlayEventSound("04");
        // The sink is a local object and must be unregistered before this function ends, or later
        // sounds would reach a dead one.
        SetSoundSink(nullptr);
        SetPlaySoundsOption(nullptr);
        SetProgramFolder("/opt/kazmo");
        QDir(dir).removeRecursively();
        QCOMPARE(whileClear, QStringList());
        QCOMPARE(afterBoxCleared, QStringList{dir + "/snd04.wav"});
        // Four requests give two sounds: one with the option set on the value, one with the box
        // ticked.
        QCOMPARE(sink.played, QStringList(2, dir + "/snd04.wav"));
    }
};

KZ_TEST_MAIN(TestOptions)
#include "tst_options.moc"
