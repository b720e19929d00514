#include "platform/association.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace association {

namespace {

const QByteArray kMimeType = "application/zip";
const QByteArray kDefaultGroup = "[Default Applications]";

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

bool writeAtomically(const QString &path, const QByteArray &content) {
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.commit();
}

// The current list (empty when there is none yet); false when one exists but cannot be read.
bool readExisting(const QString &path, QByteArray &content) {
    QFile in(path);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly))
        return false;
    content = in.readAll();
    return in.error() == QFileDevice::NoError;
}

void refreshMimeCache(const QString &applicationsFolder) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty())
        return;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(tool, {applicationsFolder});
    if (!p.waitForFinished(30000))
        p.kill();
    p.waitForFinished();
}

} // namespace

QString DesktopFileName() {
    return QStringLiteral("kazmo-zip.desktop");
}

QString ExecValue(const QString &programPath) {
    return keyFileString(execArgument(programPath)) + QStringLiteral(" %f");
}

QByteArray DesktopEntry(const QString &programPath) {
    const QStringList lines = {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.5"),
        QStringLiteral("Name=KAZMO-Zip"),
        QStringLiteral("GenericName=Archive Manager"),
        QStringLiteral("Comment=List, create and extract ZIP archives"),
        QStringLiteral("Exec=") + ExecValue(programPath),
        QStringLiteral("TryExec=") + keyFileString(programPath),
        QStringLiteral("Icon=kazmo-zip"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("MimeType=application/zip;"),
        QStringLiteral("Categories=Utility;Archiving;Compression;"),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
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

bool RegisterZipAssociation(const QString &programPath, const QByteArray &iconSvg) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString applications = data + QStringLiteral("/applications");
    const QString icons = data + QStringLiteral("/icons/hicolor/scalable/apps");

    bool written = QDir().mkpath(applications) &&
                   writeAtomically(applications + u'/' + DesktopFileName(), DesktopEntry(programPath));
    written =
        QDir().mkpath(icons) && writeAtomically(icons + QStringLiteral("/kazmo-zip.svg"), iconSvg) && written;

    const QString listPath = config + QStringLiteral("/mimeapps.list");
    QByteArray list;
    written = QDir().mkpath(config) && readExisting(listPath, list) &&
              writeAtomically(listPath, WithZipDefault(list)) && written;

    refreshMimeCache(applications);
    return written;
}

} // namespace association
