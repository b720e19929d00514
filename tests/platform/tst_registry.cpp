// The registry-shaped store: its file format, status codes, lines of other writers, files that are
// no store, links, locks and concurrent readers and writers.
#include "SharedFileKit.h"
#include "common/TestEnv.h"
#include "platform/SharedFile.h"
#include "platform/registry.h"
#include "support/modTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using kit::readFile;
using kit::writeFile;

namespace {

// Spelled out here rather than asked of kzreg, so a test that lists this folder also checks that
// the code under test puts its stores there. init() clears this same folder.
QString storeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ORVELsoft/registry";
}

// Asked of the code under test, so fixtures land in exactly the file that kzreg opens for this
// root, while storeFolder() is worked out separately.
QString userStore() {
    return kzreg::StoreFilePath(HKEY_CURRENT_USER);
}

QString homeFolder() {
    return QDir::homePath();
}

// The terminating zero is part of a string value's data, so sz("1") is the two bytes 31 00. A test
// that leaves it out stores different data: "abc" without the zero can no longer be written as
// quoted text and comes out as hex(1).
QByteArray sz(const QByteArray &text) {
    return text + '\0';
}

QByteArray sz(const QString &text) {
    return text.toUtf8() + '\0';
}

// A plain literal converts equally well to QByteArray and to QString, so without this overload the
// call would be ambiguous. Going through QByteArray also keeps raw bytes such as \xfc as they are,
// where a QString would decode them first.
QByteArray sz(const char *text) {
    return sz(QByteArray(text));
}

// Builds the four data bytes lowest first, whatever the byte order of the machine: dword(10) is 0a
// 00 00 00, while the store's text spells the same number as dword:0000000a.
QByteArray dword(uint32_t n) {
    QByteArray d(4, '\0');
    for (int i = 0; i < 4; ++i)
        d[i] = char((n >> (8 * i)) & 0xff);
    return d;
}

// The outcome of one readValue() call. If the key cannot be opened, only status is set, and type 0
// and empty data remain, which is why tests can compare data even for values they expect to be
// absent.
struct Read {
    long status = -99;
    uint32_t type = 0;
    QByteArray data;
};

// Opens a fresh handle, asks once and closes it, so no state is carried from one read to the next.
// A missing key and a missing value both come back as ERROR_FILE_NOT_FOUND; a test that has to
// prove that a key exists must call OpenKey itself.
Read readValue(RegKey root, const QString &path, const QString &name) {
    RegKey key = 0;
    Read r;
    r.status = kzreg::OpenKey(root, path, 0x3F, &key);
    if (r.status == ERROR_SUCCESS)
        r.status = kzreg::QueryValue(key, name, &r.type, &r.data, nullptr);
    // Also runs after a failed open, with key still 0. CloseKey(0) only returns
    // ERROR_INVALID_HANDLE, and that result is dropped so the status of the open or the query is
    // what the caller sees.
    kzreg::CloseKey(key);
    return r;
}

// Creates the key if needed and then sets the value through the new handle. The returned status is
// that of the first step that failed, so an expected error may come from CreateKey without
// SetValue having run.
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
    return kit::entries(storeFolder());
}

// True when every line break in text is a CRLF.
bool onlyCrlf(const QByteArray &text) {
    // A line feed at index 0 counts as a bare one, because nothing in text precedes it. Callers
    // therefore have to pass text that begins at the start of a line, not between a CR and its LF.
    // Empty text passes.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return true;
}

// A writer stopped mid-write, in a process of its own: it makes the store's next temporary as every
// writer does, puts half a store in it and waits to be killed. Killed when it goes out of scope.
class HalfWriter {
public:
    // Returns only when the child has reported, so the temporary is already on disk and open in
    // the child when the test goes on. If the pipe or the fork fails, m_pid stays at or below 0
    // and path() is empty, which the test checks before it relies on the file.
    explicit HalfWriter(const QString &target) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        // The child keeps the descriptor from createTemporary() open and sleeps in pause(),
        // because it is the open descriptor that makes it a live writer. It leaves through _exit
        // so that the forked copy of the test does not run exit handlers or destructors of the
        // parent.
        if (m_pid == 0) {
            QByteArray path;
            const int fd = kzfile::createTemporary(target, path);
            // The fragment is 20 bytes: 8 for REGEDIT4, 2 line feeds and 10 for the cut-off
            // section name. A short or failed write clears the path, so the parent receives a lone
            // line feed and path() is empty.
            if (fd < 0 || ::write(fd, "REGEDIT4\n\n[HKEY_CURR", 20) != 20)
                path.clear();
            // The line feed marks the end of the path for the parent, which could not wait for the
            // end of the pipe instead: the child stays alive and keeps its writing end open.
            path += '\n';
            if (::write(ready[1], path.constData(), size_t(path.size())) == path.size())
                for (;;)
                    ::pause();
            ::_exit(1);
        }
        ::close(ready[1]);
        QByteArray said;
        char c = 0;
        // Reads up to the line feed, or to end of file if the child dies before it reports. The
        // parent's own copy of the writing end must be closed before this loop, or that end of
        // file would never come and the test would hang.
        while (m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            said += c;
        ::close(ready[0]);
        m_path = QFile::decodeName(said);
    }
    ~HalfWriter() { kill(); }
    // A copy would hold the same process id, and the second destructor would signal and wait for a
    // child that is already gone.
    HalfWriter(const HalfWriter &) = delete;
    HalfWriter &operator=(const HalfWriter &) = delete;

    // The temporary it made; empty when it could not make one.
    QString path() const { return m_path; }
    // As a crash or a kill -9 ends a writer: its descriptors, and so its lock, go with it.
    void kill() {
        // This check matters beyond calling kill() twice: with -1 as its target, the system's kill
        // would send SIGKILL to every process this user may signal, and with 0 to the test's own
        // process group.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // The wait before this line makes sure the child has really ended, and its lock with it,
        // before the next store write looks at its temporary. Resetting the id keeps the
        // destructor from signalling a number that the system may have given to another process.
        m_pid = -1;
    }

private:
    // Above 0 only while there is a child to kill and wait for.
    pid_t m_pid = -1;
    QString m_path;
};

// Used as the group id as well, both by chownTree() and when the writer process is started.
constexpr uid_t kOtherUser = 65534; // the unprivileged id the tests about other users run as

// Lets other users pass through (not list) the folders above the test's temporary folder while it
// lives: the fixture's root is private, and the fixtures of a test about other users live below it.
class PassableFolders {
public:
    PassableFolders() {
        // Climbs from the temporary folder to the last folder below the root. With /tmp/a/b as the
        // temporary folder it visits /tmp/a/b, /tmp/a and /tmp, and stops at "/".
        for (QString path = QDir::tempPath(); path != "/"; path = QFileInfo(path).absolutePath()) {
            struct stat st {};
            // Folders that group and others can already enter are skipped and so not recorded,
            // which means the destructor changes back only what was changed here. A private 0700
            // folder becomes 0711: it can be passed through, but its names stay hidden.
            if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 0011) == 0011)
                continue;
            // The old mode is noted before chmod runs, including the setuid, setgid and sticky
            // bits that the mask 07777 keeps.
            m_restore.append({path, st.st_mode & 07777});
            ::chmod(QFile::encodeName(path).constData(), (st.st_mode & 07777) | 0011);
        }
    }
    ~PassableFolders() {
        for (const auto &[path, mode] : m_restore)
            ::chmod(QFile::encodeName(path).constData(), mode);
    }

private:
    QList<std::pair<QString, mode_t>> m_restore;
};

// Uses lchown so that a symbolic link changes hands itself and the file behind it does not. The
// linked-store test depends on this: its link lies in the tree that is given away, while the file
// it points to has to stay root's. The id serves as owner and as group.
bool chownTree(const QString &top, uid_t uid) {
    bool ok = ::lchown(QFile::encodeName(top).constData(), uid, uid) == 0;
    for (const QString &name : kit::entries(top)) {
        const QString path = top + '/' + name;
        // QFileInfo::isDir() follows links, so the extra isSymLink() check keeps the walk from
        // leaving the tree through a link to a folder. The call stands to the left of "&& ok" so
        // that it still runs for the remaining entries after one has failed.
        ok = (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()
                  ? chownTree(path, uid)
                  : ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0) &&
             ok;
    }
    return ok;
}

// The fixtures of foreignLinesSurviveWrites_data() spell this key out once more in their section
// line, so the two have to change together.
const QString kSibling = "Software\\ORVELsoft\\QJ\\Main";
const QString kOwnLv = "Software\\ORVELsoft\\KAZMO-Zip\\lv";

} // namespace

// QTest calls init() before each test function, and for a data-driven one before each row, so
// every case starts without a store. The tests share nothing else but the file system below the
// test's home folder; files that init() does not know, such as "victim" or "fifo", are removed by
// the tests that make them.
class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // unwritableStore() puts a plain file where the folder belongs. removeRecursively() deals
        // with folders only, so such a file, left by a test that stopped early, has to go first;
        // on a real folder this call just fails.
        QFile::remove(storeFolder());
        QDir(storeFolder()).removeRecursively();
        // Cleared separately because removing a store that is a link removes the link and leaves
        // its target in place.
        QDir(homeFolder() + "/dotfiles").removeRecursively();
    }

    void storeFileFormat() {
        const QString lv = "Software\\ORVELsoft\\KAZMO-Zip\\lv";
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "CH1", REG_SZ, sz(" 1440")), ERROR_SUCCESS);
        // The data is C:\a "b" and needs both escapes: the file holds "Q"="C:\\a \"b\"", with the
        // backslash doubled and each quote preceded by a backslash.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Q", REG_SZ, sz("C:\\a \"b\"")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "", REG_SZ, sz("default")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "N", REG_DWORD, dword(10)), ERROR_SUCCESS);
        // Plain "abc" has no terminating zero. Quoted text stands for a string with one, so this
        // value has to be written as hex(1):61,62,63 to read back as three bytes.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Raw", REG_SZ, "abc"), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Exp", REG_EXPAND_SZ, sz("%HOME%")), ERROR_SUCCESS);
        // A line break in the data is allowed, unlike one in a name, because data can fall back to
        // hex: x, line feed, y and the zero become 78,0a,79,00.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Lines", REG_SZ, sz("x\ny")), ERROR_SUCCESS);
        // The text format cannot hold a line break in a name: refused, the store stays readable.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv, "Two\nlines", REG_SZ, sz("x")), ERROR_INVALID_PARAMETER);
        // A carriage return in a key name is refused as well: the section line would be split just
        // as a value's line would by a line feed.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, lv + "\\A\rB", "x", REG_SZ, sz("x")), ERROR_INVALID_PARAMETER);

        const QString text = QString::fromUtf8(readFile(userStore()));
        QVERIFY(text.startsWith("REGEDIT4\n"));
        // Each expected line is looked for together with the line feed after it, so extra bytes at
        // the end of a line make the test fail too.
        for (const char *line : {"[HKEY_CURRENT_USER\\Software\\ORVELsoft\\KAZMO-Zip\\lv]",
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

        // Only the key's own section is written; the keys above it exist through it.
        QCOMPARE(text.count('['), 1);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\ORVELsoft", "x").status, ERROR_FILE_NOT_FOUND);
    }

    void readsHandWrittenFile() {
        // One file with the freedoms a person takes: a lower-case root name, a comment, CRLF, a
        // hex value continued on an indented line, blanks around the equals sign and the same name
        // given twice. The two lines of "Bin" together make the bytes 01 02 03.
        writeFile(userStore(), "REGEDIT4\r\n"
                               "; written by hand\r\n"
                               "\r\n"
                               "[hkey_current_user\\Software\\Sibling\\Main]\r\n"
                               "\"Bin\"=hex:01,02,\\\r\n"
                               "  03\r\n"
                               "\"Word\"=dword:ffffffff\r\n"
                               "\"Text\" = \"\xc3\xa4 ok\"\r\n"
                               "\"Text\"=\"last one wins\"\r\n");
        // Key and value names are asked for in another case than the file uses, so the lookup has
        // to ignore case.
        const Read bin = readValue(HKEY_CURRENT_USER, "SOFTWARE\\sibling\\MAIN", "bin");
        QCOMPARE(bin.status, ERROR_SUCCESS);
        QCOMPARE(bin.type, REG_BINARY);
        QCOMPARE(bin.data, QByteArray("\x01\x02\x03", 3));
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\Sibling\\Main", "WORD").data, dword(0xffffffff));
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\Sibling\\Main", "Text").data, sz("last one wins"));
        // Keys above a section exist even without sections of their own.
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software", "x").status, ERROR_FILE_NOT_FOUND);
        RegKey key = 0;
        // The key is opened directly because readValue() could not tell an existing key without
        // the value from a missing key.
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\Sibling", 0x3F, &key), ERROR_SUCCESS);
        kzreg::CloseKey(key);
    }

    void statusCodes() {
        // Starts as a number that is no result, so the check for 0 below proves that a failed open
        // clears the caller's handle instead of leaving it alone.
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
        // With no data buffer, QueryValue only reports the length. "12345" counts 6 bytes because
        // the terminating zero belongs to the data.
        uint32_t size = 0;
        QCOMPARE(kzreg::QueryValue(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
        QCOMPARE(size, 6u);
        QVERIFY(data.isEmpty());
        // size goes in as the room the caller has and comes back as the room needed. With 3 the
        // call fails with ERROR_MORE_DATA and sets size to 6, so the same variable can be passed
        // straight to the repeated call.
        size = 3;
        QCOMPARE(kzreg::QueryValue(key, "v", &type, &data, &size), ERROR_MORE_DATA);
        QCOMPARE(size, 6u);
        QCOMPARE(kzreg::QueryValue(key, "v", &type, &data, &size), ERROR_SUCCESS);
        QCOMPARE(data, sz("12345"));
        QCOMPARE(kzreg::CloseKey(key), ERROR_SUCCESS);
        // A closed handle is no longer known, so closing it twice is reported and not silently
        // accepted.
        QCOMPARE(kzreg::CloseKey(key), ERROR_INVALID_HANDLE);

        // A key opened for querying only may not be written, and the other way round.
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
        QCOMPARE(kzreg::SetValue(key, "v", REG_SZ, sz("new")), ERROR_ACCESS_DENIED);
        kzreg::CloseKey(key);
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", KEY_SET_VALUE, &key), ERROR_SUCCESS);
        QCOMPARE(kzreg::QueryValue(key, "v", &type, nullptr, &size), ERROR_ACCESS_DENIED);
        kzreg::CloseKey(key);
        // Reads through a new handle to show that the refused SetValue left the stored value as it
        // was.
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\App", "v").data, sz("12345"));
    }

    // Every call reads the file again, so a change by another program shows at once.
    void noCache() {
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\App", "v", REG_SZ, sz("mine")), ERROR_SUCCESS);
        RegKey key = 0;
        // The handle stays open while the file is exchanged underneath it twice. That is the point
        // of the test: neither the value nor the existence of the key may be remembered from the
        // time of opening.
        QCOMPARE(kzreg::OpenKey(HKEY_CURRENT_USER, "Software\\App", 0x3F, &key), ERROR_SUCCESS);
        writeFile(userStore(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\App]\n\"v\"=\"theirs\"\n");
        QByteArray data;
        QCOMPARE(kzreg::QueryValue(key, "v", nullptr, &data, nullptr), ERROR_SUCCESS);
        QCOMPARE(data, sz("theirs"));
        writeFile(userStore(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n");
        // The second file has no section for this key, so the open handle now reports
        // ERROR_KEY_DELETED, not ERROR_FILE_NOT_FOUND. A set through it fails the same way and
        // does not bring the key back.
        QCOMPARE(kzreg::QueryValue(key, "v", nullptr, &data, nullptr), ERROR_KEY_DELETED);
        QCOMPARE(kzreg::SetValue(key, "v", REG_SZ, sz("x")), ERROR_KEY_DELETED);
        kzreg::CloseKey(key);
    }

    void rootsHaveTheirOwnFiles() {
        QCOMPARE(writeValue(HKEY_CLASSES_ROOT, ".zip", "", REG_SZ, sz("zipfile")), ERROR_SUCCESS);
        // Writing to one root must not create the file of another, so this comes before anything
        // has written to the user store.
        QVERIFY(!QFile::exists(userStore()));
        QVERIFY(readFile(storeFolder() + "/HKEY_CLASSES_ROOT.reg")
                    .contains("[HKEY_CLASSES_ROOT\\.zip]\n@=\"zipfile\"\n"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, ".zip", "").status, ERROR_FILE_NOT_FOUND);
        QCOMPARE(readValue(HKEY_CLASSES_ROOT, ".ZIP", "").data, sz("zipfile"));
    }

    // A store that cannot be written reports it and reads as empty; nothing is thrown or shown.
    void unwritableStore() {
        writeFile(storeFolder(), "a file where the store's folder belongs");
        RegKey key = 7;
        QCOMPARE(kzreg::CreateKey(HKEY_CURRENT_USER, "Software", 0x3F, &key), ERROR_ACCESS_DENIED);
        QCOMPARE(key, RegKey(0));
        // A root can be used as a handle without opening it first, so this reaches the failing
        // write without going through CreateKey.
        QCOMPARE(kzreg::SetValue(HKEY_CURRENT_USER, "x", REG_SZ, sz("v")), ERROR_ACCESS_DENIED);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "", "x").status, ERROR_FILE_NOT_FOUND);
        QFile::remove(storeFolder());

        // A store that exists but cannot be read is never replaced (a folder in its place stands in
        // for a file without read rights, which root could still read).
        QDir().mkpath(userStore());
        const kit::Warnings warnings;
        // The write and the read below both run into the folder, yet the count at the end expects
        // a single line: the second refusal for the same reason is not reported again.
        QCOMPARE(kzreg::CreateKey(HKEY_CURRENT_USER, "Software", 0x3F, &key), ERROR_ACCESS_DENIED);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software", "x").status, ERROR_FILE_NOT_FOUND);
        QVERIFY(QFileInfo(userStore()).isDir());
        QCOMPARE(warnings.count("is not a regular file"), 1);
    }

    void twoWritersLoseNothing() {
        // A separate program that has to lie beside the test binary. It gets a prefix and a count,
        // and stores values named like A-0 with the text "A 0" under Software\Race.
        const QString writer = QCoreApplication::applicationDirPath() + "/kz_registry_writer";
        QVERIFY(QFile::exists(writer));
        // A write reads the whole file and replaces it. Without a lock held from the read to the
        // replacement, one process would put back a store that lacks what the other has just
        // added; 500 writes from each side give that many chances to happen.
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
        // Counts only values that are present with the right text, so a lost and a damaged value
        // both lower the total below 1000.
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

    // --- Lines of other writers ---------------------------------------------------------------------

    // Each fixture holds the sibling's "Sound" line amid lines of other kinds. A read leaves the file
    // as it is; a write changes that one line in place and adds a new key at the end, keeping every
    // other byte.
    void foreignLinesSurviveWrites_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray main = "[HKEY_CURRENT_USER\\Software\\ORVELsoft\\QJ\\Main]\n";
        // Every fixture contains this text exactly once, ending in a line feed unless the row
        // changes that. The test finds the line by this spelling when it works out the expected
        // file.
        const QByteArray sound = "\"Sound\"=\"1\"\n";
        QTest::newRow("comments") << "; kept by hand\nREGEDIT4\n\n; the sibling\n" + main + "; on\n" + sound;
        QTest::newRow("deletions") << "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Gone]\n\"x\"=\"y\"\n\n" +
                                          main + "\"Old\"=-\n" + sound;
        // The literal is split after \xdf because a hex escape takes every hex digit that follows,
        // and the "e" would otherwise become part of it. The bytes are not valid UTF-8, so a store
        // that decoded and encoded the whole file on a write would damage them.
        QTest::newRow("Latin-1 bytes") << "REGEDIT4\n; Gr\xfc\xdf"
                                          "e\n" +
                                              main + "\"Pfad\"=\"C:\\\\Musik\\\\\xe4\xf6\xfc\"\n" + sound +
                                              "\"\xc4nderung\"=dword:00000001\n";
        QTest::newRow("version 5 header") << "Windows Registry Editor Version 5.00\n\n" + main + sound;
        QTest::newRow("byte order mark") << "\xef\xbb\xbfREGEDIT4\n\n" + main + sound;
        QTest::newRow("blank lines, CRLF")
            << QByteArray("REGEDIT4\r\n\r\n\r\n[HKEY_CURRENT_USER\\Software\\ORVELsoft\\QJ\\Main]\r\n\r\n"
                          "\"Sound\"=\"1\"\r\n\r\n  \r\n");
        // "Sound" lies between two continued values. Replacing it must not disturb the lines that
        // end in a backslash or the indented ones that belong to them.
        QTest::newRow("continued hex value") << "REGEDIT4\n\n" + main +
                                                    "\"Bin\"=hex:01,02,\\\n  03,04,\\\n  05\n" + sound +
                                                    "\"Tail\"=hex(7):61,00,\\\n  00,00\n";
        // Lines that cannot be read as values: an unknown type, a hex pair with a "g" and a dword
        // of nine digits. They have to survive a write as they stand.
        QTest::newRow("sibling's types")
            << "REGEDIT4\n\n" + main + "\"Multi\"=hex(7):61,00,00,00\n" +
                   "\"Odd\"=str(7):\"x\"\n\"Bad\"=hex:0g\n\"Big\"=dword:123456789\n" + sound +
                   "\"Spaced\" = \"a\"   \n";
        // Holds a section of another root, a stray word and a section line without its closing
        // bracket. None of these may draw the later "Sound" line away from its key.
        QTest::newRow("other roots, stray lines")
            << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=\"b\"\nhello\n\n[HKEY_CURRENT_"
               "USER\\Open\n\"c\"=\"d\"\n\n" +
                   main + sound + "just words\n";
        // Without its last line feed the file ends inside the "Sound" line, so a write that
        // appends a section has to finish that line first. Reading both values back shows that it
        // did.
        QTest::newRow("no line break at the end") << "REGEDIT4\n\n" + main + sound.chopped(1);
    }
    void foreignLinesSurviveWrites() {
        QFETCH(QByteArray, content);
        writeFile(userStore(), content);
        // Taken before the first read, so the comparison after the two reads shows that reading
        // neither replaces nor changes the file.
        const kit::Identity before = kit::identity(userStore());
        const kit::Warnings warnings;

        QCOMPARE(readValue(HKEY_CURRENT_USER, kSibling, "Sound").data, sz("1"));
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, kSibling, "sound"), "1");
        QCOMPARE(kit::identity(userStore()), before);
        QCOMPARE(readFile(userStore()), content);

        QCOMPARE(writeValue(HKEY_CURRENT_USER, kSibling, "Sound", REG_SZ, sz(" 0")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, kOwnLv, "CH1", REG_SZ, sz(" 1440")), ERROR_SUCCESS);
        const QByteArray after = readFile(userStore());
        // replace() works in place, hence the copy of content. The result is the expected start of
        // the new file: the old bytes with only the "Sound" value changed. The new section may
        // only follow after it.
        const QByteArray kept = QByteArray(content).replace("\"Sound\"=\"1\"", "\"Sound\"=\" 0\"");
        QVERIFY2(after.startsWith(kept), after);
        QVERIFY2(after.contains("[HKEY_CURRENT_USER\\Software\\ORVELsoft\\KAZMO-Zip\\lv]"), after);
        if (content.contains("\r\n"))
            QVERIFY2(onlyCrlf(after.mid(kept.size())), "new lines in CRLF");
        QCOMPARE(readValue(HKEY_CURRENT_USER, kSibling, "Sound").data, sz(" 0"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, kOwnLv, "CH1").data, sz(" 1440"));
        QCOMPARE(folderEntries(), QStringList({"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
        // Lines of an unknown kind are normal in a shared store, so they cause no message.
        QCOMPARE(warnings.lines(), QStringList());
    }

    // Which line a read takes when several name the value, or when its line is no value we read.
    void valueThatCounts_data() {
        QTest::addColumn<QByteArray>("content");
        // QTest wants the streamed type to match the column's type. The status constants are
        // passed without a cast, so this column has to be a long like them.
        QTest::addColumn<long>("status");
        QTest::addColumn<QByteArray>("data");
        const QByteArray s = "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n";
        QTest::newRow("last one wins") << s + "\"a\"=\"1\"\n\"A\"=\"2\"\n" << ERROR_SUCCESS << sz("2");
        // The last section is written in lower case with a doubled and a trailing backslash, and
        // still names the key S. Its "a" therefore overrides the first one, while the "a" of T in
        // between does not count.
        QTest::newRow("key's second section") << s + "\"a\"=\"1\"\n[HKEY_CURRENT_USER\\T]\n\"a\"=\"t\"\n["
                                                     "hkey_current_user\\\\s\\]\n\"a\"=\"3\"\n"
                                              << ERROR_SUCCESS << sz("3");
        QTest::newRow("deleted after") << s + "\"a\"=\"1\"\n\"a\"=-\n"
                                       << ERROR_FILE_NOT_FOUND << QByteArray();
        // The last line that names the value decides even if its type is unknown. The older "1"
        // must not show through, or the program would act on a value that another writer has
        // replaced.
        QTest::newRow("unknown type after") << s + "\"a\"=\"1\"\n\"a\"=str(7):\"x\"\n"
                                            << ERROR_FILE_NOT_FOUND << QByteArray();
        QTest::newRow("after a broken section line")
            << s + "\"a\"=\"1\"\n[HKEY_CURRENT_USER\\S\n\"a\"=\"2\"\n"
            << ERROR_SUCCESS << sz("1");
        QTest::newRow("after a section of another root")
            << s + "\"a\"=\"1\"\n[HKEY_LOCAL_MACHINE\\S]\n\"a\"=\"2\"\n"
            << ERROR_SUCCESS << sz("1");
        // The line ends in a comma and a backslash but is no hex value, so it does not continue.
        // If it did, it would swallow the "a" line below it.
        QTest::newRow("after a line ending in a backslash") << s + "\"b\"=str(1):x=hex,\\\n\"a\"=\"1\"\n"
                                                            << ERROR_SUCCESS << sz("1");
        QTest::newRow("8-bit text") << s + "\"a\"=\"M\xfcnchen\"\n" << ERROR_SUCCESS << sz("M\xfcnchen");
        // Only an escaped backslash and an escaped quote are undone. The sequence \n stays a
        // backslash and an "n" and does not become a line break.
        QTest::newRow("escapes") << s + "\"a\"=\"C:\\\\x \\\"q\\\" \\n\"\n"
                                 << ERROR_SUCCESS << sz("C:\\x \"q\" \\n");
        QTest::newRow("deleted key") << QByteArray("REGEDIT4\n\n[-HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n")
                                     << ERROR_FILE_NOT_FOUND << QByteArray();
    }
    void valueThatCounts() {
        QFETCH(QByteArray, content);
        QFETCH(long, status);
        QFETCH(QByteArray, data);
        writeFile(userStore(), content);
        const Read r = readValue(HKEY_CURRENT_USER, "S", "a");
        QCOMPARE(r.status, status);
        // Also compared for rows that find nothing, where data must have stayed empty.
        QCOMPARE(r.data, data);
        QCOMPARE(readFile(userStore()), content);
    }

    // Stored text is 8-bit: the sibling's code page reads as the characters it means, UTF-8 as UTF-8.
    void eightBitTextReadsAsText() {
        // The byte fc alone is not valid UTF-8 and is taken as a code page character, while c3 bc
        // is. Both names thus read as the same word, which is where GetRegistryString() differs
        // from QueryValue(), whose data keeps the raw byte.
        writeFile(userStore(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"latin\"=\"M\xfcnchen\"\n"
                               "\"utf8\"=\"M\xc3\xbcnchen\"\n");
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, "S", "latin"), QString::fromUtf8("M\xc3\xbcnchen"));
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, "S", "utf8"), QString::fromUtf8("M\xc3\xbcnchen"));
    }

    // A value whose line we cannot read keeps that line; ours goes right after it and counts.
    void writeAfterALineWeCannotRead_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("deletion") << QByteArray("\"a\"=-\n");
        QTest::newRow("other format") << QByteArray("\"a\"=str(7):\"x\"\n");
        // The damaged value spans two lines. The new line has to go after the indented "01", since
        // between the two it would tear the continued value apart.
        QTest::newRow("damaged hex") << QByteArray("\"a\"=hex:0g,\\\n  01\n");
    }
    void writeAfterALineWeCannotRead() {
        QFETCH(QByteArray, line);
        const QByteArray head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"z\"=\"1\"\n" + line;
        const QByteArray tail = "\"b\"=\"2\"\n";
        writeFile(userStore(), head + tail);
        // The value is written as "A" while the file has "a". The new line carries the caller's
        // spelling, and the next write, as "a", finds that line again and leaves its spelling
        // alone.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "A", REG_SZ, sz("new")), ERROR_SUCCESS);
        QCOMPARE(readFile(userStore()), head + "\"A\"=\"new\"\n" + tail);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz("new"));
        // From then on the value's own line is ours, and is changed in place.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("newer")), ERROR_SUCCESS);
        QCOMPARE(readFile(userStore()), head + "\"A\"=\"newer\"\n" + tail);
    }

    // New values go after the last value of their key's last section, not after what follows it.
    void newValueJoinsItsSection() {
        // Between the last value of S and the section of T lie a blank line and a comment about T.
        // The new value has to go above both, or the comment would end up separated from what it
        // describes.
        writeFile(userStore(),
                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n\n; about T\n[HKEY_CURRENT_USER\\T]\n");
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "b", REG_SZ, sz("2")), ERROR_SUCCESS);
        QCOMPARE(readFile(userStore()),
                 QByteArray("REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\n"
                            "; about T\n[HKEY_CURRENT_USER\\T]\n"));
        // Setting a value to what it already is writes nothing.
        const kit::Identity before = kit::identity(userStore());
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "b", REG_SZ, sz("2")), ERROR_SUCCESS);
        QCOMPARE(kit::identity(userStore()), before);
    }

    // A file with nothing but blanks and comments is an empty store: the first write adds the header.
    void blankFileIsAnEmptyStore_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\n \n");
        QTest::newRow("comment") << QByteArray("; settings of both programs\n");
    }
    void blankFileIsAnEmptyStore() {
        QFETCH(QByteArray, content);
        writeFile(userStore(), content);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").status, ERROR_FILE_NOT_FOUND);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("1")), ERROR_SUCCESS);
        const QByteArray after = readFile(userStore());
        // The header goes in front of what is already there. With the comment row the file then
        // starts with REGEDIT4 followed by the untouched comment line.
        QVERIFY2(after.startsWith("REGEDIT4\n" + content), after);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz("1"));
    }

    // --- Files that are no store --------------------------------------------------------------------

    // Reads find nothing and writes are refused; the file is never moved, rewritten or copied, and
    // one line on stderr says why.
    void notAStoreIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\"\n");
        QTest::newRow("other text") << QByteArray("Dear diary,\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\"\n");
        // The length is given because the first byte is zero and would otherwise end the literal
        // at once: 3 bytes of junk and 8 of text make 11. The header word counts only at the start
        // of the file, not somewhere behind other bytes.
        QTest::newRow("binary junk") << QByteArray("\x00\x01\x02REGEDIT4", 11);
        // A byte order mark of 2 bytes and ten characters of 2 bytes each make 22. The literal is
        // split before the "4" because \0 followed by a digit would be read as one longer octal
        // escape.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfeR\0E\0G\0E\0D\0I\0T\0"
                                              "4\0\r\0\n\0",
                                              22);
    }
    void notAStoreIsLeftAlone() {
        QFETCH(QByteArray, content);
        writeFile(userStore(), content);
        const kit::Identity before = kit::identity(userStore());
        const kit::Warnings warnings;

        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").status, ERROR_FILE_NOT_FOUND);
        QCOMPARE(GetRegistryString(HKEY_CURRENT_USER, "S", "a"), QString());
        // Preset so that the check for 0 shows that a refused CreateKey clears the handle.
        RegKey key = 7;
        QCOMPARE(kzreg::CreateKey(HKEY_CURRENT_USER, "S", 0x3F, &key), ERROR_BADDB);
        QCOMPARE(key, RegKey(0));
        QCOMPARE(kzreg::SetValue(HKEY_CURRENT_USER, "a", REG_SZ, sz("x")), ERROR_BADDB);

        QCOMPARE(kit::identity(userStore()), before);
        QCOMPARE(readFile(userStore()), content);
        // The lock file exists although nothing was stored: a write takes its lock even if it then
        // finds that the file is no store. There is no backup copy and no temporary.
        QCOMPARE(folderEntries(), QStringList({"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
        // Two reads and two refused writes produce one line together, so a program that reads many
        // settings does not flood stderr.
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY2(warnings.lines()[0].contains(userStore()) &&
                     warnings.lines()[0].contains("not a REGEDIT4 file"),
                 qPrintable(warnings.lines()[0]));
    }

    // A store past a sane size is not loaded at all (it used to cost seconds and a gigabyte per read).
    void oversizedStoreIsRefused() {
        writeFile(userStore(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\"\n");
        // Extends the file with zeros to 100 MiB without filling the disk. The beginning is still
        // a valid store, so only the size can be the reason for the refusal.
        QVERIFY(::truncate(QFile::encodeName(userStore()).constData(), 100 << 20) == 0);
        const kit::Identity before = kit::identity(userStore());
        const kit::Warnings warnings;
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").status, ERROR_FILE_NOT_FOUND);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("c")), ERROR_FILE_TOO_LARGE);
        QCOMPARE(kit::identity(userStore()), before);
        QCOMPARE(warnings.count("is larger than 16 MiB"), 1);

        // Nor is a store let grow past that size.
        QByteArray full = "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"";
        // Sized so that the finished store is one byte below the limit. The text before the value
        // takes 37 bytes and its end takes 2, so 16777216 - 37 - 3 = 16777176 times "x" gives a
        // file of 16777215 bytes. It still loads, but another value no longer fits.
        const QByteArray text((16 << 20) - full.size() - 3, 'x');
        full += text + "\"\n";
        writeFile(userStore(), full);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz(text));
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "b", REG_SZ, sz("more")), ERROR_FILE_TOO_LARGE);
        // The refused write must leave the full store as it was, neither cut short nor partly
        // written.
        QCOMPARE(readFile(userStore()), full);
    }

    // One key 1,000 levels deep: writes touch its one line instead of spelling out 1,000 sections.
    void deepKeyCostsItsOwnSize() {
        QStringList parts;
        for (int i = 0; i < 1000; ++i)
            parts << "k";
        const QString deep = parts.join('\\');
        const QByteArray content = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + deep.toUtf8() + "]\n\"v\"=\"1\"\n";
        writeFile(userStore(), content);

        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\App", "x", REG_SZ, sz("1")), ERROR_SUCCESS);
        QCOMPARE(readFile(userStore()), content + "\n[HKEY_CURRENT_USER\\Software\\App]\n\"x\"=\"1\"\n");
        QCOMPARE(readValue(HKEY_CURRENT_USER, deep, "v").data, sz("1"));
        // A key halfway down exists only through the deep section line. It must not pick up the
        // value "v" that belongs to the deepest key.
        QCOMPARE(readValue(HKEY_CURRENT_USER, parts.mid(0, 500).join('\\'), "v").status,
                 ERROR_FILE_NOT_FOUND);

        const qint64 size = QFileInfo(userStore()).size();
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\" + deep, "y", REG_SZ, sz("2")), ERROR_SUCCESS);
        // The path takes 1999 characters, 1000 letters and 999 separators, and the rest of the new
        // section and its value fits well within the spare 100 bytes. Sections for the parents
        // would add about a megabyte.
        QVERIFY(QFileInfo(userStore()).size() < size + deep.size() + 100);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "Software\\" + deep, "y").data, sz("2"));
    }

    // --- Links and other things in the store's place ---------------------------------------------------

    // A dotfile manager's link: the file it points to is updated (atomically, beside itself) and the
    // link stays a link.
    void linkedStoreIsWrittenThrough_data() {
        QTest::addColumn<bool>("relative");
        QTest::newRow("absolute link") << false;
        QTest::newRow("relative link") << true;
    }
    void linkedStoreIsWrittenThrough() {
        QFETCH(bool, relative);
        const QString dotfiles = homeFolder() + "/dotfiles";
        QDir(dotfiles).removeRecursively();
        const QString target = dotfiles + "/settings.reg";
        const QByteArray content = "REGEDIT4\n; mine\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n";
        writeFile(target, content);
        // Mode 0640 is chosen so that the check at the end means something: the file is replaced
        // by a new one, which has to take over the mode of the old.
        QFile::setPermissions(target,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        // A relative link is resolved from the folder that holds the link, so the path is worked
        // out from there and not from the working directory.
        const QString linkText = relative ? QDir(storeFolder()).relativeFilePath(target) : target;
        QVERIFY(kit::makeLink(linkText, userStore()));

        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz("1"));
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("2")), ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "T", "b", REG_SZ, sz("3")), ERROR_SUCCESS);

        QCOMPARE(QFile::symLinkTarget(userStore()), target);
        QCOMPARE(QFileInfo(userStore()).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        QVERIFY(readFile(target).startsWith("REGEDIT4\n; mine\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"2\"\n"));
        QCOMPARE(readValue(HKEY_CURRENT_USER, "T", "b").data, sz("3"));
        QCOMPARE(kit::identity(target).mode & 07777, mode_t(0640));
        // Neither a temporary nor a lock file stays beside the target. The lock lies beside the
        // link, in the store's own folder, as the next line shows.
        QCOMPARE(kit::entries(dotfiles), QStringList({"settings.reg"}));
        QCOMPARE(folderEntries(), QStringList({"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
    }

    // A link to nothing reads as an empty store; a write does not create a file where it points.
    void danglingStoreLink() {
        const QString target = homeFolder() + "/dotfiles/missing.reg";
        QFile::remove(target);
        QVERIFY(kit::makeLink(target, userStore()));
        const kit::Warnings warnings;
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").status, ERROR_FILE_NOT_FOUND);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("1")), ERROR_ACCESS_DENIED);
        QVERIFY(!QFileInfo::exists(target));
        // Shows that the refused write did not put a regular file in the link's place either.
        QVERIFY(QFileInfo(userStore()).isSymLink());
        // One line covers the read and the write.
        QCOMPARE(warnings.count("is a link to a missing file"), 1);
    }

    // A link to a file this user may not write (another user's, a read-only one) never has it
    // replaced, not even where the folder would let any user rename over it; one line on stderr per
    // run says why. The writer runs as an unprivileged user, with the shared folder's files root's.
    void linkToUnwritableFileIsNeverReplaced_data() {
        // Skipping in the data function skips the whole test, so the rows below can rely on
        // running as root.
        if (::geteuid() != 0)
            QSKIP("needs root, to give the linked file another owner and write as another user");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("usersOwn");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("reason"); // "" when the write goes through
        // Mode 0777 lets any user rename a new file over root's. The kernel would not stop that,
        // so the refusal has to come from the store's own check of the target.
        QTest::newRow("root's file, open folder")
            << 0777 << false << 0644 << "a file this user may not write";
        QTest::newRow("root's file, sticky folder")
            << 01777 << false << 0644 << "a file this user may not write";
        // Here the file itself may be written, but in a sticky folder only the owner of a file,
        // the owner of the folder or root may rename over it. The replacement cannot work, and the
        // message gives that reason instead.
        QTest::newRow("root's writable file, sticky folder")
            << 01777 << false << 0666 << "only its owner may replace it";
        QTest::newRow("own read-only file, open folder")
            << 0777 << true << 0444 << "a file this user may not write";
        QTest::newRow("own file, open folder") << 0777 << true << 0644 << "";
    }
    void linkToUnwritableFileIsNeverReplaced() {
        QFETCH(int, folderMode);
        QFETCH(bool, usersOwn);
        QFETCH(int, fileMode);
        QFETCH(QString, reason);
        // Declared before the temporary folder so that it is destroyed after it: the folders above
        // stay passable until everything below them is gone.
        const PassableFolders passable;
        QTemporaryDir scratch(QDir::tempPath() + "/others-XXXXXX");
        // QTemporaryDir makes its folder private to its owner, here root. The other user only
        // needs to pass through it to reach "user" and "shared".
        QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0711) == 0);
        const QString user = scratch.path() + "/user";
        const QString shared = scratch.path() + "/shared";
        const QString target = shared + "/settings.reg";
        // Written out by hand because userStore() would name the store of this process. It has to
        // match the XDG_CONFIG_HOME that the writer is given below.
        const QString store = user + "/config/ORVELsoft/registry/HKEY_CURRENT_USER.reg";
        const QByteArray content = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Race]\n\"A-0\"=\"old\"\n";
        writeFile(target, content);
        QVERIFY(kit::makeLink(target, store));
        QVERIFY(QDir().mkpath(user + "/runtime"));
        // Only the user's own tree changes hands, with the link in it. The shared folder and the
        // file in it stay root's unless the row says otherwise.
        QVERIFY(chownTree(user, kOtherUser));
        QVERIFY(::chmod(QFile::encodeName(user + "/runtime").constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(fileMode)) == 0);
        if (usersOwn)
            QVERIFY(::chown(QFile::encodeName(target).constData(), kOtherUser, kOtherUser) == 0);
        // Recorded after the last change of mode and owner, so any later difference comes from the
        // writer.
        const kit::Identity before = kit::identity(target);

        // Three values, each a write of its own.
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the writer away from the folders of the test itself, which belong to root and
        // which the other user could not write.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
            env.insert(name, user);
        env.insert("XDG_CONFIG_HOME", user + "/config");
        env.insert("XDG_RUNTIME_DIR", user + "/runtime");
        writer.setProcessEnvironment(env);
        const QString id = QString::number(kOtherUser);
        // Dropping the extra groups matters as much as changing the ids, because access through
        // one of root's groups could let a write succeed that the row expects to fail.
        writer.start("setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                 QCoreApplication::applicationDirPath() + "/kz_registry_writer", "A", "3"});
        QVERIFY(writer.waitForFinished(-1));
        // Keeps only the lines about the store, since other messages on stderr would upset the
        // count.
        const QStringList said =
            QString::fromLocal8Bit(writer.readAllStandardError()).split('\n').filter("settings store");

        QCOMPARE(kit::entries(shared), QStringList({"settings.reg"}));
        QVERIFY(QFileInfo(store).isSymLink());
        if (reason.isEmpty()) {
            QCOMPARE(writer.exitCode(), 0);
            // A-2 is the last of the three values, so the writer got through to the end and stored
            // it in the link's target.
            QVERIFY(readFile(target).contains("\"A-2\"=\"A 2\""));
            QCOMPARE(said, QStringList());
            return;
        }
        QCOMPARE(writer.exitCode(), 1);
        QCOMPARE(kit::identity(target), before);
        QCOMPARE(QFileInfo(target).ownerId(), usersOwn ? kOtherUser : 0u);
        QCOMPARE(readFile(target), content);
        // Three refused writes in one run share a single line, which has to name the link, its
        // target and the reason.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(store) && said[0].contains(target) && said[0].contains(reason),
                 qPrintable(said[0]));
    }

    // Nothing but a regular file is ever opened as the store, so a FIFO does not stop the program.
    void nonRegularStoreNeverBlocks_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("FIFO") << false;
        QTest::newRow("link to a FIFO") << true;
    }
    void nonRegularStoreNeverBlocks() {
        QFETCH(bool, throughLink);
        const QString fifo = throughLink ? homeFolder() + "/fifo" : userStore();
        // With a link in between, the FIFO lies in the home folder, which init() does not clear,
        // so one from an earlier run is removed first.
        QFile::remove(fifo);
        QVERIFY(kit::makeFifo(fifo));
        if (throughLink)
            QVERIFY(kit::makeLink(fifo, userStore()));
        const kit::Warnings warnings;
        // Opening a FIFO for reading normally waits until someone opens it for writing, and here
        // nobody does. The time limit turns such a wait into a failed test; an empty result means
        // that the call did not come back in time.
        const auto read =
            kit::within<long>(kit::kNoHangMs, [] { return readValue(HKEY_CURRENT_USER, "S", "a").status; });
        QVERIFY2(read, "a read waited on the FIFO");
        QCOMPARE(*read, ERROR_FILE_NOT_FOUND);
        const auto write = kit::within<long>(
            kit::kNoHangMs, [] { return writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("1")); });
        QVERIFY2(write, "a write waited on the FIFO");
        QCOMPARE(*write, ERROR_ACCESS_DENIED);
        // The FIFO must still be there as a FIFO: the write may not have replaced it with a
        // regular store.
        QVERIFY(kit::identity(fifo).exists && S_ISFIFO(kit::identity(fifo).mode));
        QCOMPARE(warnings.count("is not a regular file"), 1);
        QFile::remove(fifo);
    }

    // --- The lock ----------------------------------------------------------------------------------------

    // The lock file is ours, in our folder: a link or a FIFO put in its place is not followed, opened
    // for use or written, and the write fails instead.
    void lockFileNeverFollowsLinks_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to nothing") << "missing";
        QTest::newRow("link to a file") << "file";
        QTest::newRow("FIFO") << "fifo";
    }
    void lockFileNeverFollowsLinks() {
        QFETCH(QString, kind);
        const QString lockFile = userStore() + ".lock";
        const QString elsewhere = homeFolder() + "/victim";
        QFile::remove(elsewhere);
        if (kind == "file")
            writeFile(elsewhere, "the user's own file\n");
        if (kind == "fifo")
            QVERIFY(kit::makeFifo(lockFile));
        else
            QVERIFY(kit::makeLink(elsewhere, lockFile));
        // For the rows without a file there, this records that nothing exists. The same comparison
        // after the write then proves that the lock did not create a file through the link.
        const kit::Identity before = kit::identity(elsewhere);
        const kit::Warnings warnings;

        const auto write = kit::within<long>(
            kit::kNoHangMs, [] { return writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("1")); });
        QVERIFY2(write, "the lock waited on its FIFO");
        QCOMPARE(*write, ERROR_ACCESS_DENIED);
        QCOMPARE(kit::identity(elsewhere), before);
        // Without its lock a write must not go ahead, so no store may appear.
        QVERIFY(!QFileInfo::exists(userStore()));
        QCOMPARE(warnings.count("cannot be locked"), 1);
        QFile::remove(elsewhere);
    }

    // A lock that another program keeps makes a write fail after a few seconds, leaving the store as
    // it was; reads never wait for it.
    void lockKeptElsewhere() {
        // Also creates the lock file, which the open below expects to find because it does not
        // pass O_CREAT.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("1")), ERROR_SUCCESS);
        const QByteArray before = readFile(userStore());
        const int other = ::open(QFile::encodeName(userStore() + ".lock").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(other >= 0);
        // A flock belongs to the opened file and not to the process. This second descriptor
        // therefore shuts out the store's own lock attempt just as another program would.
        QCOMPARE(::flock(other, LOCK_EX), 0);
        const kit::Warnings warnings;

        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz("1"));
        const auto write = kit::within<long>(
            kit::kNoHangMs, [] { return writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("2")); });
        QVERIFY2(write, "the write waited for the lock without a bound");
        // The write must give up by itself with its own status, before the test's time limit runs
        // out.
        QCOMPARE(*write, ERROR_TIMEOUT);
        // The writes that follow (End stores several values) fail the same way, after a short wait.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "b", REG_SZ, sz("3")), ERROR_TIMEOUT);
        ::close(other);
        QCOMPARE(readFile(userStore()), before);
        QCOMPARE(warnings.count("stayed locked by another program"), 2);

        // Closing the descriptor released the lock, so the same write now succeeds: the earlier
        // timeouts leave nothing behind that blocks later writes.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("2")), ERROR_SUCCESS);
    }

    // --- Temporary files -----------------------------------------------------------------------------

    // A write first removes the temporaries of its store that writers killed mid-write left (beside
    // the file it replaces), and nothing else: not a live writer's, not a file of a similar name or
    // another store's, nor anything that is no regular file of ours.
    void deadTemporariesAreRemoved_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name"); // %1: the replaced file's name; "" for a writer's own
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("removed");
        QTest::newRow("killed writer's") << "killed writer"
                                         << "" << false << true;
        QTest::newRow("killed writer's, beside a link's target") << "killed writer"
                                                                 << "" << true << true;
        // Fits the name pattern, a mark and six letters or digits, and nobody holds a lock on it.
        // That is enough to count as dead, so it goes.
        QTest::newRow("leftover that was never locked") << "file"
                                                        << "%1.tmp-a1B2c3" << false << true;
        QTest::newRow("live writer's") << "live writer"
                                       << "" << false << false;
        // Five characters, seven characters and a dot among six are near misses. Each breaks one
        // part of the pattern and must be left alone.
        QTest::newRow("five characters") << "file"
                                         << "%1.tmp-a1B2c" << false << false;
        QTest::newRow("seven characters") << "file"
                                          << "%1.tmp-a1B2c3d" << false << false;
        QTest::newRow("not letters or digits") << "file"
                                               << "%1.tmp-a1.2c3" << false << false;
        QTest::newRow("another mark") << "file"
                                      << "%1.bak-a1B2c3" << false << false;
        QTest::newRow("another store's") << "file"
                                         << "HKEY_CLASSES_ROOT.reg.tmp-a1B2c3" << false << false;
        // Temporaries are named after the file that is replaced, which is the link's target. One
        // that bears the link's name in the target's folder is therefore not a leftover of this
        // store.
        QTest::newRow("the link's name, beside its target")
            << "file"
            << "HKEY_CURRENT_USER.reg.tmp-a1B2c3" << true << false;
        QTest::newRow("another user's") << "other user's file"
                                        << "%1.tmp-a1B2c3" << false << false;
        // "link01", like "fifo01" and "fold01" below, fits the six-character pattern. Only the
        // kind of the entry can save it from being removed.
        QTest::newRow("link") << "link"
                              << "%1.tmp-link01" << false << false;
        QTest::newRow("FIFO") << "FIFO"
                              << "%1.tmp-fifo01" << false << false;
        QTest::newRow("folder") << "folder"
                                << "%1.tmp-fold01" << false << false;
    }
    void deadTemporariesAreRemoved() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, throughLink);
        QFETCH(bool, removed);
        if (kind == "other user's file" && ::geteuid() != 0)
            QSKIP("needs root, to give the leftover another owner");
        const QString target = throughLink ? homeFolder() + "/dotfiles/settings.reg" : userStore();
        writeFile(target, "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n");
        if (throughLink)
            QVERIFY(kit::makeLink(target, userStore()));
        QString entry = QFileInfo(target).absolutePath() + '/' +
                        QString(name).replace("%1", QFileInfo(target).fileName());
        const QString elsewhere = homeFolder() + "/victim";
        QFile::remove(elsewhere);
        // Lives to the end of the function, so a live writer keeps its lock during the store write
        // and is killed only after the checks.
        std::optional<HalfWriter> writer;
        if (kind.endsWith("writer")) {
            writer.emplace(target);
            // A real writer picks its own random name, so the path worked out from the empty name
            // column is replaced by the one it reports.
            entry = writer->path();
            QVERIFY(!entry.isEmpty());
            if (kind == "killed writer")
                writer->kill();
        } else if (kind == "link") {
            writeFile(elsewhere, "the user's own file\n");
            QVERIFY(kit::makeLink(elsewhere, entry));
        } else if (kind == "FIFO") {
            QVERIFY(kit::makeFifo(entry));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(entry));
        } else {
            writeFile(entry, "REGEDIT4\n\n[HKEY_CURR");
            if (kind == "other user's file")
                QVERIFY(::chown(QFile::encodeName(entry).constData(), kOtherUser, kOtherUser) == 0);
        }
        const kit::Identity before = kit::identity(entry);
        // The file behind the link is watched separately: removing or opening the link's target by
        // mistake would show here even if the link itself were untouched.
        const kit::Identity victim = kit::identity(elsewhere);

        const auto write = kit::within<long>(
            kit::kNoHangMs, [] { return writeValue(HKEY_CURRENT_USER, "S", "a", REG_SZ, sz("2")); });
        QVERIFY2(write, "the clean-up waited on a FIFO");
        QCOMPARE(*write, ERROR_SUCCESS);
        QCOMPARE(readValue(HKEY_CURRENT_USER, "S", "a").data, sz("2"));
        if (removed)
            QVERIFY2(!kit::identity(entry).exists, qPrintable(entry));
        else
            QCOMPARE(kit::identity(entry), before);
        QCOMPARE(kit::identity(elsewhere), victim);
        // Nor does the write leave a temporary of its own.
        QStringList expected = {QFileInfo(target).fileName()};
        // The lock lies beside the store's own path. When that is a link, the target's folder gets
        // no lock file.
        if (!throughLink)
            expected << QFileInfo(target).fileName() + ".lock";
        if (!removed)
            expected << QFileInfo(entry).fileName();
        expected.sort();
        QCOMPARE(kit::entries(QFileInfo(target).absolutePath()), expected);
        if (kind == "folder")
            QDir(entry).removeRecursively();
        else
            QFile::remove(entry);
        QFile::remove(elsewhere);
    }

    // Reads while two other processes keep rewriting the store see the old store or the new one,
    // never none: the value that is not being written, and the one whose length keeps changing.
    void readersSeeOldOrNew() {
        // The writers never touch "Fixed", yet every write replaces the file that holds it. A
        // reader that catches a missing or half-written store would find it empty.
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\Race", "Fixed", REG_SZ, sz("still here")),
                 ERROR_SUCCESS);
        QCOMPARE(writeValue(HKEY_CURRENT_USER, "Software\\Race", "Shared", REG_SZ, sz("start")),
                 ERROR_SUCCESS);
        const QString writer = QCoreApplication::applicationDirPath() + "/kz_registry_writer";
        QProcess first, second;
        for (auto [process, prefix] : {std::pair{&first, "A"}, std::pair{&second, "B"}}) {
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(writer, {prefix, "300", "Shared"});
            // A helper that cannot be started fails the test here, where the cause is plain, and
            // not through a loop that ends too early.
            QVERIFY(process->waitForStarted());
        }
        int reads = 0;
        QStringList wrong;
        while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
            const QString fixed = GetRegistryString(HKEY_CURRENT_USER, "Software\\Race", "Fixed");
            const QString shared = GetRegistryString(HKEY_CURRENT_USER, "Software\\Race", "Shared");
            if (fixed != "still here")
                wrong << "Fixed=" + fixed;
            // Accepts the starting text or what a writer stores: its prefix, a number and a run of
            // "x" whose length varies. An empty result, as from a missing value, does not match
            // and is recorded.
            if (!QRegularExpression("^(start|[AB] \\d+ x*)$").match(shared).hasMatch())
                wrong << "Shared=" + shared;
            ++reads;
            // QProcess learns through the event loop that its child has ended. Without this call
            // state() would keep saying "running" and the loop would not end.
            QCoreApplication::processEvents();
        }
        for (QProcess *process : {&first, &second}) {
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        // Guards against passing without having read anything while the writers were at work.
        QVERIFY(reads > 0);
        QCOMPARE(wrong, QStringList());
    }
};

KZ_TEST_MAIN(TestRegistry)
#include "tst_registry.moc"
