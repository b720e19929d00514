// modTools: path helpers and the program folder.
#include "support/modTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString programFolderOverride;

// Only * and ? are wildcards; every other character stands for itself.
QString wildcardRegex(QStringView name) {
    QString rx;
    for (QChar c : name) {
        if (c == u'*')
            rx += QStringLiteral(".*");
        else if (c == u'?')
            rx += u'.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    return rx;
}

// A plain file or folder, not a device or socket.
bool isFileOrFolder(const QFileInfo &info) {
    return info.exists() && (info.isFile() || info.isDir());
}

// What a wildcard search lists: dot-files stay out of it, as they do of the shell's patterns.
bool isListed(const QFileInfo &info) {
    return isFileOrFolder(info) && !info.isHidden();
}

} // namespace

QString AddBackslash(const QString &path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

bool PathExists(const QString &path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1); // "folder/" asks for the folder itself
    if (p.isEmpty())
        return false;
    const QFileInfo info(p);
    const QString name = info.fileName();
    // A name given in full is found even when it starts with a dot: the desktop has no hidden
    // attribute, and an archive named ".backup.zip" must still open.
    if (!HasWildcards(name))
        return p == u"/" || isFileOrFolder(info);
    const QDir folder = info.dir();
    if (!folder.exists())
        return false;
    const QRegularExpression pattern = WildcardExpression(name);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (pattern.match(entry.fileName()).hasMatch() && isListed(entry))
            return true;
    return false;
}

bool HasWildcards(QStringView name) {
    return name.contains(u'*') || name.contains(u'?');
}

QRegularExpression WildcardExpression(QStringView name, Qt::CaseSensitivity cs) {
    QString rx = wildcardRegex(name);
    if (name.endsWith(u".*"))
        rx = QStringLiteral("(?:%1|%2)").arg(rx, wildcardRegex(name.chopped(2)));
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              cs == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                        : QRegularExpression::NoPatternOption);
}

QString ProgramFolder() {
    return programFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programFolderOverride;
}

void SetProgramFolder(const QString &folder) {
    programFolderOverride = folder;
}

QString DefaultTempFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/kazmo-zip");
}

bool MakeDefaultTempFolder() {
    const QString folder = DefaultTempFolder();
    if (QFileInfo(folder).isDir())
        return true;
    // Opened entries may be private: the folder is for this user's eyes only.
    return QDir().mkpath(QFileInfo(folder).path()) &&
           QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
