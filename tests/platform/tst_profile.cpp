// The profile reader: look-up rules, the buffer cut and where a file name points.
#include "SharedFileKit.h"
#include "common/TestEnv.h"
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Checks the profile reader against one INI text written to the user's generic config folder. The
// fixture is stored once before the tests, and a table of look-ups then runs against it, each row
// giving the arguments and the text expected back. Further tests cover a path with a folder in it,
// the path a name resolves to, and a FIFO where the file should be. The FIFO look-up runs on a
// thread of its own, so that a blocked read fails the test instead of hanging it.
QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

using kztest::writeFile;

// The order of lines matters here: Language appears twice in [Main], so a look-up giving "English"
// shows that the first one wins, and [main] comes back later under another case to show that its
// keys are not merged in. The text opens with a UTF-8 byte order mark and uses CRLF, so neither
// may leak into a name or value.
const QByteArray kProfile = "\xef\xbb\xbf; comment line\r\n"
                            "[Main]\r\n"
                            "Language=English\r\n"
                            "  Padded  =   some words   \r\n"
                            "Quoted=\"  kept blanks  \"\r\n"
                            "Single='x'\r\n"
                            "Mismatched=\"x'\r\n"
                            "Empty=\r\n"
                            "Long=" +
                            QByteArray(60, 'L') +
                            "\r\n"
                            ";Commented=yes\r\n"
                            "Language=second\r\n"
                            "[ other ]\r\n"
                            "Key=other section\r\n"
                            "[main]\r\n"
                            "Later=second main section\r\n";

} // namespace

// Qt Test runs initTestCase first, so the fixture exists before any look-up. It takes
// readRules_data as the source of rows for readRules, not as a test.
class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { writeFile(configFolder() + "/QJ.INI", kProfile); }

    // Values are streamed in the order of the columns, and QFETCH finds them by column name and
    // type, so a change to a column has to be made in readRules as well.
    void readRules_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        const QString qj = "QJ.INI";
        QTest::newRow("plain") << "Main"
                               << "Language"
                               << "" << 50 << qj << "English";
        QTest::newRow("names case-blind") << "MAIN"
                                          << "language"
                                          << "" << 50 << qj << "English";
        QTest::newRow("trimmed") << "Main"
                                 << "Padded"
                                 << "" << 50 << qj << "some words";
        QTest::newRow("double quotes removed") << "Main"
                                               << "Quoted"
                                               << "" << 50 << qj << "  kept blanks  ";
        QTest::newRow("single quotes removed") << "Main"
                                               << "Single"
                                               << "" << 50 << qj << "x";
        QTest::newRow("mismatched quotes kept") << "Main"
                                                << "Mismatched"
                                                << "" << 50 << qj << "\"x'";
        // A key that is present but empty counts as found, so "dflt" must not come back.
        QTest::newRow("empty value is no default") << "Main"
                                                   << "Empty"
                                                   << "dflt" << 50 << qj << "";
        // The size includes a place for a terminator: 60 letters with size 50 give 49.
        QTest::newRow("cut to size - 1") << "Main"
                                         << "Long"
                                         << "" << 50 << qj << QString(49, 'L');
        QTest::newRow("comment is no key") << "Main"
                                           << "Commented"
                                           << "d" << 50 << qj << "d";
        QTest::newRow("section name trimmed") << "Other"
                                              << "Key"
                                              << "" << 50 << qj << "other section";
        QTest::newRow("key of another section") << "Main"
                                                << "Key"
                                                << "d" << 50 << qj << "d";
        QTest::newRow("first section of a name") << "Main"
                                                 << "Later"
                                                 << "d" << 50 << qj << "d";
        QTest::newRow("missing key gives default") << "Main"
                                                   << "Nope"
                                                   << "fallback" << 50 << qj << "fallback";
        // Only the end is trimmed; the leading blank stays.
        QTest::newRow("default loses trailing blanks") << "Main"
                                                       << "Nope"
                                                       << " a b  " << 50 << qj << " a b";
        QTest::newRow("default cut too") << "Main"
                                         << "Nope" << QString(60, 'd') << 50 << qj << QString(49, 'd');
        QTest::newRow("missing section") << "None"
                                         << "Language"
                                         << "d" << 50 << qj << "d";
        QTest::newRow("missing file") << "Main"
                                      << "Language"
                                      << "d" << 50 << "NOFILE.INI"
                                      << "d";
        QTest::newRow("file name case-blind") << "Main"
                                              << "Language"
                                              << "" << 50 << "qj.ini"
                                              << "English";
        // Unlike a missing file, an empty file name does not even yield the default: the result is
        // empty although "d" was passed.
        QTest::newRow("no file name: no profile") << "Main"
                                                  << "Language"
                                                  << "d" << 50 << ""
                                                  << "";
        QTest::newRow("size 1 leaves room for nothing") << "Main"
                                                        << "Language"
                                                        << "" << 1 << qj << "";
    }
    void readRules() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        QFETCH(int, size);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        // Starting with a text that no row expects shows that the reader overwrites the result
        // even when it has nothing to return.
        QString result = "stale";
        const int n = kzprofile::ReadProfileString(section, key, defaultValue, result, size, fileName);
        QCOMPARE(result, expected);
        // The return value is the length after the cut, without the terminator: 49 for the long
        // value, 0 for size 1.
        QCOMPARE(n, int(expected.size()));
    }

    void pathWithFolder() {
        QTemporaryDir dir;
        writeFile(dir.filePath("sub/Other.ini"), "[s]\nk=v\n");
        QString result;
        QCOMPARE(kzprofile::ReadProfileString("s", "k", "", result, 50, dir.filePath("sub/Other.ini")), 1);
        QCOMPARE(result, "v");
        QCOMPARE(kzprofile::ProfilePath("QJ.INI"), configFolder() + "/QJ.INI");
        // The file on disk is Other.ini, so the path returned must carry the spelling found there,
        // not the one asked for.
        QCOMPARE(kzprofile::ProfilePath(dir.filePath("sub/OTHER.INI")), dir.filePath("sub/Other.ini"));
        QCOMPARE(kzprofile::ProfilePath(""), QString());
    }

    // A FIFO in the profile's place is no profile: the default comes back instead of the read
    // waiting for a writer that never comes.
    void fifoInPlaceOfTheProfile() {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("QJ.INI");
        // Without this check a failed mkfifo would go unnoticed, since a missing file gives the
        // default too.
        QVERIFY(kit::makeFifo(fifo));
        // The path is captured by value and the result lives inside the lambda, because after a
        // timeout the thread outlives this function and its locals.
        const auto n = kit::within<int>(kit::kNoHangMs, [fifo] {
            QString result;
            return kzprofile::ReadProfileString("Main", "Language", "dflt", result, 50, fifo);
        });
        // An empty optional means the time ran out, so this has to come before n is dereferenced.
        QVERIFY2(n, "the profile reader waited on the FIFO");
        // Four is the length of "dflt".
        QCOMPARE(*n, 4);
    }
};

KZ_TEST_MAIN(TestProfile)
#include "tst_profile.moc"
