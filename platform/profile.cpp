#include "platform/profile.h"

#include "platform/SharedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <optional>

namespace {

QString unquoted(const QString &value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The first value of key in the first [section] of that name; later sections of the same name are
// not searched, as with the profile functions this stands in for.
std::optional<QString> lookUp(const QString &text, const QString &section, const QString &key) {
    bool inSection = false;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            if (inSection)
                return std::nullopt;
            const qsizetype close = line.indexOf(u']');
            inSection =
                close > 0 && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return unquoted(line.mid(eq + 1).trimmed());
    }
    return std::nullopt;
}

// Only a regular file is read, and never with a blocking open: a FIFO in the profile's place reads
// as no profile instead of stopping the program.
QString readText(const QString &path) {
    constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;
    const kzfile::Contents c = kzfile::readRegular(path, kMaxProfileBytes, true);
    if (c.status != kzfile::Opened::Ok)
        return {};
    auto decoder = QStringDecoder(QStringDecoder::Utf8); // skips a byte order mark
    return decoder(c.bytes);
}

QString withoutTrailingBlanks(QString text) {
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

} // namespace

namespace kzprofile {

QString ProfilePath(const QString &fileName) {
    if (fileName.isEmpty())
        return {};
    QString path = fileName;
    if (!fileName.contains(u'/'))
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + fileName;
    if (QFileInfo::exists(path))
        return path;
    // The profile functions this stands in for ignore letter case in file names.
    const QFileInfo info(path);
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return info.dir().filePath(name);
    return path;
}

int ReadProfileString(const QString &section, const QString &key, const QString &defaultValue,
                      QString &result, int size, const QString &fileName) {
    result.clear();
    if (fileName.isEmpty() || size <= 0)
        return 0;
    const auto found = lookUp(readText(ProfilePath(fileName)), section, key);
    result = found ? *found : withoutTrailingBlanks(defaultValue);
    result.truncate(size - 1);
    return int(result.size());
}

} // namespace kzprofile
