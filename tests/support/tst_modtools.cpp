// modTools: the read and fallback rules of the settings store, its registry primitives, number text
// and the path helpers.
#include "StoreFixture.h"
#include "common/TestEnv.h"
#include "support/modTools.h"

#include <QCoreApplication>

#include <sys/stat.h>

using namespace kztest;

namespace {

// ReadSetting and WriteSetting reach this key with the application name KAZMO-Zip and an empty
// section; a section such as lv becomes a subkey below it.
const QString kOwn = "Software\\ORVELsoft\\KAZMO-Zip";
// The key behind application QJ.INI and section Main: the suffix is dropped from the application
// name before the path is built.
const QString kSibling = "Software\\ORVELsoft\\QJ\\Main";

// Builds the four bytes of a REG_DWORD with the lowest byte first, whatever the byte order of the
// machine: 5 becomes 05 00 00 00.
QByteArray dword(uint32_t n) {
    QByteArray d(4, '\0');
    for (int i = 0; i < 4; ++i)
        d[i] = char((n >> (8 * i)) & 0xff);
    return d;
}

} // namespace

class TestModTools : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row as well, so each row starts without keys or profile files. The
    // rows that expect a missing value rely on this.
    void init() { clearStore(); }

    // A value at regPath/regName (regType 0: none), a profile file, then one ReadSetting.
    void readSetting_data() {
        QTest::addColumn<QString>("regPath");
        QTest::addColumn<QString>("regName");
        QTest::addColumn<uint>("regType");
        QTest::addColumn<QByteArray>("regData");
        QTest::addColumn<QString>("iniFile");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("expected");

        const QString lv = kOwn + "\\lv";
        const QByteArray english = "[Main]\nLanguage=English\n";
        // The value is 60 characters long, above the 49 that a fallback read returns, so a missing
        // cut would show.
        const QByteArray long60 = "[Main]\nSoundPath=" + QByteArray(60, 'p') + "\n";
        // The explicit length keeps the terminator: five characters and a zero byte make 6.
        // Without it QByteArray would stop at the zero, and the row would test the unterminated
        // case below.
        QTest::newRow("REG_SZ") << lv << "CH1" << 1u << QByteArray(" 1440\0", 6) << "" << QByteArray() << "lv"
                                << "CH1"
                                << ""
                                << "KAZMO-Zip"
                                << " 1440";
        // The last byte is dropped without a look at what it is. Four bytes without a terminator
        // therefore lose a real character, and 1440 reads as 144.
        QTest::newRow("REG_SZ without terminator loses its last character")
            << lv << "CH1" << 1u << QByteArray("1440") << "" << QByteArray() << "lv"
            << "CH1"
            << ""
            << "KAZMO-Zip"
            << "144";
        QTest::newRow("REG_DWORD as decimal") << lv << "Style" << 4u << dword(5) << "" << QByteArray() << "lv"
                                              << "Style"
                                              << ""
                                              << "KAZMO-Zip"
                                              << "5";
        // All 32 bits set read as -1 and not as 4294967295, so values from 0x80000000 upwards come
        // back negative.
        QTest::newRow("REG_DWORD is signed")
            << lv << "Style" << 4u << dword(0xffffffff) << "" << QByteArray() << "lv"
            << "Style"
            << ""
            << "KAZMO-Zip"
            << "-1";
        QTest::newRow("REG_EXPAND_SZ reads empty")
            << lv << "CH1" << 2u << QByteArray("x\0", 2) << "" << QByteArray() << "lv"
            << "CH1"
            << ""
            << "KAZMO-Zip"
            << "";
        QTest::newRow("REG_BINARY reads empty")
            << lv << "CH1" << 3u << QByteArray("x") << "" << QByteArray() << "lv"
            << "CH1"
            << ""
            << "KAZMO-Zip"
            << "";
        QTest::newRow("key path and name case-blind")
            << "software\\orvelsoft\\kazmo-zip\\LV"
            << "ch1" << 1u << QByteArray("7\0", 2) << "" << QByteArray() << "lv"
            << "CH1"
            << ""
            << "KAZMO-Zip"
            << "7";
        QTest::newRow("empty section is the application key")
            << kOwn << "TempDir" << 1u << QByteArray("/t\0", 3) << "" << QByteArray() << ""
            << "TempDir"
            << ""
            << "KAZMO-Zip"
            << "/t";
        // An application name of nine characters gets no fallback, so the default 3 is ignored and
        // a missing value reads as empty text. Callers have to handle the empty text themselves.
        QTest::newRow("own value missing: default unused")
            << ""
            << "" << 0u << QByteArray() << "" << QByteArray() << ""
            << "Overwrite"
            << "3"
            << "KAZMO-Zip"
            << "";
        // The length is taken without the suffix: KAZMO-Zip has 9 characters, so neither the
        // matching entry in the profile file nor the default d is used.
        QTest::newRow("own name with suffix is still 9 long")
            << ""
            << "" << 0u << QByteArray() << "KAZMO-Zip.INI" << english << "Main"
            << "Language"
            << "d"
            << "KAZMO-Zip.INI"
            << "";
        QTest::newRow("QJ.INI fallback") << ""
                                         << "" << 0u << QByteArray() << "QJ.INI" << english << "Main"
                                         << "Language"
                                         << ""
                                         << "QJ.INI"
                                         << "English";
        QTest::newRow("registry first, file unread")
            << kSibling << "Language" << 1u << QByteArray("Deutsch\0", 8) << "QJ.INI" << english << "Main"
            << "Language"
            << ""
            << "QJ.INI"
            << "Deutsch";
        // A stored text that is only a terminator is treated like a missing value, so the profile
        // file is asked next. Compare the row above, where a text that is not empty stops the
        // search.
        QTest::newRow("empty registry text falls back")
            << kSibling << "Language" << 1u << QByteArray("\0", 1) << "QJ.INI" << english << "Main"
            << "Language"
            << ""
            << "QJ.INI"
            << "English";
        // The value sits below QJ while the caller passes qj.ini. This works because the suffix is
        // recognised in either case and key names are compared without regard to case.
        QTest::newRow("lower-case suffix stripped for the key")
            << kSibling << "Language" << 1u << QByteArray("x\0", 2) << "" << QByteArray() << "Main"
            << "Language"
            << ""
            << "qj.ini"
            << "x";
        QTest::newRow("lower-case suffix names the file")
            << ""
            << "" << 0u << QByteArray() << "qj.ini" << english << "Main"
            << "Language"
            << ""
            << "qj.ini"
            << "English";
        QTest::newRow("fallback default") << ""
                                          << "" << 0u << QByteArray() << "QJ.INI" << english << "Main"
                                          << "SoundPath"
                                          << "/prog"
                                          << "QJ.INI"
                                          << "/prog";
        QTest::newRow("fallback value cut to 49") << ""
                                                  << "" << 0u << QByteArray() << "QJ.INI" << long60 << "Main"
                                                  << "SoundPath"
                                                  << ""
                                                  << "QJ.INI" << QString(49, 'p');
        // The limit of 49 applies to whatever the fallback returns, so a default of 60 characters
        // is cut too, although no file exists here.
        QTest::newRow("fallback default cut to 49")
            << ""
            << "" << 0u << QByteArray() << "" << QByteArray() << "Main"
            << "SoundPath" << QString(60, 'd') << "QJ.INI" << QString(49, 'd');
        // QJ is short enough for the fallback, but without a suffix it names no profile file. The
        // existing QJ.INI is not read, and the default 1 is not returned either.
        QTest::newRow("no suffix: no file, empty")
            << ""
            << "" << 0u << QByteArray() << "QJ.INI" << english << "Main"
            << "Language"
            << "1"
            << "QJ"
            << "";
        // This row and the next fix the boundary. They differ in the length of the name and in the
        // default: with 8 characters the file is read, with 9 the result is empty.
        QTest::newRow("8 characters fall back")
            << ""
            << "" << 0u << QByteArray() << "ABCDEFGH.INI" << english << "Main"
            << "Language"
            << ""
            << "ABCDEFGH.INI"
            << "English";
        QTest::newRow("9 characters do not")
            << ""
            << "" << 0u << QByteArray() << "ABCDEFGHI.INI" << english << "Main"
            << "Language"
            << "d"
            << "ABCDEFGHI.INI"
            << "";
    }
    void readSetting() {
        QFETCH(QString, regPath);
        QFETCH(QString, regName);
        QFETCH(uint, regType);
        QFETCH(QByteArray, regData);
        QFETCH(QString, iniFile);
        QFETCH(QByteArray, iniText);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        QFETCH(QString, application);
        QFETCH(QString, expected);
        // Type 0 marks a row without a stored value; putRaw would otherwise create a key and a
        // value even for such a row.
        if (regType != 0)
            putRaw(regPath, regName, regType, regData);
        if (!iniFile.isEmpty())
            writeFile(configFolder() + "/" + iniFile, iniText);
        QCOMPARE(ReadSetting(section, key, defaultValue, application), expected);
    }

    // Covers a section, an empty section and an application name with suffix. The first value is
    // also read back as raw bytes, since ReadSetting drops the terminator and could not show that
    // it was stored.
    void writeSettingStoresTerminatedText() {
        WriteSetting("lv", "CH1", " 1440", "KAZMO-Zip");
        WriteSetting("", "Overwrite", " 2", "KAZMO-Zip");
        WriteSetting("Main", "Sound", " 1", "QJ.INI");

        RegKey key = 0;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, kOwn + "\\lv", 0x3F, &key), ERROR_SUCCESS);
        uint32_t type = 0;
        QByteArray data;
        QCOMPARE(kzreg::QueryValue(key, "CH1", &type, &data, nullptr), ERROR_SUCCESS);
        kzreg::CloseKey(key);
        QCOMPARE(type, REG_SZ);
        // Five characters and the terminating zero make 6 bytes. The terminator has to be written
        // because reading drops the last byte in any case.
        QCOMPARE(data, QByteArray(" 1440\0", 6));

        QCOMPARE(ReadSetting("lv", "CH1", "", "KAZMO-Zip"), " 1440");
        // Reading through the full key path shows where the value landed: an empty section writes
        // straight into the application key, with no subkey in between.
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kOwn, "Overwrite"), " 2");
        QCOMPARE(ReadSetting("", "Overwrite", "", "KAZMO-Zip"), " 2");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kSibling, "Sound"), " 1");
        QVERIFY2(!QFile::exists(configFolder() + "/QJ.INI"), "no profile file is ever written");
        QVERIFY(
            readFile(kzreg::StoreFilePath(HKEY_CURRENT_USER))
                .contains("[HKEY_CURRENT_USER\\Software\\ORVELsoft\\KAZMO-Zip\\lv]\n\"CH1\"=\" 1440\"\n"));
    }

    void readingNeverCreatesKeys() {
        QCOMPARE(ReadSetting("Main", "Language", "", "QJ.INI"), QString());
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, "Software\\None", "x"), QString());
        // Both reads above went to keys that do not exist. As init() emptied the store, a store
        // file found here could only have been created by reading.
        QVERIFY(!QFile::exists(kzreg::StoreFilePath(HKEY_CURRENT_USER)));
        CreateRegistryKey(HKEY_CURRENT_USER, "Software\\A\\B\\C");
        RegKey key = 0;
        // Only the deepest key was asked for. That Software\A can be opened shows that the missing
        // parents were created along with it.
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\A", 0x3F, &key), ERROR_SUCCESS);
        kzreg::CloseKey(key);
    }

    // Three kinds of result are told apart: 0 for a readable text, -1 for a value of an
    // unsupported type, and the registry's own error code when the value or the handle is not
    // there.
    void queryRegistryValueStatus() {
        putRaw("Software\\T", "sz", REG_SZ, QByteArray("abc\0", 4));
        // No bytes at all, not even a terminator. The read must succeed with empty text and not
        // try to drop a last byte that does not exist.
        putRaw("Software\\T", "empty", REG_SZ, QByteArray());
        putRaw("Software\\T", "exp", REG_EXPAND_SZ, QByteArray("abc\0", 4));
        RegKey key = 0;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\T", 0x3F, &key), ERROR_SUCCESS);
        // The old content shows whether the call really writes its output. The text is emptied on
        // failure too, so a caller never goes on with the value of an earlier query.
        QString value = "stale";
        QCOMPARE(QueryRegistryValue(key, "sz", value), 0L);
        QCOMPARE(value, "abc");
        value = "stale";
        QCOMPARE(QueryRegistryValue(key, "empty", value), 0L);
        QCOMPARE(value, QString());
        value = "stale";
        QCOMPARE(QueryRegistryValue(key, "exp", value), -1L);
        QCOMPARE(value, QString());
        QCOMPARE(QueryRegistryValue(key, "missing", value), ERROR_FILE_NOT_FOUND);
        QCOMPARE(value, QString());
        kzreg::CloseKey(key);
        QCOMPARE(QueryRegistryValue(0, "sz", value), ERROR_INVALID_HANDLE);
    }

    void writeRegistryValueTypes() {
        CreateRegistryKey(HKEY_CURRENT_USER, "Software\\T");
        RegKey key = 0;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\T", 0x3F, &key), ERROR_SUCCESS);
        // The leading blank is what NumberText puts before numbers that are not negative, so such
        // a text must be accepted for a REG_DWORD. It is stored as 0000000a, which is 10.
        QCOMPARE(WriteRegistryValue(key, "n", REG_DWORD, " 10"), ERROR_SUCCESS);
        QCOMPARE(WriteRegistryValue(key, "bad", REG_DWORD, "ten"), ERROR_INVALID_PARAMETER);
        // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. It is refused and
        // not wrapped round to 0.
        QCOMPARE(WriteRegistryValue(key, "big", REG_DWORD, "4294967296"), ERROR_INVALID_PARAMETER);
        QCOMPARE(WriteRegistryValue(key, "bin", REG_BINARY, "x"), ERROR_INVALID_PARAMETER);
        QCOMPARE(WriteRegistryValue(key, "s", REG_SZ, "\xc3\xa4"), ERROR_SUCCESS);
        kzreg::CloseKey(key);
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, "Software\\T", "n"), "10");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, "Software\\T", "s"), QString::fromUtf8("\xc3\xa4"));
        const QByteArray file = readFile(kzreg::StoreFilePath(HKEY_CURRENT_USER));
        QVERIFY(file.contains("\"n\"=dword:0000000a\n"));
        // A refused write must leave nothing behind, so the three names may not appear anywhere in
        // the store file.
        QVERIFY(!file.contains("bad") && !file.contains("big") && !file.contains("bin"));
    }

    // The empty name addresses the default value of the key, which the store file writes as @.
    // Quotation marks inside the text are escaped there and must come back unchanged on reading.
    void setRegistryValueBelowClassesRoot() {
        const QString command = "zipfile\\shell\\open\\command";
        QCOMPARE(SetRegistryValue(HKEY_CLASSES_ROOT, command, "", "/opt/kz/kazmo-zip \"%1\"", REG_SZ), 0L);
        QCOMPARE(GetRegistryString(HKEY_CLASSES_ROOT, command, ""), "/opt/kz/kazmo-zip \"%1\"");
        // The same path below the other root stays empty, so the two roots do not share their
        // keys.
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, command, ""), QString());
        QVERIFY(readFile(kzreg::StoreFilePath(HKEY_CLASSES_ROOT))
                    .contains("[HKEY_CLASSES_ROOT\\zipfile\\shell\\open\\command]\n@=\"/opt/kz/kazmo-zip "
                              "\\\"%1\\\"\"\n"));
    }

    // Numbers that are not negative get a blank where the minus sign would stand. The column whole
    // picks the overload, as whole numbers are printed in full and floating ones with at most
    // seven digits.
    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << true << " 0";
        QTest::newRow("positive") << 5.0 << true << " 5";
        QTest::newRow("negative") << -5.0 << true << "-5";
        QTest::newRow("large whole") << 4294967296.0 << true << " 4294967296";
        QTest::newRow("fraction") << 1.5 << false << " 1.5";
        QTest::newRow("seven digits") << 123.4567 << false << " 123.4567";
        QTest::newRow("rounded to seven digits") << 2.0 / 3.0 << false << " .6666667";
        QTest::newRow("no leading zero") << -0.25 << false << "-.25";
        QTest::newRow("whole as float") << 1440.0 << false << " 1440";
        // Eight digits before the point do not fit into seven, so the text changes to exponent
        // form and the last digit is rounded: 1.2345678 becomes 1.234568.
        QTest::newRow("exponent past seven digits") << 12345678.0 << false << " 1.234568E+07";
        QTest::newRow("small exponent") << 0.00001 << false << " 1E-05";
    }
    void numberText() {
        QFETCH(double, value);
        QFETCH(bool, whole);
        QFETCH(QString, expected);
        QCOMPARE(whole ? NumberText(int64_t(value)) : NumberText(value), expected);
    }

    void val_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("stored number") << " 3" << 3.0;
        QTest::newRow("negative") << "-12" << -12.0;
        QTest::newRow("fraction") << " 1.5" << 1.5;
        QTest::newRow("no leading digit") << ".5" << 0.5;
        // Blanks are skipped even between digits, so the three digits join to 123 and do not end
        // the number after the 1.
        QTest::newRow("blanks inside") << " 1 2 3" << 123.0;
        QTest::newRow("leading number only") << "42abc" << 42.0;
        QTest::newRow("exponent") << "1.5E+3" << 1500.0;
        // An e without digits behind it is not part of the number; the result is the 2 in front of
        // it, not 0.
        QTest::newRow("exponent without digits") << "2e" << 2.0;
        QTest::newRow("not a number") << "abc" << 0.0;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("plus sign") << "+7" << 7.0;
        QTest::newRow("second point ends it") << "1.2.3" << 1.2;
    }
    void val() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(Val(text), expected);
    }

    void roundToWhole_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected");
        // Exact halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Rounding halves
        // away from zero would give 3 in the first case.
        QTest::newRow("half to even down") << 2.5 << qint64(2);
        QTest::newRow("half to even up") << 3.5 << qint64(4);
        QTest::newRow("negative half") << -2.5 << qint64(-2);
        QTest::newRow("zero half") << 0.5 << qint64(0);
        QTest::newRow("below half") << 1.49 << qint64(1);
        QTest::newRow("above half") << 1.51 << qint64(2);
        // Converting a double outside the 64-bit range is undefined in C++, so the value has to be
        // limited before the conversion.
        QTest::newRow("huge clamps") << 1e30 << std::numeric_limits<qint64>::max();
    }
    void roundToWhole() {
        QFETCH(double, value);
        QFETCH(qint64, expected);
        QCOMPARE(RoundToWhole(value), expected);
    }

    void addBackslash() {
        QCOMPARE(AddBackslash("/a/b"), "/a/b/");
        QCOMPARE(AddBackslash("/a/b/"), "/a/b/");
        QCOMPARE(AddBackslash(""), "/");
    }

    void pathExists_data() {
        QTest::addColumn<QString>("name"); // below the fixture folder
        QTest::addColumn<bool>("expected");
        QTest::newRow("file") << "a.txt" << true;
        QTest::newRow("folder") << "sub" << true;
        QTest::newRow("folder with separator") << "sub/" << true;
        QTest::newRow("missing") << "b.txt" << false;
        QTest::newRow("name case matters") << "A.TXT" << false;
        QTest::newRow("dot-file named in full") << ".hidden" << true;
        QTest::newRow("star") << "*.txt" << true;
        QTest::newRow("question mark") << "?.txt" << true;
        QTest::newRow("star finds a folder") << "su*" << true;
        QTest::newRow("no match") << "*.zip" << false;
        // A wildcard does not match names that start with a dot, even if the pattern itself starts
        // with one. Only the full name finds such a file, as in the row .hidden.
        QTest::newRow("hidden not matched") << ".hid*" << false;
        QTest::newRow("trailing .* finds a name without extension") << "noext.*" << true;
        // The star makes this a pattern, and a.txt exists. If the brackets were read as a set of
        // characters, it would match, so false shows that they are taken literally.
        QTest::newRow("brackets are no wildcard") << "[ab].txt*" << false;
        QTest::newRow("wildcard in a missing folder") << "none/*" << false;
        QTest::newRow("inside a folder") << "sub/in*" << true;
        // The rule for hidden names concerns only the entry being searched for. A folder with a
        // dot earlier in the path blocks neither a full name nor a pattern.
        QTest::newRow("inside a hidden folder") << ".hdir/f" << true;
        QTest::newRow("pattern inside a hidden folder") << ".hdir/*" << true;
        // The pipe does exist in the folder, but only files and folders count as existing.
        QTest::newRow("special file") << "fifo" << false;
        QTest::newRow("empty") << "" << true; // the fixture folder itself
    }
    void pathExists() {
        QFETCH(QString, name);
        QFETCH(bool, expected);
        // A fresh folder for each row, removed with its content when dir goes out of scope.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("sub");
        for (const char *file : {"a.txt", ".hidden", "noext", "sub/inner", ".hdir/f"})
            writeFile(dir.filePath(file), "x");
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
        QCOMPARE(PathExists(dir.path() + "/" + name), expected);
    }

    void pathExistsOddInput() {
        // An empty path is never found. The row named empty in the table differs, because there
        // the fixture folder and a separator stand in front of the name.
        QVERIFY(!PathExists(""));
        QVERIFY(PathExists("/"));
    }

    void programFolder() {
        QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath());
        SetProgramFolder("/opt/elsewhere");
        QCOMPARE(ProgramFolder(), "/opt/elsewhere");
        // The folder set above outlasts this test, so it has to be reset. A null text does that
        // and brings back the folder of the running program.
        SetProgramFolder(QString());
        QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath());
    }
};

KZ_TEST_MAIN(TestModTools)
#include "tst_modtools.moc"
