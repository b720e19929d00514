// The registry-shaped store: its file format, status codes, damaged files and concurrent writers.
#include "common/TestEnv.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString storeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ORVELsoft/registry";
}

QString userStore() {
    return kzreg::StoreFilePath(HKEY_CURRENT_USER);
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray sz(const QString &text) {
    return text.toUtf8() + '\0';
}

QByteArray dword(uint32_t n) {
    QByteArray d(4, '\0');
    for (int i = 0; i < 4; ++i)
        d[i] = char((n >> (8 * i)) & 0xff);
    return d;
}

struct Read {
    long status = -99;
    uint32_t type = 0;
    QByteArray data;
};

Read readValue(RegKey root, const QString &path, const QString &name) {
    RegKey key = 0;
    Read r;
    r.status = kzreg::OpenKey(root, path, 0x3F, &key);
    if (r.status == ERROR_SUCCESS)
        r.status = kzreg::QueryValue(key, name, &r.type, &r.data, nullptr);
    kzreg::CloseKey(key);
    return r;
}

long writeValue(RegKey root, const QString &path, const QString &name, uint32_t type,
                const QByteArray &data) {
    RegKey key = 0;
    long status = kzreg::CreateKey(root, path, 0x3F, &key);
    if (status == ERROR_SUCCESS)
        status = kzreg::SetValue(key, name, type, data);
    kzreg::CloseKey(key);
    return status;
}

QStringList folderEntries() {
    return QDir(storeFolder()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QFile::remove(storeFolder());
        QDir(storeFolder()).removeRecursively();
    }

    void storeFileFormat() {
        const QString lv = "Software\\ORVELsoft\\KAZMO-Zip\\lv";
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "CH1", REG_SZ, sz(" 1440")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Q", REG_SZ, sz("C:\\a \"b\"")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "", REG_SZ, sz("default")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "N", REG_DWORD, dword(10)), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Raw", REG_SZ, "abc"), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Exp", REG_EXPAND_SZ, sz("%HOME%")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Lines", REG_SZ, sz("x\ny")), ERROR_SUCCESS);
        // The text format cannot hold a line break in a name: refused, the store stays readable.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Two\nlines", REG_SZ, sz("x")), ERROR_INVALID_PARAMETER);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv + "\\A\rB", "x", REG_SZ, sz("x")), ERROR_INVALID_PARAMETER);

        const QString text = QString::fromUtf8(readFile(userStore()));
        QVERIFY(text.startsWith("REGEDIT4\n"));
        for (const char *line : {"[HKEY_CURRENT_USER\\Software]", "[HKEY_CURRENT_USER\\Software\\ORVELsoft]",
                                 "[HKEY_CURRENT_USER\\Software\\ORVELsoft\\KAZMO-Zip\\lv]",
                                 "\"CH1\"=\" 1440\"", "\"Q\"=\"C:\\\\a \\\"b\\\"\"", "@=\"default\"",
                                 "\"N\"=dword:0000000a", "\"Raw\"=hex(1):61,62,63",
                                 "\"Exp\"=hex(2):25,48,4f,4d,45,25,00", "\"Lines\"=hex(1):78,0a,79,00"})
            QVERIFY2(text.contains(QString::fromUtf8(line) + "\n"), line);

        // What was written reads back byte for byte.
        const Read q = readValue(HKEY_CURRENT_USER, lv, "Q");
        QCOMPARE(q.type, REG_SZ);
        QCOMPARE(q.data, sz("C:\\a \"b\""));
        QCOMPARE(readValue(HKEY_CURRENT_USER, lv, "Raw").data, QByteArray("abc"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, lv, "N").data, dword(10));
        QCOMPARE(readValue(HKEY_CURRENT_USER, lv, "Exp").type, REG_EXPAND_SZ);
        QCOMPARE(readValue(HKEY_CURRENT_USER, lv, "Lines").data, sz("x\ny"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, lv, "").data, sz("default"));
        QVERIFY(QDir(storeFolder()).entryList({"*.damaged-*"}).isEmpty());
    }

    void readsHandWrittenFile() {
        writeFile(userStore(), "REGEDIT4\r\n"
                               "; written by hand\r\n"
                               "\r\n"
                               "[hkey_current_user\\Software\\Sibling\\Main]\r\n"
                               "\"Bin\"=hex:01,02,\\\r\n"
                               "  03\r\n"
                               "\"Word\"=dword:ffffffff\r\n"
                               "\"Text\" = \"\xc3\xa4 ok\"\r\n"
                               "\"Text\"=\"last one wins\"\r\n");
        const Read bin = readValue(HKEY_CURRENT_USER, "SOFTWARE\\sibling\\MAIN", "bin");
        QCOMPARE(bin.status, ERROR_SUCCESS);
        QCOMPARE(bin.type, REG_BINARY);
        QCOMPARE(bin.data, QByteArray("\x01\x02\x03", 3));
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\Sibling\\Main", "WORD").data, dword(0xffffffff));
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\Sibling\\Main", "Text").data, sz("last one wins"));
        // Keys above a section exist even without sections of their own.
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software", "x").status, ERROR_FILE_NOT_FOUND);
        RegKey key = 0;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\Sibling", 0x3F, &key), ERROR_SUCCESS);
        kzreg::CloseKey(key);
    }

    void statusCodes() {
        RegKey key = 123;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\Missing", 0x3F, &key), ERROR_FILE_NOT_FOUND);
        QCOMPARE(key, RegKey(0));
        QVERIFY2(!QFile::exists(userStore()), "opening must not create anything");

        uint32_t type = 0;
        QByteArray data;
        QCOMPARE(kzreg::QueryValue(0, "x", &type, &data, nullptr), ERROR_INVALID_HANDLE);
        QCOMPARE(kzreg::SetValue(0, "x", REG_SZ, sz("v")), ERROR_INVALID_HANDLE);
        QCOMPARE(kzreg::CloseKey(0), ERROR_INVALID_HANDLE);
        QCOMPARE(kzreg::OpenKey(0x80000002u, "Software", 0x3F, &key), ERROR_INVALID_HANDLE);

        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\App", "v", REG_SZ, sz("12345")), ERROR_SUCCESS);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\App", "w").status, ERROR_FILE_NOT_FOUND);

        // Size first, then the data into a buffer of that size; a smaller buffer is refused.
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", 0x3F, &key), ERROR_SUCCESS);
        uint32_t size = 0;
        QCOMPARE(kzreg::QueryValue(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
        QCOMPARE(size, 6u);
        QVERIFY(data.isEmpty());
        size = 3;
        QCOMPARE(kzreg::QueryValue(key, "v", &type, &data, &size), ERROR_MORE_DATA);
        QCOMPARE(size, 6u);
        QCOMPARE(kzreg::QueryValue(key, "v", &type, &data, &size), ERROR_SUCCESS);
        QCOMPARE(data, sz("12345"));
        QCOMPARE(kzreg::CloseKey(key), ERROR_SUCCESS);
        QCOMPARE(kzreg::CloseKey(key), ERROR_INVALID_HANDLE);

        // A key opened for querying only may not be written, and the other way round.
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
        QCOMPARE(kzreg::SetValue(key, "v", REG_SZ, sz("new")), ERROR_ACCESS_DENIED);
        kzreg::CloseKey(key);
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", KEY_SET_VALUE, &key), ERROR_SUCCESS);
        QCOMPARE(kzreg::QueryValue(key, "v", &type, nullptr, &size), ERROR_ACCESS_DENIED);
        kzreg::CloseKey(key);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\App", "v").data, sz("12345"));
    }

    // Every call reads the file again, so a change by another program shows at once.
    void noCache() {
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\App", "v", REG_SZ, sz("mine")), ERROR_SUCCESS);
        RegKey key = 0;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", 0x3F, &key), ERROR_SUCCESS);
        writeFile(userStore(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\App]\n\"v\"=\"theirs\"\n");
        QByteArray data;
        QCOMPARE(kzreg::QueryValue(key, "v", nullptr, &data, nullptr), ERROR_SUCCESS);
        QCOMPARE(data, sz("theirs"));
        writeFile(userStore(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n");
        QCOMPARE(kzreg::QueryValue(key, "v", nullptr, &data, nullptr), ERROR_KEY_DELETED);
        QCOMPARE(kzreg::SetValue(key, "v", REG_SZ, sz("x")), ERROR_KEY_DELETED);
        kzreg::CloseKey(key);
    }

    void rootsHaveTheirOwnFiles() {
        QCOMPARE(writeValue(HKEY_CLASSES_ROOT, ".zip", "", REG_SZ, sz("zipfile")), ERROR_SUCCESS);
        QVERIFY(!QFile::exists(userStore()));
        QVERIFY(readFile(storeFolder() + "/HKEY_CLASSES_ROOT.reg")
                    .contains("[HKEY_CLASSES_ROOT\\.zip]\n@=\"zipfile\"\n"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, ".zip", "").status, ERROR_FILE_NOT_FOUND);
        QCOMPARE(readValue(HKEY_CLASSES_ROOT, ".ZIP", "").data, sz("zipfile"));
    }

    void damagedFileIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n");
        QTest::newRow("other format") << QByteArray("Windows Registry Editor Version 5.00\n");
        QTest::newRow("value before a section") << QByteArray("REGEDIT4\n\"a\"=\"b\"\n");
        QTest::newRow("section of another root") << QByteArray("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n");
        QTest::newRow("open section") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\Software\n");
        QTest::newRow("unterminated text") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\n");
        QTest::newRow("text after the value")
            << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\" c\n");
        QTest::newRow("bad hex") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex:0g\n");
        QTest::newRow("bad dword") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=dword:123456789\n");
        QTest::newRow("stray line") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\S]\nhello\n");
        QTest::newRow("not UTF-8") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"\xff\"\n");
        QTest::newRow("binary junk") << QByteArray("\x00\x01\x02REGEDIT4", 11);
    }
    void damagedFileIsKeptAside() {
        QFETCH(QByteArray, content);
        writeFile(userStore(), content);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read; kept as .*damaged-"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").status, ERROR_FILE_NOT_FOUND);
        QVERIFY(!QFile::exists(userStore()));
        const QStringList aside = QDir(storeFolder()).entryList({"HKEY_CURRENT_USER.reg.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(storeFolder() + "/" + aside[0]), content);

        // The next write starts a fresh store; the damaged copy stays.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("fresh")), ERROR_SUCCESS);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz("fresh"));
        QCOMPARE(readFile(storeFolder() + "/" + aside[0]), content);
    }

    void damagedFileMetByAWrite() {
        writeFile(userStore(), "garbage");
        writeFile(userStore() + ".damaged-taken", "older");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("fresh")), ERROR_SUCCESS);
        QCOMPARE(QDir(storeFolder()).entryList({"*.damaged-*"}).size(), 2);
        QVERIFY(!readFile(userStore()).contains("garbage"));
    }

    // A store that cannot be written reports it and reads as empty; nothing is thrown or shown.
    void unwritableStore() {
        writeFile(storeFolder(), "a file where the store's folder belongs");
        RegKey key = 7;
        QCOMPARE(kzreg::CreateKey(HKEY_CURRENT_USER, "Software", 0x3F, &key), ERROR_ACCESS_DENIED);
        QCOMPARE(key, RegKey(0));
        QCOMPARE(kzreg::SetValue(HKEY_CURRENT_USER, "x", REG_SZ, sz("v")), ERROR_ACCESS_DENIED);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "", "x").status, ERROR_FILE_NOT_FOUND);
        QFile::remove(storeFolder());

        // A store that exists but cannot be read is never replaced (a folder in its place stands in
        // for a file without read rights, which root could still read).
        QDir().mkpath(userStore());
        QCOMPARE(kzreg::CreateKey(HKEY_CURRENT_USER, "Software", 0x3F, &key), ERROR_ACCESS_DENIED);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software", "x").status, ERROR_FILE_NOT_FOUND);
        QVERIFY(QFileInfo(userStore()).isDir());
    }

    void twoWritersLoseNothing() {
        const QString writer = QCoreApplication::applicationDirPath() + "/kz_registry_writer";
        QVERIFY(QFile::exists(writer));
        constexpr int count = 500;
        QProcess first, second;
        for (auto [process, prefix] : {std::pair{&first, "A"}, std::pair{&second, "B"}}) {
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(writer, {prefix, QString::number(count)});
        }
        for (QProcess *process : {&first, &second}) {
            QVERIFY(process->waitForFinished(-1));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        RegKey key = 0;
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\Race", 0x3F, &key), ERROR_SUCCESS);
        int found = 0;
        for (const char *prefix : {"A", "B"}) {
            for (int i = 0; i < count; ++i) {
                QByteArray data;
                if (kzreg::QueryValue(key, QString("%1-%2").arg(prefix).arg(i), nullptr, &data, nullptr) ==
                        ERROR_SUCCESS &&
                    data == sz(QString("%1 %2").arg(prefix).arg(i)))
                    ++found;
            }
        }
        kzreg::CloseKey(key);
        QCOMPARE(found, 2 * count);
        // Only the store and its lock file remain: no temporary or damaged files.
        QCOMPARE(folderEntries(), QStringList({"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
    }
};

KZ_TEST_MAIN(TestRegistry)
#include "tst_registry.moc"
