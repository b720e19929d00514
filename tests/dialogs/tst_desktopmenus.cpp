// The file managers' menu entries that Link writes beside the association: each file in its format and
// started the way its file manager starts it (GLib's launcher for the key files, the shell for Thunar's
// command and the GNOME Files script) with a program in an odd folder; Thunar's list merged with the
// user's actions kept; every file replaced atomically; and --unlink taking out exactly what Link wrote.
#include "platform/association.h"
#include "platform/desktopmenus.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kztest::readFile;
using kztest::writeFile;

QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
QString configHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}
QString desktopFile() {
    return dataHome() + QStringLiteral("/applications/kazmo-zip.desktop");
}
QString thunarList() {
    return configHome() + QStringLiteral("/Thunar/uca.xml");
}
QString kdeMenu(const char *id) {
    return dataHome() + QStringLiteral("/kio/servicemenus/kazmo-zip-%1.desktop").arg(id);
}
QString nemoAction(const char *id) {
    return dataHome() + QStringLiteral("/nemo/actions/kazmo-zip-%1.nemo_action").arg(id);
}
// A file below the data home, by its path there.
QString inDataHome(const QString &path) {
    return dataHome() + u'/' + path;
}
QString nautilusScript(const QString &name) {
    return dataHome() + QStringLiteral("/nautilus/scripts/KAZMO-Zip/") + name;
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

// group -> key -> value as written, for the key files; "" holds what stands before the first group.
using KeyFile = QMap<QString, QMap<QString, QString>>;

// Reads a key file by the format's rules, failing the test on a line that is neither a comment, a
// group, a key=value nor blank, and on a key given twice in a group.
KeyFile readKeyFile(const QByteArray &content) {
    KeyFile file;
    QString group;
    for (const QString &line : QString::fromUtf8(content).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            [&] { QVERIFY2(!file.contains(group), qPrintable(line)); }();
            file[group];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        [&] { QVERIFY2(equals > 0 && !group.isEmpty(), qPrintable(line)); }();
        const QString key = line.left(equals);
        [&] { QVERIFY2(!file[group].contains(key), qPrintable(line)); }();
        file[group][key] = line.mid(equals + 1);
    }
    return file;
}

// A stand-in for the program: writes its arguments, each ended by a NUL, to "received" beside the
// program itself (also when started through a link).
QString makeRecordingProgram(const QString &folder) {
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/kazmo-zip");
    writeFile(
        program,
        "#!/bin/sh\nhere=$(dirname \"$(readlink -f \"$0\")\")\n"
        "printf '%s\\0' \"$@\" > \"$here/received.new\" && mv \"$here/received.new\" \"$here/received\"\n",
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

// What the stand-in received, once it has run.
QStringList received(const QString &programFolder) {
    const QString path = programFolder + QStringLiteral("/received");
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 60000))
        return {QStringLiteral("(the program was not started)")};
    QStringList arguments;
    for (const QByteArray &argument : readFile(path).split('\0'))
        arguments << QFile::decodeName(argument);
    arguments.removeLast(); // after the last NUL
    QFile::remove(path);
    return arguments;
}

// A word for sh, quoted as GLib's g_shell_quote (which Thunar uses for each file of %F) does.
QString shellQuoted(const QString &word) {
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The actions of a Thunar list in their order, each as "unique-id|name|command|patterns|kinds". A list
// that cannot be read fails the test, unless ok is there to take the answer.
QStringList thunarActions(const QByteArray &xml, bool *ok = nullptr) {
    QXmlStreamReader r(xml);
    QStringList actions;
    QMap<QString, QString> fields;
    QStringList kinds;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"action") {
            fields.clear();
            kinds.clear();
        } else if (r.isStartElement() && r.name() != u"actions") {
            const QString name = r.name().toString();
            const QString text = r.readElementText();
            if (text.isEmpty())
                kinds << name;
            else
                fields[name] = text;
        } else if (r.isEndElement() && r.name() == u"action") {
            actions << QStringList{fields["unique-id"], fields["name"], fields["command"], fields["patterns"],
                                   kinds.join(u',')}
                           .join(u'|');
        }
    }
    if (ok)
        *ok = !r.hasError();
    else
        [&] { QVERIFY2(!r.hasError(), qPrintable(r.errorString())); }();
    return actions;
}

// Thunar's own file as it writes it, with one action of the user's (and what needs escaping in XML).
const QByteArray kUsersThunarList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<actions>\n"
                                    "<action>\n"
                                    "\t<icon>utilities-terminal</icon>\n"
                                    "\t<name>Open Terminal &amp; &lt;Here&gt;</name>\n"
                                    "\t<submenu></submenu>\n"
                                    "\t<unique-id>1600000000000000-1</unique-id>\n"
                                    "\t<command>exo-open --working-directory %f --launch "
                                    "TerminalEmulator</command>\n"
                                    "\t<description>Example for a custom action</description>\n"
                                    "\t<range></range>\n"
                                    "\t<patterns>*</patterns>\n"
                                    "\t<startup-notify/>\n"
                                    "\t<directories/>\n"
                                    "</action>\n"
                                    "</actions>\n";
const QString kUsersAction = QStringLiteral("1600000000000000-1|Open Terminal & <Here>|exo-open "
                                            "--working-directory %f --launch "
                                            "TerminalEmulator|*|submenu,range,startup-notify,directories");

// Every entry below the user folders with its type and content, to tell exactly what changed; the MIME
// cache (the desktop's tool rewrites it) and bare folders left out.
QStringList userFiles() {
    QStringList entries;
    for (const QString &root : {dataHome(), configHome()}) {
        QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st;
            ::lstat(QFile::encodeName(path).constData(), &st);
            if (S_ISDIR(st.st_mode) || path.endsWith(u"/mimeinfo.cache"))
                continue;
            // Thunar's list is compared by its actions: copied through an XML writer, an empty element
            // may come out in its short form.
            bool list = false;
            const QStringList actions = path == thunarList() && S_ISREG(st.st_mode)
                                            ? thunarActions(readFile(path), &list)
                                            : QStringList();
            if (list) {
                entries << path + u' ' + actions.join(u'\n');
                continue;
            }
            const QString what = S_ISLNK(st.st_mode)   ? "link to " + QFileInfo(path).symLinkTarget()
                                 : S_ISREG(st.st_mode) ? QStringLiteral("file %1 %2")
                                                             .arg(st.st_mode & 0777, 0, 8)
                                                             .arg(QString::fromUtf8(readFile(path)))
                                                       : QString::number(st.st_mode & S_IFMT, 8);
            entries << path + u' ' + what;
        }
    }
    entries.sort();
    return entries;
}

// The files a user may have beside ours: another program's menu entries in each folder, a script of the
// user's own, Thunar's list with an action of the user's, and other defaults in mimeapps.list.
void putUsersFiles() {
    writeFile(dataHome() + "/kio/servicemenus/other.desktop", "[Desktop Entry]\nType=Service\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(dataHome() + "/nemo/actions/other.nemo_action", "[Nemo Action]\nName=Other\n");
    writeFile(dataHome() + "/nautilus/scripts/Mine", "#!/bin/sh\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(dataHome() + "/applications/other.desktop",
              "[Desktop Entry]\nType=Application\nName=O\nExec=o\n");
    writeFile(thunarList(), kUsersThunarList);
    writeFile(configHome() + "/mimeapps.list", "[Default Applications]\ntext/plain=a.desktop\n");
}

QString linkedProgram(const QString &program) {
    return association::RegisterZipAssociation(program, "<svg/>").written ? QString()
                                                                          : QStringLiteral("failed");
}

} // namespace

class TestDesktopMenus : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(association::WaitForMimeCacheRefresh());
        QDir(dataHome()).removeRecursively();
        QDir(configHome()).removeRecursively();
        QDir().mkpath(configHome());
    }

    // Each key file has the groups and keys its file manager requires, the executable bit where the
    // file manager asks for one, and an Exec line that GLib's launcher (the desktop entry format's
    // reader, which KDE's follows and Nemo's command line split matches) turns into the program, the
    // batch mode and exactly the files given, for a program kept where every character needs quoting.
    void keyFilesStartTheProgram_data() {
        QTest::addColumn<QString>("file"); // below the data home
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("required"); // key=value, or key alone where any value goes
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("option");
        const QStringList kde = {"Type=Service", "X-KDE-ServiceTypes=KonqPopupMenu/Plugin"};
        QTest::newRow("KDE, extract")
            << "kio/servicemenus/kazmo-zip-extract-here.desktop"
            << "Desktop Action extract-here"
            << (kde + QStringList{"MimeType=application/zip;", "Actions=extract-here;"}) << true
            << "--extract-here";
        QTest::newRow("KDE, compress")
            << "kio/servicemenus/kazmo-zip-compress.desktop"
            << "Desktop Action compress" << (kde + QStringList{"MimeType=all/all;", "Actions=compress;"})
            << true << "--compress";
        QTest::newRow("Nemo, extract")
            << "nemo/actions/kazmo-zip-extract-here.nemo_action"
            << "Nemo Action"
            << QStringList{"Name=Extract here", "Selection=notnone", "Mimetypes=application/zip;"} << false
            << "--extract-here";
        QTest::newRow("Nemo, compress")
            << "nemo/actions/kazmo-zip-compress.nemo_action"
            << "Nemo Action" << QStringList{"Name=Compress to .zip", "Selection=notnone", "Extensions=any;"}
            << false << "--compress";
        QTest::newRow("desktop action, extract here")
            << "applications/kazmo-zip.desktop"
            << "Desktop Action extract-here" << QStringList{"Name=Extract here"} << false << "--extract-here";
        QTest::newRow("desktop action, extract to")
            << "applications/kazmo-zip.desktop"
            << "Desktop Action extract-to" << QStringList{QString::fromUtf8("Name=Extract to\u2026")} << false
            << "--extract-to";
    }
    void keyFilesStartTheProgram() {
        QFETCH(QString, file);
        QFETCH(QString, group);
        QFETCH(QStringList, required);
        QFETCH(bool, executable);
        QFETCH(QString, option);
        if (QStandardPaths::findExecutable("gio").isEmpty())
            QSKIP("gio is not installed");
        QTemporaryDir root;
        // Neither the program's folder nor the data folder is plain, so the path is quoted in full.
        const DataHomeAt data(root.filePath("data home's \"$x\" `y` \\z"));
        const QString programFolder = root.filePath("My Programs/it's \"$odd\" `x` \\y");
        const QString program = makeRecordingProgram(programFolder);
        QCOMPARE(linkedProgram(program), QString());
        file = inDataHome(file);

        const KeyFile keys = readKeyFile(readFile(file));
        QVERIFY2(keys.contains(group), qPrintable(file));
        for (const QString &pair : required) {
            const QString key = pair.section(u'=', 0, 0);
            const QString where = keys[group].contains(key) ? group : QStringLiteral("Desktop Entry");
            QVERIFY2(keys[where].contains(key), qPrintable(key));
            if (pair.contains(u'='))
                QCOMPARE(keys[where][key], pair.section(u'=', 1));
        }
        QVERIFY(!keys[group].value("Exec").isEmpty());
        QCOMPARE(QFileInfo(file).isExecutable(), executable);

        // The Exec line as the one command of an application entry of its own, launched with two files.
        const QString probe = root.filePath("probe.desktop");
        writeFile(probe, "[Desktop Entry]\nType=Application\nName=Probe\nExec=" +
                             keys[group]["Exec"].toUtf8() + '\n');
        const QStringList files = {root.filePath("an archive's \"name\".zip"),
                                   root.filePath("two $x `y`.zip")};
        QVERIFY(kztest::runTool("gio", QStringList{"launch", probe} + files));
        QCOMPARE(received(programFolder), QStringList{option} + files);
    }

    // The application entry with its actions still passes the validator (the other key files are of types
    // it does not know).
    void entryWithActionsPassesValidator() {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QTemporaryDir root;
        const DataHomeAt data(root.filePath("data home"));
        QCOMPARE(linkedProgram("/opt/My Apps/\"q\" $y/kazmo-zip"), QString());
        const kztest::ToolRun run = kztest::runTool(validator, {desktopFile()});
        QVERIFY2(run, run.output.constData());
        QCOMPARE(readKeyFile(readFile(desktopFile()))["Desktop Entry"]["Actions"],
                 QStringLiteral("extract-here;extract-to;"));
    }

    // Thunar's command, with its %F turned into quoted files and run by sh -c as Thunar does, starts the
    // program with the batch mode and the files; the list is well-formed XML and our
    // actions go on the files they are meant for.
    void thunarCommandStartsTheProgram() {
        QTemporaryDir root;
        const DataHomeAt data(root.filePath("data home's \"$x\" `y` \\z & <w>"));
        const QString programFolder = root.filePath("My Programs/it's \"$odd\" & <x>");
        QCOMPARE(linkedProgram(makeRecordingProgram(programFolder)), QString());
        if (!QStandardPaths::findExecutable("xmllint").isEmpty())
            QVERIFY(kztest::runTool("xmllint", {"--noout", thunarList()}));
        const QStringList actions = thunarActions(readFile(thunarList()));
        QCOMPARE(actions.size(), 2);
        const QStringList extract = actions[0].split(u'|'), compress = actions[1].split(u'|');
        QCOMPARE(extract.value(0), QStringLiteral("kazmo-zip-extract-here"));
        QCOMPARE(extract.value(3), QStringLiteral("*.zip;*.ZIP;*.Zip"));
        QCOMPARE(extract.value(4), QStringLiteral("other-files"));
        QCOMPARE(compress.value(0), QStringLiteral("kazmo-zip-compress"));
        QCOMPARE(compress.value(3), QStringLiteral("*"));
        QVERIFY(compress.value(4).split(u',').contains("directories"));

        const QStringList files = {root.filePath("an archive's \"name\".zip"),
                                   root.filePath("two $x `y`.zip")};
        for (const auto &[fields, option] :
             {std::pair{extract, "--extract-here"}, {compress, "--compress"}}) {
            QString command = fields.value(2);
            QVERIFY2(command.endsWith(" %F"), qPrintable(command));
            command.chop(2);
            command.replace(QStringLiteral("%%"), QStringLiteral("%"));
            for (const QString &file : files)
                command += u' ' + shellQuoted(file);
            QVERIFY(kztest::runTool("sh", {"-c", command}));
            QCOMPARE(received(programFolder), QStringList{option} + files);
        }
    }

    // Thunar's list keeps the user's actions as they were; ours are added, and a second Link (with the
    // program moved) replaces them rather than adding more.
    void thunarListMerged_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("no list yet") << QByteArray() << QStringList{};
        QTest::newRow("Thunar's own list") << kUsersThunarList << QStringList{kUsersAction};
        QByteArray withOldOurs = kUsersThunarList;
        withOldOurs.replace("</actions>",
                            "<action><name>Old</name><unique-id>kazmo-zip-extract-here</unique-id>"
                            "<command>/old/kazmo-zip --extract-here %F</command></action>\n"
                            "<action><name>Later</name><unique-id>1700-2</unique-id>"
                            "<command>later %f</command></action>\n</actions>");
        QTest::newRow("ours of an older Link among the user's")
            << withOldOurs << QStringList{kUsersAction, "1700-2|Later|later %f||"};
        QTest::newRow("comment and no declaration")
            << QByteArray("<actions><!-- mine "
                          "--><action><unique-id>9-9</unique-id><name>N</name></action></actions>")
            << QStringList{"9-9|N|||"};
    }
    void thunarListMerged() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, kept);
        if (!before.isEmpty())
            writeFile(thunarList(), before);
        QCOMPARE(linkedProgram("/opt/first/kazmo-zip"), QString());
        QCOMPARE(linkedProgram("/opt/second/kazmo-zip"), QString());
        const QByteArray after = readFile(thunarList());
        const QStringList actions = thunarActions(after);
        QCOMPARE(actions.mid(0, kept.size()), kept);
        const QStringList ours = actions.mid(kept.size());
        QCOMPARE(ours.size(), 2);
        for (const QString &action : ours)
            QVERIFY2(action.startsWith("kazmo-zip-") && action.contains("/opt/second/kazmo-zip --"),
                     qPrintable(action));
        if (before.contains("<!-- mine -->"))
            QVERIFY(after.contains("<!-- mine -->"));
        // Taken out again, the user's actions are all that is left.
        QVERIFY(desktopmenus::Unlink().isEmpty());
        QCOMPARE(thunarActions(readFile(thunarList())), kept);
    }

    // A file in the way of a menu file, or a Thunar list that cannot be read as one, is refused with a
    // message naming it, before anything at all is written.
    void refusesWhatIsInTheWay_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe as the KDE menu") << kdeMenu("compress") << "pipe";
        QTest::newRow("folder as the Nemo action") << nemoAction("extract-here") << "folder";
        QTest::newRow("pipe as the script") << nautilusScript("Extract here") << "pipe";
        QTest::newRow("pipe as Thunar's list") << thunarList() << "pipe";
        QTest::newRow("Thunar's list broken") << thunarList() << "<actions><action></actions>";
        QTest::newRow("Thunar's list of something else") << thunarList() << "<menu><item/></menu>";
    }
    void refusesWhatIsInTheWay() {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QDir().mkpath(QFileInfo(path).path());
        if (kind == u"pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == u"folder")
            QVERIFY(QDir().mkpath(path));
        else
            writeFile(path, kind.toUtf8());
        const QStringList before = userFiles();
        const association::Outcome outcome =
            association::RegisterZipAssociation("/opt/kazmo/kazmo-zip", "<svg/>");
        QVERIFY(!outcome.written);
        QVERIFY2(outcome.refusal.contains(path), qPrintable(outcome.refusal));
        QCOMPARE(userFiles(), before);
    }

    // Each file is replaced by a new one, never rewritten in place: a reader (or a second name of the old
    // file) sees the old text or the new, nothing between; no temporary file is left over.
    void filesReplacedWhole_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("KDE menu") << kdeMenu("extract-here");
        QTest::newRow("Nemo action") << nemoAction("compress");
        QTest::newRow("script") << nautilusScript("Compress to .zip");
        QTest::newRow("Thunar's list") << thunarList();
    }
    void filesReplacedWhole() {
        QFETCH(QString, path);
        const QByteArray old = path == thunarList() ? kUsersThunarList : desktopmenus::Marker() + "\nold\n";
        writeFile(path, old);
        const QString second = QFileInfo(path).path() + "/../second name";
        QFile::remove(second);
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
        QCOMPARE(linkedProgram("/opt/kazmo/kazmo-zip"), QString());
        QCOMPARE(readFile(second), old);
        QVERIFY(readFile(path) != old);
        QVERIFY(readFile(path).contains("/opt/kazmo/kazmo-zip"));
        const QDir folder = QFileInfo(path).dir();
        QStringList ours;
        const QStringList written = desktopmenus::MenuPaths() << desktopmenus::ThunarActionsPath();
        for (const QString &file : written)
            if (QFileInfo(file).dir() == folder)
                ours << QFileInfo(file).fileName();
        ours.sort();
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 ours);
        QFile::remove(second);
    }

    // --unlink (the program's own option) takes out what Link wrote and nothing else: the user folders are
    // as they were before Link, whether Link ran once or twice; files at our places that we did not
    // write stay. A second --unlink finds nothing to do.
    void unlinkTakesOutExactlyOurs_data() {
        QTest::addColumn<int>("links");
        QTest::addColumn<bool>("oddProgramFolder"); // started through our link
        QTest::newRow("once") << 1 << false;
        QTest::newRow("twice, through the link") << 2 << true;
    }
    void unlinkTakesOutExactlyOurs() {
        QFETCH(int, links);
        QFETCH(bool, oddProgramFolder);
        putUsersFiles();
        const QStringList before = userFiles();
        const QString program = oddProgramFolder ? "/opt/My Programs/kazmo-zip" : "/opt/kazmo/kazmo-zip";
        for (int i = 0; i < links; ++i)
            QCOMPARE(linkedProgram(program), QString());
        QCOMPARE(QFileInfo(association::LinkPath()).isSymLink(), oddProgramFolder);
        QVERIFY(QFile::exists(kdeMenu("compress")));
        QVERIFY(association::WaitForMimeCacheRefresh());

        const QString binary = QStringLiteral(KZ_BUILD_DIR "/kazmo-zip");
        for (int run = 0; run < 2; ++run) {
            QProcess p;
            p.start(binary, {"--unlink"});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.readAllStandardError(), QByteArray());
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(userFiles(), before);
        }
        QVERIFY(!QFileInfo::exists(dataHome() + "/nautilus/scripts/KAZMO-Zip"));
    }

    // A file at one of our places that does not carry our marker is the user's; --unlink leaves it.
    void unlinkLeavesFilesWeDidNotWrite() {
        QCOMPARE(linkedProgram("/opt/kazmo/kazmo-zip"), QString());
        writeFile(nemoAction("compress"), "[Nemo Action]\nName=My own\n");
        QVERIFY(desktopmenus::Unlink().isEmpty());
        QCOMPARE(readFile(nemoAction("compress")), QByteArray("[Nemo Action]\nName=My own\n"));
        QVERIFY(!QFile::exists(nemoAction("extract-here")));
        QVERIFY(!QFile::exists(desktopFile()));
    }

    // Our default leaves mimeapps.list; every other line, and other programs named beside ours, stay.
    void zipDefaultTakenOut_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("ours alone")
            << QByteArray("[Default Applications]\ntext/plain=a.desktop\n"
                          "application/zip=kazmo-zip.desktop\nimage/png=b.desktop\n")
            << QByteArray("[Default Applications]\ntext/plain=a.desktop\nimage/png=b.desktop\n");
        QTest::newRow("ours first of several")
            << QByteArray("[Default Applications]\n application/zip = kazmo-zip.desktop;roller.desktop;\n")
            << QByteArray("[Default Applications]\napplication/zip=roller.desktop;\n");
        QTest::newRow("another default")
            << QByteArray("[Default Applications]\napplication/zip=roller.desktop\n")
            << QByteArray("[Default Applications]\napplication/zip=roller.desktop\n");
        QTest::newRow("ours in another section")
            << QByteArray("[Added Associations]\napplication/zip=kazmo-zip.desktop;\n")
            << QByteArray("[Added Associations]\napplication/zip=kazmo-zip.desktop;\n");
        QTest::newRow("no final line break")
            << QByteArray("# mine\n[Default Applications]\napplication/zip=kazmo-zip.desktop")
            << QByteArray("# mine\n[Default Applications]");
    }
    void zipDefaultTakenOut() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QCOMPARE(association::WithoutZipDefault(before), after);
    }

    // GNOME Files' script passes on exactly the selected files: the names it is given where they name
    // files (relative to the folder it runs in; "./" before each, so "-x" is no option), else the list
    // of paths in the environment, a line each, never split at blanks nor expanded.
    void nautilusScriptPassesTheFiles_data() {
        QTest::addColumn<QStringList>("names");    // files made in the folder shown
        QTest::addColumn<bool>("asArguments");     // false: URIs as arguments, the paths in the list
        QTest::addColumn<QStringList>("expected"); // relative to that folder; empty: not started
        const QStringList odd = {
            "a b.zip", "it's \"quoted\".zip", "$(touch x) `y` \\z.zip", " lead and trail ", "-x.zip", "*"};
        QTest::newRow("arguments") << odd << true << QStringList{"./a b.zip",
                                                                 "./it's \"quoted\".zip",
                                                                 "./$(touch x) `y` \\z.zip",
                                                                 "./ lead and trail ",
                                                                 "./-x.zip",
                                                                 "./*"};
        QTest::newRow("line break in a name")
            << QStringList{"two\nlines.zip"} << true << QStringList{"./two\nlines.zip"};
        QTest::newRow("list in the environment") << odd << false << odd;
        QTest::newRow("nothing selected") << QStringList{} << true << QStringList{};
    }
    void nautilusScriptPassesTheFiles() {
        QFETCH(QStringList, names);
        QFETCH(bool, asArguments);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        // The program's path itself is started, quoted for the shell.
        const DataHomeAt data(root.filePath("data's \"home\" $x `y`"));
        const QString programFolder = root.filePath("bin of 'mine'");
        QCOMPARE(linkedProgram(makeRecordingProgram(programFolder)), QString());
        const QString shown = root.filePath("shown folder");
        QDir().mkpath(shown);
        QStringList arguments;
        QString list;
        for (const QString &name : names) {
            writeFile(shown + u'/' + name);
            arguments << (asArguments ? name : QUrl::fromLocalFile(shown + u'/' + name).toString());
            list += shown + u'/' + name + u'\n';
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", list);
        for (const QString &script : {QStringLiteral("Extract here"), QStringLiteral("Compress to .zip")}) {
            QVERIFY(QFileInfo(nautilusScript(script)).isExecutable());
            QVERIFY(kztest::runTool(nautilusScript(script), arguments, shown, env));
            if (expected.isEmpty()) {
                QVERIFY(!QFile::exists(programFolder + "/received"));
                continue;
            }
            QStringList paths;
            for (const QString &name : expected)
                paths << (name.startsWith("./") ? name : shown + u'/' + name);
            QCOMPARE(received(programFolder),
                     QStringList{script == u"Extract here" ? "--extract-here" : "--compress"} + paths);
        }
        QVERIFY(!QFile::exists(shown + "/x"));
    }
};

KZ_TEST_MAIN(TestDesktopMenus)
#include "tst_desktopmenus.moc"
