// The event sounds the build writes beside the program: every number the program asks for is there as a
// plain PCM wave file, short, quiet and unlike the others, and the player finds each of them.
#include "platform/sound.h"
#include "support/modTools.h"
#include "tests/common/TestEnv.h"

#include <QtEndian>
#include <cmath>

namespace {

struct Wave {
    bool valid = false;
    int channels = 0, rate = 0, bits = 0;
    QVector<qint16> samples;
    double seconds() const { return rate ? double(samples.size()) / channels / rate : 0; }
};

// Reads a RIFF WAVE file of 16-bit PCM: the "fmt " and "data" chunks, in any order.
Wave readWave(const QString &path) {
    QFile f(path);
    Wave w;
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return w;
    bool haveFormat = false, haveData = false;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const char *body = bytes.constData() + at + 8;
        if (at + 8 + qsizetype(size) > bytes.size())
            return w;
        if (id == "fmt " && size >= 16) {
            haveFormat = qFromLittleEndian<quint16>(body) == 1; // PCM
            w.channels = qFromLittleEndian<quint16>(body + 2);
            w.rate = int(qFromLittleEndian<quint32>(body + 4));
            w.bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            for (quint32 i = 0; i + 1 < size; i += 2)
                w.samples << qFromLittleEndian<qint16>(body + i);
            haveData = true;
        }
        at += 8 + size + (size & 1);
    }
    w.valid = haveFormat && haveData && w.bits == 16 && w.channels >= 1 && w.rate > 0;
    return w;
}

double peak(const Wave &w) {
    int p = 0;
    for (qint16 s : w.samples)
        p = std::max(p, std::abs(int(s)));
    return p / 32768.0;
}

class RecordingSink : public SoundSink {
public:
    QStringList paths;
    void play(const QString &path) override { paths << path; }
};

const char *const kNumbers[] = {"02", "03", "04", "10", "11", "13", "14", "15"};

} // namespace

class TestShippedSounds : public QObject {
    Q_OBJECT

private slots:
    void everySoundIsThere_data() {
        QTest::addColumn<QString>("number");
        for (const char *n : kNumbers)
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void everySoundIsThere() {
        QFETCH(QString, number);
        const Wave w = readWave(QStringLiteral(KZ_BUILD_DIR "/sounds/snd%1.wav").arg(number));
        QVERIFY(w.valid);
        QVERIFY(w.seconds() > 0.02);
        QVERIFY2(w.seconds() < 0.5, qPrintable(QString::number(w.seconds())));
        // Quiet: well below full scale, and silent at both ends (no click).
        QVERIFY(peak(w) > 0.02);
        QVERIFY2(peak(w) < 0.25, qPrintable(QString::number(peak(w))));
        QVERIFY(std::abs(w.samples.first()) < 300 && std::abs(w.samples.last()) < 300);
    }

    // No two events sound alike: the files differ in length or in their samples.
    void soundsAreDistinct() {
        QList<QVector<qint16>> seen;
        for (const char *n : kNumbers) {
            const Wave w = readWave(QStringLiteral(KZ_BUILD_DIR "/sounds/snd%1.wav").arg(QLatin1String(n)));
            QVERIFY2(!seen.contains(w.samples), n);
            seen << w.samples;
        }
    }

    // With the build folder as the program's folder, the player finds every shipped sound; a sound of
    // the sibling's sound folder comes before the shipped one.
    void playerFindsThem() {
        const QString folder = QStringLiteral(KZ_BUILD_DIR);
        RecordingSink sink;
        SetSoundSink(&sink);
        SetProgramFolder(folder);
        for (const char *n : kNumbers) {
            QString number = QString::fromLatin1(n);
            if (number == u"10")
                continue; // "10" is drawn as "10" or "11"; both are asked for by name below
            PlaySoundFile(number);
        }
        QString click = QStringLiteral("10");
        PlaySoundFile(click);
        SetSoundSink(nullptr);
        QCOMPARE(sink.paths.size(), 8);
        for (const QString &path : sink.paths)
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder + "/sounds").absoluteFilePath());

        QTemporaryDir soundPath;
        QFile own(soundPath.filePath("snd04.wav"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        WriteSetting("Main", "SoundPath", soundPath.path(), "QJ");
        SetSoundSink(&sink);
        QString number = QStringLiteral("04");
        PlaySoundFile(number);
        SetSoundSink(nullptr);
        WriteSetting("Main", "SoundPath", QString(), "QJ");
        QCOMPARE(sink.paths.last(), soundPath.filePath("snd04.wav"));
    }
};

KZ_TEST_MAIN(TestShippedSounds)
#include "tst_options_sounds.moc"
