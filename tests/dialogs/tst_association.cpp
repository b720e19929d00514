// The .zip association: the desktop entry (its Exec line read back by the format's rules and by the
// desktop's own tools), the default in mimeapps.list with every other line kept, and the atomic
// replacement of that file.
#include "platform/association.h"
#include "tests/common/TestEnv.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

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

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {}) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    if (permissions)
        f.setPermissions(permissions);
}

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

// A stand-in for the program: writes its arguments, one a line, to the file "received" beside it.
QString makeRecordingProgram(const QString &folder) {
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/kazmo-zip");
    writeFile(program,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/received\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

QString run(const QString &tool, const QStringList &arguments, const QProcessEnvironment &env = {}) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(tool, arguments);
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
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
        QDir(dataHome()).removeRecursively();
        QFile::remove(mimeappsList());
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
    // with the archive as its one argument.
    void launcherStartsProgramInOddFolder() {
        if (QStandardPaths::findExecutable("gio").isEmpty())
            QSKIP("gio is not installed");
        QTemporaryDir root;
        const QString folder = root.filePath("My Programs/it's $odd");
        const QString program = makeRecordingProgram(folder);
        QVERIFY(association::RegisterZipAssociation(program, "<svg/>"));
        const QString archive = root.filePath("an archive.zip");
        writeFile(archive, "PK\5\6" + QByteArray(18, '\0'));
        run("gio", {"launch", desktopFile(), archive}, genericDesktop());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + "/received"); }, 60000));
        QVERIFY(
            QTest::qWaitFor([&] { return readAll(folder + "/received") == archive.toUtf8() + '\n'; }, 10000));
    }

    // After the button the desktop's tools name our entry as the default, and "open" on an archive
    // starts the program with it.
    void desktopToolsSeeTheDefault() {
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-utils are not installed");
        QTemporaryDir root;
        const QString program = makeRecordingProgram(root.filePath("bin"));
        QVERIFY(association::RegisterZipAssociation(program, "<svg/>"));
        QCOMPARE(run("xdg-mime", {"query", "default", "application/zip"}, genericDesktop()),
                 QStringLiteral("kazmo-zip.desktop"));
        if (!QStandardPaths::findExecutable("gio").isEmpty())
            QVERIFY(run("gio", {"mime", "application/zip"}, genericDesktop()).contains("kazmo-zip.desktop"));
        if (QStandardPaths::findExecutable("file").isEmpty())
            QSKIP("xdg-open needs the file tool to tell the archive's type");
        const QString archive = root.filePath("listed.zip");
        QProcess zip;
        zip.setWorkingDirectory(root.path());
        writeFile(root.filePath("a.txt"), "a");
        zip.start("zip", {"-q", archive, "a.txt"});
        QVERIFY(zip.waitForFinished(60000));
        run("xdg-open", {archive}, genericDesktop());
        QVERIFY(QTest::qWaitFor(
            [&] { return readAll(root.filePath("bin/received")) == archive.toUtf8() + '\n'; }, 60000));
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

        QVERIFY(association::RegisterZipAssociation("/opt/kazmo/kazmo-zip", "<svg>icon</svg>"));
        QCOMPARE(readAll(oldLink), old);
        QCOMPARE(readAll(mimeappsList()), association::WithZipDefault(old));
        QCOMPARE(readAll(desktopFile()), association::DesktopEntry("/opt/kazmo/kazmo-zip"));
        QCOMPARE(readAll(dataHome() + "/icons/hicolor/scalable/apps/kazmo-zip.svg"),
                 QByteArray("<svg>icon</svg>"));
        QCOMPARE(QDir(configHome()).entryList({"mimeapps.list*"}, QDir::Files | QDir::Hidden),
                 QStringList{"mimeapps.list"});
        QFile::remove(oldLink);
    }

    // A list that is there but cannot be read is not replaced by one that lost its lines.
    void unreadableListLeftAlone() {
        QDir().mkpath(mimeappsList()); // a folder where the list should be
        QVERIFY(!association::RegisterZipAssociation("/opt/kazmo/kazmo-zip", "<svg/>"));
        QVERIFY(QFileInfo(mimeappsList()).isDir());
        QVERIFY(QFile::exists(desktopFile()));
        QDir(mimeappsList()).removeRecursively();
    }
};

KZ_TEST_MAIN(TestAssociation)
#include "tst_association.moc"
