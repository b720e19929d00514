// The .zip association: the desktop entry (its Exec line read back by the format's rules, by the
// desktop's own tools and by the validator), the link used for a program in an odd folder, the default
// in mimeapps.list with every other line kept, the atomic replacement of that file, and the refusal of
// pipes and other files that are no regular files. A refusal that waited would hang this program until
// ctest's timeout ends it.
#include "platform/association.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
QString configHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}
QString desktopFile() {
    return dataHome() + QStringLiteral("/applications/kazmo-zip.desktop");
}
QString mimeappsList() {
    return configHome() + QStringLiteral("/mimeapps.list");
}
QString iconFile() {
    return dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/kazmo-zip.svg");
}

// Where a link points, empty when the path is no link.
QString linkTarget(const QString &path) {
    std::error_code error;
    return QFile::decodeName(
        std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error).c_str());
}

using kztest::readFile;
using kztest::writeFile;

// The value of a key in the [Desktop Entry] group, as written (still escaped).
QString entryValue(const QByteArray &entry, const QString &key) {
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(entry).split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (inGroup && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// The arguments of an Exec value as the desktop entry format defines them: the string escapes of the
// file first, then blanks between arguments, double quotes around an argument (inside them a
// backslash before a quote, backtick, dollar or backslash), and "%%" for a percent sign. Field codes
// such as %f stay as they are.
QStringList execArguments(const QString &value) {
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        unescaped += next == u's'   ? QChar(u' ')
                     : next == u'n' ? QChar(u'\n')
                     : next == u't' ? QChar(u'\t')
                     : next == u'r' ? QChar(u'\r')
                                    : next;
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false, started = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            started = true;
        } else if (c == u' ' && !inQuotes) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments << current;
    for (QString &argument : arguments)
        if (argument != u"%f")
            argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// A stand-in for the program: writes its arguments, one a line, to the file "received" beside it (beside
// the program itself when it was started through a link).
QString makeRecordingProgram(const QString &folder) {
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/kazmo-zip");
    writeFile(program,
              "#!/bin/sh\nhere=$(dirname \"$(readlink -f \"$0\")\")\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/received\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

// Points XDG_DATA_HOME elsewhere while it lives.
class DataHomeAt {
public:
    explicit DataHomeAt(const QString &folder) : saved(qgetenv("XDG_DATA_HOME")) {
        if (!folder.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    ~DataHomeAt() { qputenv("XDG_DATA_HOME", saved); }

private:
    QByteArray saved;
};

// Every entry below the user folders with its type, link target or content, to tell that nothing
// changed.
QStringList userFolders() {
    QStringList entries;
    for (const QString &root : {dataHome(), configHome()}) {
        QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st;
            ::lstat(QFile::encodeName(path).constData(), &st);
            const QString what = S_ISLNK(st.st_mode)   ? "link to " + linkTarget(path)
                                 : S_ISREG(st.st_mode) ? "file " + QString::fromUtf8(readFile(path))
                                                       : QString::number(st.st_mode & S_IFMT, 8);
            entries << path + u' ' + what;
        }
    }
    entries.sort();
    return entries;
}

// Puts something that is no regular file (or, as "file", a file of the user's) at the path.
void putInTheWay(const QString &path, const QString &kind) {
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    if (kind == u"pipe") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, name.constData());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == u"device") {
        // A node of its own, never a link to one of the system's: a fault that replaced what the link
        // names would replace the system's device.
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    } else if (kind == u"link to a pipe") {
        const QString pipe = configHome() + QStringLiteral("/a pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, path));
    } else {
        writeFile(path, "mine");
    }
}

// What the desktop tool printed, trimmed.
QString run(const QString &tool, const QStringList &arguments, const QProcessEnvironment &env = {}) {
    return QString::fromLocal8Bit(kztest::runTool(tool, arguments, {}, env).output).trimmed();
}

// Without a desktop named, the desktop tools take their generic way through mimeapps.list. xdg-open
// goes there only with a display named; none is ever opened on it.
QProcessEnvironment genericDesktop() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert("DISPLAY", ":65000");
    return env;
}

} // namespace

class TestAssociation : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A cache tool still at work from the case before would write into the folders removed here.
        QVERIFY(association::WaitForMimeCacheRefresh());
        QDir(dataHome()).removeRecursively();
        QDir(configHome()).removeRecursively();
        QDir().mkpath(configHome());
    }

    void desktopEntryFields() {
        const QByteArray entry = association::DesktopEntry(QStringLiteral("/opt/kazmo/kazmo-zip"));
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QCOMPARE(entryValue(entry, "Type"), QStringLiteral("Application"));
        QCOMPARE(entryValue(entry, "Name"), QStringLiteral("KAZMO-Zip"));
        QCOMPARE(entryValue(entry, "MimeType").split(u';', Qt::SkipEmptyParts),
                 QStringList{"application/zip"});
        QCOMPARE(entryValue(entry, "Icon"), QStringLiteral("kazmo-zip"));
        QCOMPARE(entryValue(entry, "Terminal"), QStringLiteral("false"));
        // A plain path stays bare, so even readers that split the line at blanks find the program.
        QCOMPARE(entryValue(entry, "Exec"), QStringLiteral("/opt/kazmo/kazmo-zip %f"));
    }

    // Whatever the program's folder is called, the Exec line gives back its path and one file.
    void execNamesTheProgram_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/usr/local/bin/kazmo-zip";
        QTest::newRow("blanks") << "/home/me/My Programs/KAZMO Zip/kazmo-zip";
        QTest::newRow("double quotes") << "/opt/\"quoted\"/kazmo-zip";
        QTest::newRow("dollar and backtick") << "/opt/$HOME/`id`/kazmo-zip";
        QTest::newRow("backslash") << "/opt/back\\slash/kazmo-zip";
        QTest::newRow("percent") << "/opt/100%f/kazmo-zip";
        QTest::newRow("apostrophe and brackets") << "/opt/it's (mine)/kazmo-zip";
        QTest::newRow("tab") << "/opt/a\tb/kazmo-zip";
    }
    void execNamesTheProgram() {
        QFETCH(QString, program);
        const QString exec = entryValue(association::DesktopEntry(program), "Exec");
        QCOMPARE(execArguments(exec), (QStringList{program, "%f"}));
    }

    // The desktop's own launcher starts a program kept in a folder with blanks and odd characters,
    // with the archive as its one argument: through our link, or by the quoted path where the data
    // folder itself is not plain (GLib refuses a "%%" there, so no such row).
    void launcherStartsProgramInOddFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("oddDataFolder");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("blanks, apostrophe, dollar") << "My Programs/it's $odd" << false << true;
        QTest::newRow("percent") << "100%f" << false << true;
        QTest::newRow("non-ASCII") << QString::fromUtf8("Programme/\u00dcber") << false << true;
        QTest::newRow("data folder not plain either") << "My Programs/it's $odd" << true << false;
    }
    void launcherStartsProgramInOddFolder() {
        QFETCH(QString, folder);
        QFETCH(bool, oddDataFolder);
        QFETCH(bool, throughLink);
        if (QStandardPaths::findExecutable("gio").isEmpty())
            QSKIP("gio is not installed");
        QTemporaryDir root;
        const DataHomeAt data(oddDataFolder ? root.filePath("my data") : QString());
        folder = root.filePath(folder);
        const QString program = makeRecordingProgram(folder);
        QVERIFY(association::RegisterZipAssociation(program, "<svg/>").written);
        const QString started = execArguments(entryValue(readFile(desktopFile()), "Exec")).value(0);
        QCOMPARE(started, throughLink ? association::LinkPath() : program);
        QCOMPARE(linkTarget(association::LinkPath()), throughLink ? program : QString());
        const QString archive = root.filePath("an archive.zip");
        writeFile(archive, "PK\5\6" + QByteArray(18, '\0'));
        run("gio", {"launch", desktopFile(), archive}, genericDesktop());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + "/received"); }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return readFile(folder + "/received") == archive.toUtf8() + '\n'; },
                                10000));
    }

    // After the button the desktop's tools name our entry as the default, and "open" on an archive
    // starts the program with it.
    void desktopToolsSeeTheDefault() {
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-utils are not installed");
        QTemporaryDir root;
        const QString program = makeRecordingProgram(root.filePath("bin"));
        QVERIFY(association::RegisterZipAssociation(program, "<svg/>").written);
        QCOMPARE(run("xdg-mime", {"query", "default", "application/zip"}, genericDesktop()),
                 QStringLiteral("kazmo-zip.desktop"));
        if (!QStandardPaths::findExecutable("gio").isEmpty())
            QVERIFY(run("gio", {"mime", "application/zip"}, genericDesktop()).contains("kazmo-zip.desktop"));
        if (QStandardPaths::findExecutable("file").isEmpty())
            QSKIP("xdg-open needs the file tool to tell the archive's type");
        const QString archive = root.filePath("listed.zip");
        writeFile(root.filePath("a.txt"), "a");
        QVERIFY(kztest::runTool("zip", {"-q", archive, "a.txt"}, root.path()));
        run("xdg-open", {archive}, genericDesktop());
        QVERIFY(QTest::qWaitFor(
            [&] { return readFile(root.filePath("bin/received")) == archive.toUtf8() + '\n'; }, 60000));
    }

    // Every line but ours stays as it was; ours goes into [Default Applications], replacing an
    // earlier default for application/zip.
    void mimeappsKeepsOtherLines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray ours = "application/zip=kazmo-zip.desktop\n";
        QTest::newRow("no list yet") << QByteArray() << "[Default Applications]\n" + ours;
        QTest::newRow("section added after the others")
            << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n")
            << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours;
        QTest::newRow("earlier default replaced in place")
            << QByteArray("[Default Applications]\ntext/plain=a.desktop\napplication/zip=roller.desktop\n"
                          "image/png=eog.desktop\n")
            << "[Default Applications]\ntext/plain=a.desktop\n" + ours + "image/png=eog.desktop\n";
        QTest::newRow("added at the end of its section")
            << QByteArray("[Default Applications]\ntext/plain=a.desktop\n\n[Added Associations]\n"
                          "application/zip=b.desktop;\n")
            << "[Default Applications]\ntext/plain=a.desktop\n" + ours +
                   "\n[Added Associations]\napplication/zip=b.desktop;\n";
        QTest::newRow("comments and blanks around the key")
            << QByteArray("# mine\n\n[Default Applications]\n# zip below\n application/zip = old.desktop\n")
            << "# mine\n\n[Default Applications]\n# zip below\n" + ours;
        QTest::newRow("no final line break") << QByteArray("[Default Applications]\ntext/plain=a.desktop")
                                             << "[Default Applications]\ntext/plain=a.desktop\n" + ours;
        QTest::newRow("similar types untouched")
            << QByteArray("[Default Applications]\napplication/x-zip-compressed=x.desktop\n"
                          "application/zip2=y.desktop\n")
            << "[Default "
               "Applications]\napplication/x-zip-compressed=x.desktop\napplication/zip2=y.desktop\n" +
                   ours;
    }
    void mimeappsKeepsOtherLines() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QCOMPARE(association::WithZipDefault(before), after);
        // Registering again changes nothing more.
        QCOMPARE(association::WithZipDefault(after), after);
    }

    // The files are written where the desktop looks for them; the list is replaced by a new file,
    // never rewritten in place, so a reader sees the old list or the new one and nothing between.
    void filesWrittenAndListReplacedWhole() {
        QDir().mkpath(configHome());
        const QByteArray old = "[Added Associations]\ntext/plain=gedit.desktop;\n";
        writeFile(mimeappsList(), old);
        const QString oldLink = configHome() + "/old-list";
        QFile::remove(oldLink);
        QCOMPARE(
            ::link(QFile::encodeName(mimeappsList()).constData(), QFile::encodeName(oldLink).constData()), 0);

        QVERIFY(association::RegisterZipAssociation("/opt/kazmo/kazmo-zip", "<svg>icon</svg>").written);
        QCOMPARE(readFile(oldLink), old);
        QCOMPARE(readFile(mimeappsList()), association::WithZipDefault(old));
        QCOMPARE(readFile(desktopFile()), association::DesktopEntry("/opt/kazmo/kazmo-zip"));
        QCOMPARE(readFile(dataHome() + "/icons/hicolor/scalable/apps/kazmo-zip.svg"),
                 QByteArray("<svg>icon</svg>"));
        QCOMPARE(QDir(configHome()).entryList({"mimeapps.list*"}, QDir::Files | QDir::Hidden),
                 QStringList{"mimeapps.list"});
        QFile::remove(oldLink);
    }

    // The written entry passes the desktop's validator, for a plain program path, for one started
    // through our link, and for the quoted path used where the data folder is not plain either.
    void entryPassesValidator_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("oddDataFolder");
        QTest::newRow("plain") << "/opt/kazmo/kazmo-zip" << false;
        QTest::newRow("through the link")
            << QString::fromUtf8("/opt/My \u00c4pps/100%f/it's $x/kazmo-zip") << false;
        QTest::newRow("quoted") << "/opt/My Apps/\"q\" `x` $y \\z/kazmo-zip" << true;
        QTest::newRow("quoted with percent") << "/opt/100%f/kazmo-zip" << true;
    }
    void entryPassesValidator() {
        QFETCH(QString, program);
        QFETCH(bool, oddDataFolder);
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QTemporaryDir root;
        const DataHomeAt data(oddDataFolder ? root.filePath("data home") : QString());
        QVERIFY(association::RegisterZipAssociation(program, "<svg/>").written);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(validator, {desktopFile()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().constData());
        const QStringList exec = execArguments(entryValue(readFile(desktopFile()), "Exec"));
        const QString started = exec.value(0);
        QCOMPARE(linkTarget(started).isEmpty() ? started : linkTarget(started), program);
        QCOMPARE(exec.mid(1), QStringList{"%f"});
    }

    // Any file the association reads or writes that is a pipe, device, socket or folder, and anything
    // but a link at our link's place, is refused at once with a message naming it; nothing is written.
    void refusesWhatIsInTheWay_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("kind");
        const struct {
            const char *name, *place, *kind;
        } rows[] = {
            {"pipe as the list", "list", "pipe"},
            {"folder as the list", "list", "folder"},
            {"socket as the list", "list", "socket"},
            {"device as the list", "list", "device"},
            {"link to a pipe as the list", "list", "link to a pipe"},
            {"pipe as the entry", "entry", "pipe"},
            {"folder as the entry", "entry", "folder"},
            {"socket as the icon", "icon", "socket"},
            {"pipe as the link", "link", "pipe"},
            {"user's file as the link", "link", "file"},
            {"folder as the link", "link", "folder"},
            {"pipe as another entry", "other entry", "pipe"},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.place) << QString::fromUtf8(row.kind);
    }
    void refusesWhatIsInTheWay() {
        QFETCH(QString, place);
        QFETCH(QString, kind);
        if (place == u"other entry" && QStandardPaths::findExecutable("update-desktop-database").isEmpty())
            QSKIP("update-desktop-database, which reads the other entries, is not installed");
        const QString path = place == u"list"    ? mimeappsList()
                             : place == u"entry" ? desktopFile()
                             : place == u"icon"  ? iconFile()
                             : place == u"link"  ? association::LinkPath()
                                                 : dataHome() + "/applications/sub/other.desktop";
        if (kind == u"device" && ::geteuid() != 0)
            QSKIP("making a device node needs root");
        putInTheWay(path, kind);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = userFolders();

        // A program in a folder with a blank, so the link is one of the files.
        const association::Outcome outcome =
            association::RegisterZipAssociation("/opt/My Programs/kazmo-zip", "<svg/>");
        QVERIFY(!outcome.written);
        QVERIFY2(outcome.refusal.contains(path), qPrintable(outcome.refusal));
        QCOMPARE(userFolders(), before);
    }

    // A link to a regular file is written through, as the atomic replacement always did: the link
    // stays, the file it names gets the new text.
    void writesThroughLinks_data() {
        QTest::addColumn<bool>("list");
        QTest::newRow("the list") << true;
        QTest::newRow("the entry") << false;
    }
    void writesThroughLinks() {
        QFETCH(bool, list);
        const QString place = list ? mimeappsList() : desktopFile();
        const QString real = configHome() + "/kept/real file";
        QDir().mkpath(QFileInfo(real).path());
        QDir().mkpath(QFileInfo(place).path());
        writeFile(real, "[Default Applications]\ntext/plain=a.desktop\n");
        QVERIFY(QFile::link(real, place));
        QVERIFY(association::RegisterZipAssociation("/opt/kazmo/kazmo-zip", "<svg/>").written);
        QCOMPARE(linkTarget(place), real);
        QCOMPARE(readFile(real),
                 list ? association::WithZipDefault("[Default Applications]\ntext/plain=a.desktop\n")
                      : association::DesktopEntry("/opt/kazmo/kazmo-zip"));
    }

    // Our link is made, or an older one of ours is pointed at where the program is now.
    void linkFollowsTheProgram_data() {
        QTest::addColumn<QString>("before"); // where an earlier link pointed; empty: none yet
        QTest::newRow("none yet") << "";
        QTest::newRow("program moved") << "/opt/old place/kazmo-zip";
        QTest::newRow("same place") << "/opt/My Programs/kazmo-zip";
    }
    void linkFollowsTheProgram() {
        QFETCH(QString, before);
        if (!before.isEmpty()) {
            QDir().mkpath(QFileInfo(association::LinkPath()).path());
            QVERIFY(QFile::link(before, association::LinkPath()));
        }
        QVERIFY(association::RegisterZipAssociation("/opt/My Programs/kazmo-zip", "<svg/>").written);
        QCOMPARE(linkTarget(association::LinkPath()), QStringLiteral("/opt/My Programs/kazmo-zip"));
        QCOMPARE(QDir(QFileInfo(association::LinkPath()).path())
                     .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"kazmo-zip"});
        QCOMPARE(execArguments(entryValue(readFile(desktopFile()), "Exec")),
                 (QStringList{association::LinkPath(), "%f"}));
        QCOMPARE(entryValue(readFile(desktopFile()), "TryExec"), association::LinkPath());
    }

    // The cache tool runs while the call has long returned (the user-interface thread never waits for
    // it): a stand-in tool that waits for the test is still running when the association is made.
    void cacheRefreshDoesNotWait() {
        QTemporaryDir bin;
        const QString tool = bin.filePath("update-desktop-database"), gate = bin.filePath("gate");
        QVERIFY(::mkfifo(QFile::encodeName(gate).constData(), 0600) == 0);
        writeFile(tool,
                  "#!/bin/sh\n"
                  "printf '%s' \"$1\" > \"$0.args\"\n"
                  "echo $$ > \"$0.pid.new\" && mv \"$0.pid.new\" \"$0.pid\"\n"
                  "read line < \"$(dirname \"$0\")/gate\"\n"
                  "touch \"$0.done\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        const association::Outcome outcome =
            association::RegisterZipAssociation("/opt/kazmo/kazmo-zip", "<svg/>");
        qputenv("PATH", path);
        QVERIFY(outcome.written);
        QVERIFY(outcome.refusal.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(tool + ".pid"); }, 60000));
        const pid_t pid = pid_t(readFile(tool + ".pid").trimmed().toLong());
        QVERIFY(pid > 0);
        QVERIFY2(::kill(pid, 0) == 0, "the cache tool was ended before the call returned");
        QVERIFY(!QFile::exists(tool + ".done"));

        // The tool writes its pid before it opens the gate to read; until then the gate has no reader.
        int fd = -1;
        QVERIFY(QTest::qWaitFor(
            [&] { return (fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
            60000));
        QCOMPARE(::write(fd, "\n", 1), ssize_t(1));
        ::close(fd);
        QVERIFY(association::WaitForMimeCacheRefresh());
        QVERIFY(QFile::exists(tool + ".done"));
        QCOMPARE(readFile(tool + ".args"), QFile::encodeName(dataHome() + "/applications"));
    }
};

KZ_TEST_MAIN(TestAssociation)
#include "tst_association.moc"
