// Event sounds: the option gate, the "10"/"11" draw, the two sound folders and the files found under
// their real names, heard through a sink that records what would play.
#include "StoreFixture.h"
#include "common/TestEnv.h"
#include "platform/sound.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kztest;

namespace {

// Collects the paths in place of sounding them. The list keeps growing until a test clears it.
class RecordingSink : public SoundSink {
public:
    void play(const QString &path) override { played << path; }
    QStringList played;
};

} // namespace

// The cases share one sink and one temporary base folder. init() empties both and removes the
// option source before each case or data row, so each starts silent with an empty program folder.
class TestSounds : public QObject {
    Q_OBJECT
    RecordingSink sink;
    std::unique_ptr<QTemporaryDir> baseDir;
    QString base; // with a capital in its name, as a user's folder often has

    // Makes the folder below the base, with its parents, and returns its path. Calling it for a
    // folder that exists does no harm, so it also serves as a plain path lookup.
    QString folder(const QString &name) {
        const QString path = base + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    // The number goes into the name as given, so "04" makes snd04.wav. The content is a stub, as
    // the recording sink does not read it.
    void putSound(const QString &dir, const QString &number) {
        writeFile(dir + "/snd" + number + ".wav", "RIFF");
    }

private slots:
    void initTestCase() {
        // The X's are replaced by random characters to make a unique folder.
        baseDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/Sounds-XXXXXX");
        QVERIFY(baseDir->isValid());
        base = baseDir->path();
        SetSoundSink(&sink);
    }
    void cleanupTestCase() {
        // Done before the sink member is destroyed with the test object, so no pointer to it is
        // left behind.
        SetSoundSink(nullptr);
        baseDir.reset();
    }
    void init() {
        clearStore();
        // Removes the base folder itself as well; folder("prog") on the next line creates it again
        // along with the program folder.
        QDir(base).removeRecursively();
        SetProgramFolder(folder("prog"));
        sink.played.clear();
        SetPlaySoundsOption(nullptr);
    }

    void gateFollowsTheOption() {
        putSound(base + "/prog", "04");
        PlayEventSound("04");
        QVERIFY2(sink.played.isEmpty(), "no option source: silent");
        bool ticked = false;
        // The lambda captures the flag by reference, so flipping it later changes the answer
        // without installing a new source. This shows that the option is asked at each request.
        SetPlaySoundsOption([&] { return ticked; });
        PlayEventSound("04");
        QVERIFY(sink.played.isEmpty());
        ticked = true;
        PlayEventSound("04");
        QCOMPARE(sink.played, QStringList{base + "/prog/snd04.wav"});
    }

    // Here k is the draw times ten, rounded half to even: 0.25 gives 2.5 and so 2, 0.35 gives 3.5
    // and so 4. The choice does not simply follow odd and even, since k 10 gives "11" just as 1
    // and 9 do.
    void drawMapping_data() {
        QTest::addColumn<double>("r");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 -> k 0") << 0.0 << "10";
        QTest::newRow("0.05 -> k 0, half to even") << 0.05 << "10";
        QTest::newRow("0.12 -> k 1") << 0.12 << "11";
        QTest::newRow("0.25 -> k 2, half to even") << 0.25 << "10";
        QTest::newRow("0.35 -> k 4, half to even") << 0.35 << "10";
        QTest::newRow("0.84 -> k 8") << 0.84 << "10";
        QTest::newRow("0.94 -> k 9") << 0.94 << "11";
        QTest::newRow("0.96 -> k 10") << 0.96 << "11";
    }
    void drawMapping() {
        QFETCH(double, r);
        QFETCH(QString, expected);
        QCOMPARE(SoundNumberForDraw(r), expected);
    }

    // Only snd10.wav exists: "10" draws play it, "11" draws stay silent, and over many requests both
    // numbers come up.
    void tenBecomesElevenSometimes() {
        // PlaySoundFile is called directly, which skips the option gate: init() has left no option
        // source, yet the sound is recorded.
        putSound(base + "/prog", "10");
        int tens = 0, elevens = 0;
        // The draw is random, so the loop is long enough to make it very unlikely that one of the
        // numbers never appears.
        for (int i = 0; i < 300; ++i) {
            sink.played.clear();
            // Declared inside the loop because PlaySoundFile writes the drawn number back into its
            // argument. A variable kept across rounds would stay at "11" once drawn.
            QString number = "10";
            PlaySoundFile(number);
            if (number == "10") {
                ++tens;
                QCOMPARE(sink.played, QStringList{base + "/prog/snd10.wav"});
            } else {
                QCOMPARE(number, "11");
                ++elevens;
                QVERIFY(sink.played.isEmpty());
            }
        }
        QVERIFY(tens > 0);
        QVERIFY(elevens > 0);
    }

    // The draw applies to a request for "10". A request for "11" comes back unchanged and plays
    // its own file.
    void otherNumbersAreKept() {
        putSound(base + "/prog", "11");
        QString number = "11";
        PlaySoundFile(number);
        QCOMPARE(number, "11");
        QCOMPARE(sink.played, QStringList{base + "/prog/snd11.wav"});
    }

    // Where snd04.wav lies, how the sound folder is named, and what plays.
    void soundFolders_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("soundFolder"); // "" for no SoundPath stored
        QTest::addColumn<QString>("storedIn");    // "registry" or "QJ.INI"
        QTest::addColumn<QString>("fileIn");      // "program", "sound" or ""
        QTest::addColumn<QString>("expected");    // "program", "sound" or "" for silence
        QTest::newRow("program folder") << "prog"
                                        << "snd"
                                        << "registry"
                                        << "program"
                                        << "program";
        // The value "both" puts the file into the two folders at once, to show which is searched
        // first.
        QTest::newRow("program folder first") << "prog"
                                              << "snd"
                                              << "registry"
                                              << "both"
                                              << "program";
        QTest::newRow("SoundPath from the store") << "prog"
                                                  << "snd"
                                                  << "registry"
                                                  << "sound"
                                                  << "sound";
        QTest::newRow("SoundPath from QJ.INI") << "prog"
                                               << "snd"
                                               << "QJ.INI"
                                               << "sound"
                                               << "sound";
        // The stored path already ends in a separator, and the file must still be found under a
        // path with a single one.
        QTest::newRow("SoundPath with a separator") << "prog"
                                                    << "snd/"
                                                    << "registry"
                                                    << "sound"
                                                    << "sound";
        QTest::newRow("in neither folder") << "prog"
                                           << "snd"
                                           << "registry"
                                           << ""
                                           << "";
        // The file does exist in "snd", but no setting names that folder, so nothing plays.
        QTest::newRow("no SoundPath anywhere") << "prog"
                                               << ""
                                               << ""
                                               << "sound"
                                               << "";
        QTest::newRow("capitals in the sound folder") << "prog"
                                                      << "Snd"
                                                      << "registry"
                                                      << "sound"
                                                      << "sound";
        QTest::newRow("capitals in the program folder") << "Prog"
                                                        << "snd"
                                                        << "registry"
                                                        << "program"
                                                        << "program";
    }
    void soundFolders() {
        QFETCH(QString, programFolder);
        QFETCH(QString, soundFolder);
        QFETCH(QString, storedIn);
        QFETCH(QString, fileIn);
        QFETCH(QString, expected);
        // Replaces the "prog" folder set by init(), which matters for the row with a capital in
        // the name.
        const QString program = folder(programFolder);
        SetProgramFolder(program);
        // Stays empty when the row stores no SoundPath; the file then goes into "snd" further
        // down.
        const QString sound = soundFolder.isEmpty() ? QString() : folder(soundFolder);
        if (storedIn == "registry")
            WriteSetting("Main", "SoundPath", base + "/" + soundFolder, "QJ");
        else if (storedIn == "QJ.INI")
            writeFile(configFolder() + "/QJ.INI",
                      "[Main]\nSoundPath=" + (base + "/" + soundFolder).toUtf8() + "\n");
        if (fileIn == "program" || fileIn == "both")
            putSound(program, "04");
        if (fileIn == "sound" || fileIn == "both")
            putSound(sound.isEmpty() ? folder("snd") : sound, "04");

        PlayEventSoundWithOptionOn();
        // AddBackslash is used for the expected path because in the "snd/" row the folder already
        // ends in a separator.
        if (expected.isEmpty())
            QCOMPARE(sink.played, QStringList());
        else
            QCOMPARE(sink.played,
                     QStringList{AddBackslash(expected == "program" ? program : sound) + "snd04.wav"});
    }

    // A sound file is found under its real name: the exact name first, then a name that differs only in
    // letter case. Folders are taken as they are named.
    void realNames_data() {
        // These rows need a file system that tells letter case apart, since one of them puts three
        // spellings of the same name side by side.
        QTest::addColumn<QStringList>("programFiles"); // files put in the program folder "Prog"
        QTest::addColumn<QString>("soundPath");        // stored SoundPath below the base, "" for none
        QTest::addColumn<QStringList>("soundFiles");   // files put in the folder "Sounds"
        QTest::addColumn<QString>("expected");         // path below the base, "" for silence
        QTest::newRow("exact name") << QStringList{"snd04.wav"} << "" << QStringList() << "Prog/snd04.wav";
        QTest::newRow("name in capitals")
            << QStringList{"SND04.WAV"} << "" << QStringList() << "Prog/SND04.WAV";
        QTest::newRow("exact name first")
            << QStringList{"SND04.WAV", "snd04.wav", "Snd04.wav"} << "" << QStringList() << "Prog/snd04.wav";
        // The program folder is searched in full, inexact spellings included, before the sound
        // folder is tried, so an exact name there does not win.
        QTest::newRow("program folder before the sound folder")
            << QStringList{"Snd04.Wav"} << "Sounds" << QStringList{"snd04.wav"} << "Prog/Snd04.Wav";
        QTest::newRow("mixed case in the sound folder")
            << QStringList() << "Sounds" << QStringList{"Snd04.Wav"} << "Sounds/Snd04.Wav";
        // Just the letter case may differ. Another number, a longer name ending in ".bak" and
        // swapped digits are all passed over.
        QTest::newRow("other numbers are not taken")
            << QStringList{"SND05.WAV", "snd04.wav.bak"} << "Sounds" << QStringList{"snd40.wav"} << "";
        // The real folder is "Sounds". The ignoring of case covers the file name and not the
        // folder, so this path leads nowhere.
        QTest::newRow("folder named in another case")
            << QStringList() << "sounds" << QStringList{"snd04.wav"} << "";
    }
    void realNames() {
        QFETCH(QStringList, programFiles);
        QFETCH(QString, soundPath);
        QFETCH(QStringList, soundFiles);
        QFETCH(QString, expected);
        SetProgramFolder(folder("Prog"));
        for (const QString &f : programFiles)
            writeFile(base + "/Prog/" + f, "RIFF");
        for (const QString &f : soundFiles)
            writeFile(folder("Sounds") + "/" + f, "RIFF");
        if (!soundPath.isEmpty())
            WriteSetting("Main", "SoundPath", base + "/" + soundPath, "QJ");
        PlayEventSoundWithOptionOn();
        QCOMPARE(sink.played, expected.isEmpty() ? QStringList() : QStringList{base + "/" + expected});
    }

    // The program folder returned as the profile default is cut to 49 characters, so the search goes
    // to the folder that those 49 characters name.
    void longProgramFolderIsCut() {
        // Fills the path up to 49 characters: the base, one slash and 48 minus the base's length
        // in c's. A base of 18 characters gets 30 of them. The base must therefore be shorter than
        // 48 characters.
        const QString cut = base + "/" + QString(48 - base.size(), 'c');
        QCOMPARE(cut.size(), 49);
        QDir().mkpath(cut);
        // mid() drops the base and the slash, so the program folder is a sibling whose path has
        // the same first 49 characters and goes on with "-longer".
        SetProgramFolder(folder(cut.mid(base.size() + 1) + "-longer"));
        // The file lies just in the shorter folder, so a search that used the whole program path
        // would find nothing.
        putSound(cut, "04");
        QString number = "04";
        PlaySoundFile(number);
        QCOMPARE(sink.played, QStringList{cut + "/snd04.wav"});
    }

    // The audio device sink on a machine that may have no audio at all: playing, and cutting a sound
    // off with the next, must neither crash nor block. Without a sound server the audio system is not
    // asked at all, so it prints none of its connect warnings.
    void deviceSinkWithoutAudio() {
        const QString wav = folder("prog") + "/snd02.wav";
        // A real wave file is needed here, unlike in the other cases, because the device sink may
        // load it.
        writeFile(wav, tinyWave());
        // With no server, any warning at all fails the test. With one, the audio system may have
        // its own things to report, so warnings are let through.
        if (!SoundServerReachable())
            QTest::failOnWarning(QRegularExpression(".*"));
        // Passing null takes the recording sink away, so the sounds below go to the device sink.
        SetSoundSink(nullptr);
        PlaySound(wav);
        // Follows at once, so that it arrives while the first sound may still be starting or
        // playing.
        PlaySound(wav);
        QTest::qWait(50); // lets the audio back end run its queued work
        // Puts the shared sink back for the cases that follow.
        SetSoundSink(&sink);
    }

    // Where no sound server listens, the device count is 0 without asking the audio system (which would
    // report its failed connect on standard error).
    void soundServer_data() {
        QTest::addColumn<QString>("server");  // PULSE_SERVER, "" for unset
        QTest::addColumn<QString>("runtime"); // what lies at $XDG_RUNTIME_DIR/pulse/native
        QTest::addColumn<bool>("reachable");
        QTest::newRow("nothing") << ""
                                 << "" << false;
        // Existence of the path is not enough; it has to be a socket.
        QTest::newRow("a plain file where the socket belongs") << ""
                                                               << "file" << false;
        QTest::newRow("socket in the runtime folder") << ""
                                                      << "socket" << true;
        // A named server counts as reachable without a look at its path, which does not exist
        // here.
        QTest::newRow("server named") << "unix:/somewhere/native"
                                      << "" << true;
    }
    void soundServer() {
        QFETCH(QString, server);
        QFETCH(QString, runtime);
        QFETCH(bool, reachable);
        // A system-wide socket would count as a server too and break the rows that expect none.
        // The skip comes before the environment is touched, so nothing needs restoring.
        for (const char *system : {"/run/pulse/native", "/var/run/pulse/native"})
            if (QFileInfo::exists(QLatin1String(system)))
                QSKIP("this machine runs a system-wide sound server");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The local name hides the method of the same name, hence the this-> in the call.
        const QString folder = this->folder("runtime") + "/pulse";
        QDir().mkpath(folder);
        const QString native = folder + "/native";
        // Stays at -1 in the rows that open no socket, which is what the close further down tests
        // for.
        int fd = -1;
        if (runtime == "file") {
            writeFile(native, "");
        } else if (runtime == "socket") {
            fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Zeroed so that the path copied in below ends in a null byte. The length check is
            // strict for the same reason: a path that filled sun_path would leave no room for it.
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(native);
            QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            // bind() creates the socket file. There is no listen(), so nothing could connect, and
            // the row still expects true: the socket's presence decides, not a connection.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runtime"));
        // PulseAudio takes its runtime folder from this variable if it is set, so a value from
        // outside could point away from the folder made here.
        qunsetenv("PULSE_RUNTIME_PATH");
        if (server.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", server.toLocal8Bit());
        // Stored and not checked yet, because the environment has to be put back before a failing
        // check can leave the function.
        const bool found = SoundServerReachable();
        // Starts at -1, so that the 0 expected at the end must come from WaveOutDeviceCount(). The
        // count is asked for just in the rows without a server, where any warning would betray a
        // connection attempt.
        int count = -1;
        if (!reachable) {
            QTest::failOnWarning(QRegularExpression(".*"));
            count = WaveOutDeviceCount();
        }
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qunsetenv("PULSE_SERVER");
        if (fd >= 0)
            ::close(fd);
        QCOMPARE(found, reachable);
        if (!reachable)
            QCOMPARE(count, 0);
    }

private:
    // A valid 8 kHz mono 8-bit wave file of 80 samples.
    static QByteArray tinyWave() {
        // Writes a number lowest byte first, as wave files need it: 8000 is 0x1F40 and becomes 40
        // 1F 00 00 in four bytes.
        auto le = [](uint32_t v, int bytes) {
            QByteArray b;
            for (int i = 0; i < bytes; ++i)
                b += char((v >> (8 * i)) & 0xff);
            return b;
        };
        // Samples of 8 bits are unsigned in a wave file, so 0x80 is the middle value and the file
        // holds silence.
        const QByteArray samples(80, char(0x80));
        // The first size counts what follows it: 36 bytes of headers and 80 of samples make 116,
        // for a file of 124 bytes. After the format block's length of 16 come plain PCM, one
        // channel, 8000 samples and 8000 bytes per second, one byte per frame and 8 bits per
        // sample.
        return "RIFF" + le(36 + samples.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
               le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(samples.size(), 4) + samples;
    }

    // Sits under "private:" and not among the slots, or Qt Test would run it as a case of its own.
    // It installs an option source that is always on, since init() removes the source before each
    // row.
    void PlayEventSoundWithOptionOn() {
        SetPlaySoundsOption([] { return true; });
        PlayEventSound("04");
    }
};

KZ_TEST_MAIN(TestSounds)
#include "tst_sounds.moc"
