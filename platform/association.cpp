#include "platform/association.h"

#include "platform/desktopmenus.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace association {

namespace {

const QByteArray kMimeType = "application/zip";
const QByteArray kDefaultGroup = "[Default Applications]";
constexpr int kRefreshLimit = 30000; // ms

// Characters that the desktop entry format allows in an Exec argument only inside double quotes.
bool needsQuotes(const QString &argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument)
        if (reserved.contains(c))
            return true;
    return false;
}

// One argument of an Exec line: a literal "%" written "%%" so it is no field code; an argument with a
// reserved character in double quotes, with the four characters that stay special inside them
// escaped by a backslash. A plain path stays unquoted, which every reader of the format takes,
// including the simple ones that split the line at blanks.
QString execArgument(const QString &argument) {
    const bool quoted = needsQuotes(argument);
    QString out = quoted ? QStringLiteral("\"") : QString();
    for (const QChar c : argument) {
        if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    return quoted ? out + u'"' : out;
}

// A string value of a desktop entry: backslash, line breaks and tabs in their escaped form.
QString keyFileString(const QString &value) {
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

QByteArray zipDefaultLine() {
    return kMimeType + '=' + DesktopFileName().toUtf8();
}

// The key of a "key=value" line (blanks around it ignored); empty for group headers and comments.
QByteArray keyOf(const QByteArray &line) {
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.startsWith('#') || trimmed.startsWith('[') || equals < 0)
        return {};
    return trimmed.left(equals).trimmed();
}

// Characters that every launcher takes in an Exec line as they stand: no quoting, no escape, no field
// code, no meaning to a shell and none to readers that split the line at blanks.
bool plainInExec(const QString &path) {
    static const QString plain = QStringLiteral("/._+-");
    for (const QChar c : path)
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || plain.contains(c)))
            return false;
    return true;
}

// The path the entry starts. GLib looks the program up by its Exec word before it resolves "%%", so a
// folder with a percent sign names no file there, and simple launchers know no quotes; such a program is
// started through our link in a plain path. Where even that path is not plain, the program's own path,
// quoted and escaped, is the better choice.
QString launchPath(const QString &programPath, const QString &linkPath) {
    return plainInExec(programPath) || !plainInExec(linkPath) ? programPath : linkPath;
}

QString refusal(const QString &path, const QString &why) {
    return QStringLiteral("KAZMO-Zip was not linked with *.zip-Files:\n%1\n%2").arg(path, why);
}

// Why a file of this type is neither read nor replaced (a pipe would hold the open until someone writes
// into it, and replacing a device or a folder is no change of a setting), or empty for a regular file.
QString notRegular(const QString &path, mode_t mode) {
    if (S_ISREG(mode))
        return {};
    const QString kind = S_ISFIFO(mode)                   ? QStringLiteral("a named pipe")
                         : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                         : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
                         : S_ISDIR(mode)                  ? QStringLiteral("a folder")
                                                          : QStringLiteral("something else");
    return refusal(path, QStringLiteral("is %1, not a regular file.").arg(kind));
}

// A file to be written through whatever links lead to it, as the atomic replacement does: refused when
// what it finally names is there and no regular file. A missing file (or link target) is made anew.
QString refusalOfTarget(const QString &path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return notRegular(path, st.st_mode);
}

// Our link may replace only a link: anything else in its place was put there by someone else.
QString refusalOfLink(const QString &path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return {};
    return refusal(path, QStringLiteral("stands where the program's link belongs and is no link; it was "
                                        "left as it is."));
}

// update-desktop-database opens every desktop entry below the folder and would wait on a pipe among
// them; folders of such a name it passes over.
QString refusalInApplications(const QString &folder) {
    QDirIterator it(folder, {QStringLiteral("*.desktop")},
                    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            if (const QString why = notRegular(path, st.st_mode); !why.isEmpty())
                return why;
    }
    return {};
}

bool writeAtomically(const QString &path, const QByteArray &content, QFile::Permissions permissions = {}) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || (permissions && !out.setPermissions(permissions)))
        return false;
    return out.write(content) == content.size() && out.commit();
}

using ListRead = FileRead;

// Opened without waiting and looked at before it is read, so a pipe put there in the meantime is refused
// rather than waited on.
ListRead readList(const QString &path) {
    ListRead list;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        list.readable = errno == ENOENT;
        return list;
    }
    QFile in;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        list.readable = false;
        return list;
    }
    list.refusal = notRegular(path, st.st_mode);
    if (list.refusal.isEmpty()) {
        list.content = in.readAll();
        list.readable = in.error() == QFileDevice::NoError;
    }
    return list;
}

// Points the link at the program; a fresh link renamed over an older one, so the entry never finds none.
bool pointLinkAt(const QString &link, const QString &program) {
    namespace fs = std::filesystem;
    const fs::path at = QFile::encodeName(link).toStdString();
    const fs::path target = QFile::encodeName(program).toStdString();
    std::error_code error;
    if (fs::read_symlink(at, error) == target)
        return true;
    fs::create_directories(at.parent_path(), error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path fresh = at;
        fresh += '.' + std::to_string(QRandomGenerator::global()->generate());
        fs::create_symlink(target, fresh, error);
        if (error == std::errc::file_exists)
            continue;
        if (error)
            return false;
        fs::rename(fresh, at, error);
        if (!error)
            return true;
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return false;
    }
    return false;
}

// The cache tool reads every desktop entry of the folder, which can take seconds; the caller's thread
// (the user-interface thread) must not wait for it, so it runs on its own and is reaped when it ends.
// Nothing reads its outcome: the entry and the default are written already, and without a fresh cache
// the desktop finds them a little later.
QList<QProcess *> &runningRefreshes() {
    static QList<QProcess *> running;
    return running;
}

void refreshMimeCache(const QString &tool, const QString &applicationsFolder) {
    if (tool.isEmpty())
        return;
    auto *p = new QProcess(QCoreApplication::instance());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    runningRefreshes().append(p);
    auto finish = [p] {
        if (runningRefreshes().removeOne(p))
            p->deleteLater();
    };
    QObject::connect(p, &QProcess::finished, p, finish);
    QObject::connect(p, &QProcess::errorOccurred, p, [p, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    // A tool that hangs (on a file system that has gone) is ended, as the waiting call once did.
    QTimer::singleShot(kRefreshLimit, p, [p] { p->kill(); });
    p->start(tool, {applicationsFolder});
}

// The desktop actions launchers offer on the entry; both take the archives as the batch modes do.
QByteArray desktopActions(const QString &programPath) {
    const QString program = keyFileString(execArgument(programPath));
    const QString actions[][3] = {
        {"extract-here", "Extract here", "--extract-here"},
        {"extract-to", QStringLiteral("Extract to\u2026"), "--extract-to"},
    };
    QString out;
    for (const auto &[id, name, option] : actions)
        out += QStringLiteral("\n[Desktop Action %1]\nName=%2\nIcon=kazmo-zip\nExec=%3 %4 %F\n")
                   .arg(id, name, program, option);
    return out.toUtf8();
}

// The application/zip default with our entry taken out of its list; nothing when no other is left.
std::optional<QByteArray> zipDefaultWithoutOurs(const QByteArray &line) {
    const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
    QList<QByteArray> kept;
    bool ours = false;
    for (const QByteArray &item : value.split(';')) {
        if (item.trimmed() == DesktopFileName().toUtf8())
            ours = true;
        else if (!item.trimmed().isEmpty())
            kept << item.trimmed();
    }
    if (!ours)
        return line;
    if (kept.isEmpty())
        return std::nullopt;
    return kMimeType + '=' + kept.join(';') + (value.endsWith(';') ? ";" : "");
}

} // namespace

QString DesktopFileName() {
    return QStringLiteral("kazmo-zip.desktop");
}

QString ExecArgument(const QString &argument) {
    return execArgument(argument);
}

QString KeyFileString(const QString &value) {
    return keyFileString(value);
}

QString ExecValue(const QString &programPath) {
    return keyFileString(execArgument(programPath)) + QStringLiteral(" %f");
}

QByteArray DesktopEntry(const QString &programPath) {
    const QStringList lines = {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.4"),
        QStringLiteral("Name=KAZMO-Zip"),
        QStringLiteral("GenericName=Archive Manager"),
        QStringLiteral("Comment=List, create and extract ZIP archives"),
        QStringLiteral("Exec=") + ExecValue(programPath),
        QStringLiteral("TryExec=") + keyFileString(programPath),
        QStringLiteral("Icon=kazmo-zip"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("MimeType=application/zip;"),
        QStringLiteral("Categories=Utility;Archiving;Compression;"),
        QStringLiteral("Actions=extract-here;extract-to;"),
    };
    return (lines.join(u'\n') + u'\n').toUtf8() + desktopActions(programPath);
}

QByteArray WithZipDefault(const QByteArray &mimeappsList) {
    QList<QByteArray> lines = mimeappsList.split('\n');
    const bool endedWithNewline = mimeappsList.isEmpty() || mimeappsList.endsWith('\n');
    if (endedWithNewline)
        lines.removeLast();

    bool inDefaults = false, found = false;
    qsizetype lastInDefaults = -1; // the section's last line that is not blank
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            inDefaults = trimmed == kDefaultGroup;
            if (inDefaults)
                lastInDefaults = i;
            continue;
        }
        if (!inDefaults)
            continue;
        if (!trimmed.isEmpty())
            lastInDefaults = i;
        if (keyOf(lines[i]) == kMimeType) {
            lines[i] = zipDefaultLine();
            found = true;
        }
    }
    if (!found) {
        if (lastInDefaults >= 0) {
            lines.insert(lastInDefaults + 1, zipDefaultLine());
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QByteArray());
            lines.append(kDefaultGroup);
            lines.append(zipDefaultLine());
        }
    }
    return lines.join('\n') + '\n';
}

QByteArray WithoutZipDefault(const QByteArray &mimeappsList) {
    QList<QByteArray> out;
    bool inDefaults = false;
    for (const QByteArray &line : mimeappsList.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inDefaults = trimmed == kDefaultGroup;
        if (!inDefaults || keyOf(line) != kMimeType) {
            out << line;
        } else if (const std::optional<QByteArray> kept = zipDefaultWithoutOurs(line)) {
            out << *kept;
        }
    }
    return out.join('\n');
}

QString LinkPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kazmo-zip/bin/kazmo-zip");
}

Outcome RegisterZipAssociation(const QString &programPath, const QByteArray &iconSvg) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString applications = data + QStringLiteral("/applications");
    const QString icons = data + QStringLiteral("/icons/hicolor/scalable/apps");
    const QString entryPath = applications + u'/' + DesktopFileName();
    const QString iconPath = icons + QStringLiteral("/kazmo-zip.svg");
    const QString listPath = config + QStringLiteral("/mimeapps.list");
    const QString link = LinkPath();
    const QString launched = launchPath(programPath, link);
    const QString cacheTool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));

    // Everything is looked at before anything is written, so a refusal leaves all as it was.
    QString refused;
    for (const QString &target : {entryPath, iconPath, listPath})
        if (refused.isEmpty())
            refused = refusalOfTarget(target);
    if (refused.isEmpty() && launched == link)
        refused = refusalOfLink(link);
    if (refused.isEmpty() && !cacheTool.isEmpty())
        refused = refusalInApplications(applications);
    const ListRead list = refused.isEmpty() ? readList(listPath) : ListRead{};
    if (refused.isEmpty())
        refused = list.refusal;
    const desktopmenus::Plan menus =
        refused.isEmpty() ? desktopmenus::PlanFor(launched) : desktopmenus::Plan{};
    if (refused.isEmpty())
        refused = menus.refusal;
    if (!refused.isEmpty())
        return {false, refused};

    bool written = launched != link || pointLinkAt(link, programPath);
    written = QDir().mkpath(applications) && writeAtomically(entryPath, DesktopEntry(launched)) && written;
    written = QDir().mkpath(icons) && writeAtomically(iconPath, iconSvg) && written;
    written = list.readable && QDir().mkpath(config) &&
              writeAtomically(listPath, WithZipDefault(list.content)) && written;
    written = desktopmenus::Write(menus) && written;

    refreshMimeCache(cacheTool, applications);
    return {written, {}};
}

QStringList UnregisterZipAssociation() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString applications = data + QStringLiteral("/applications");
    const QString listPath = config + QStringLiteral("/mimeapps.list");
    QStringList failures;
    const auto remove = [&failures](const QString &path) {
        QFile file(path);
        if (QFileInfo(path).isSymLink() || file.exists())
            if (!file.remove())
                failures << path + QStringLiteral(": ") + file.errorString();
    };
    remove(applications + u'/' + DesktopFileName());
    remove(data + QStringLiteral("/icons/hicolor/scalable/apps/kazmo-zip.svg"));
    // Only a link is ours at the link's place; anything else there someone else put.
    if (QFileInfo(LinkPath()).isSymLink())
        remove(LinkPath());
    QDir().rmdir(QFileInfo(LinkPath()).path());
    QDir().rmdir(QFileInfo(QFileInfo(LinkPath()).path()).path());

    const ListRead list = readList(listPath);
    const QByteArray without = WithoutZipDefault(list.content);
    if (!list.refusal.isEmpty())
        failures << listPath + QStringLiteral(": is no regular file; it was left as it is");
    else if (!list.readable)
        failures << listPath + QStringLiteral(": could not be read");
    else if (without != list.content && !writeAtomically(listPath, without))
        failures << listPath + QStringLiteral(": could not be written");

    refreshMimeCache(QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")), applications);
    return failures;
}

QString RefusalOfTarget(const QString &path) {
    return refusalOfTarget(path);
}

QString Refusal(const QString &path, const QString &why) {
    return refusal(path, why);
}

FileRead ReadWithoutWaiting(const QString &path) {
    return readList(path);
}

bool WriteAtomically(const QString &path, const QByteArray &content, QFile::Permissions permissions) {
    return writeAtomically(path, content, permissions);
}

bool WaitForMimeCacheRefresh(int timeoutMs) {
    for (QProcess *p : QList<QProcess *>(runningRefreshes()))
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(timeoutMs))
            return false;
    for (QProcess *p : std::exchange(runningRefreshes(), {}))
        delete p;
    return true;
}

} // namespace association
