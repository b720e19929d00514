// Fixtures on disk for the Qt tests: a file written or read whole, an outside tool run without a shell,
// and a ZIP archive written by Python's zipfile, whose entries the test names byte for byte.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace kztest {

// Writes the file whole, making its folders; a file that cannot be written fails the test. Tests that
// only need some file take the default text.
inline void writeFile(const QString &path, const QByteArray &content = "some text\n",
                      QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(content), content.size());
    f.close();
    if (permissions)
        QVERIFY(f.setPermissions(permissions));
}

// The file's bytes; unreadable (empty unless the test must tell a missing file from an empty one) when
// it cannot be read.
inline QByteArray readFile(const QString &path, const QByteArray &unreadable = {}) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : unreadable;
}

// A finished tool: its exit code (-1 when it did not start, crashed or ran out of time) and what it
// wrote to standard output. True when it exited with 0.
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    explicit operator bool() const { return exitCode == 0; }
};

// Runs a program in folder (the current one when empty), in environment when given, with a minute to
// finish before it is killed.
inline ToolRun runTool(const QString &program, const QStringList &arguments, const QString &folder = {},
                       const QProcessEnvironment &environment = {}, int timeoutMs = 60000) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    if (!environment.isEmpty())
        p.setProcessEnvironment(environment);
    p.start(program, arguments);
    ToolRun run;
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    run.output = p.readAllStandardOutput();
    if (finished && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    return run;
}

// One entry of a fixture archive, deflated with the given date; a symbolic link to linkTarget when set.
struct ArchiveEntry {
    QString name;
    QByteArray data;
    QString linkTarget = {};
    QList<int> date = {2001, 2, 3, 4, 5, 6};
};

// Writes a ZIP archive of the entries, in their order, with Python's zipfile; false when it fails.
inline bool makeArchive(const QString &path, const QList<ArchiveEntry> &entries) {
    QJsonArray list;
    for (const ArchiveEntry &e : entries) {
        QJsonArray date;
        for (int v : e.date)
            date.append(v);
        list.append(QJsonObject{{"name", e.name},
                                {"data", QString::fromLatin1(e.data.toBase64())},
                                {"link", e.linkTarget},
                                {"date", date}});
    }
    const char *script = "import base64,json,sys,zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                         "  for e in json.load(sys.stdin):\n"
                         "    i=zipfile.ZipInfo(e['name'],tuple(e['date']))\n"
                         "    i.compress_type=zipfile.ZIP_DEFLATED\n"
                         "    data=base64.b64decode(e['data'])\n"
                         "    if e['link']:\n"
                         "      i.create_system=3\n"
                         "      i.external_attr=0o120777<<16\n"
                         "      data=e['link'].encode()\n"
                         "    z.writestr(i,data)\n";
    QProcess p;
    p.start("python3", {"-c", script, path});
    p.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace kztest
