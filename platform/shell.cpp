#include "platform/shell.h"

#include "platform/FileLock.h"
#include "platform/SharedFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// --- File-type icons ---------------------------------------------------------------------------------

struct IconTable {
    QStringList names;
    QList<QIcon> icons;
    QHash<QString, int> numbers;
    int lookups = 0;
};

IconTable &iconTable() {
    static IconTable table;
    return table;
}

// Without a desktop icon theme (or with only the bare fallback theme) the icons come from Adwaita.
// Platforms without a desktop theme (offscreen, minimal) search only the resources, so the desktop's
// icon folders are added.
void ensureIconTheme() {
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            if (!paths.contains(data + "/icons") && QDir(data + "/icons").exists())
                paths.append(data + "/icons");
        QIcon::setThemeSearchPaths(paths);
        const QString name = QIcon::themeName();
        if (name.isEmpty() || name == QLatin1String("hicolor") || !QIcon::hasThemeIcon("text-x-generic"))
            QIcon::setThemeName("Adwaita");
        return true;
    }();
    (void)done;
}

// The theme icon name that the desktop draws for the type: the type's own icon, its generic icon, or a
// plain document icon.
QString themeIconName(const QString &fileName) {
    static const QMimeDatabase db;
    const QList<QMimeType> types = db.mimeTypesForFileName(fileName);
    const QMimeType type = types.isEmpty() ? db.mimeTypeForName("application/octet-stream") : types.first();
    const bool isText = type.inherits("text/plain");
    const QStringList candidates = {
        type.iconName(), type.genericIconName(),
        isText ? QStringLiteral("text-x-generic") : QStringLiteral("application-x-generic"),
        QStringLiteral("application-octet-stream"), QStringLiteral("text-x-generic")};
    for (const QString &name : candidates)
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return name;
    return candidates.last();
}

// --- Recent files ------------------------------------------------------------------------------------

constexpr auto kAppName = "KAZMO-Zip";

struct RecentEntry {
    QString href;
    QString mimeType;
    QString exec;
    QString now;
};

void writeApplication(QXmlStreamWriter &w, const RecentEntry &e, int count) {
    w.writeEmptyElement("bookmark:application");
    w.writeAttribute("name", kAppName);
    w.writeAttribute("exec", e.exec);
    w.writeAttribute("modified", e.now);
    w.writeAttribute("count", QString::number(count));
}

void writeInfo(QXmlStreamWriter &w, const RecentEntry &e) {
    w.writeStartElement("info");
    w.writeStartElement("metadata");
    w.writeAttribute("owner", "http://freedesktop.org");
    w.writeEmptyElement("mime:mime-type");
    w.writeAttribute("type", e.mimeType);
    w.writeStartElement("bookmark:applications");
    writeApplication(w, e, 1);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

void writeNewBookmark(QXmlStreamWriter &w, const RecentEntry &e) {
    w.writeCharacters("  ");
    w.writeStartElement("bookmark");
    w.writeAttribute("href", e.href);
    w.writeAttribute("added", e.now);
    w.writeAttribute("modified", e.now);
    w.writeAttribute("visited", e.now);
    writeInfo(w, e);
    w.writeEndElement();
    w.writeCharacters("\n");
}

QByteArray emptyList() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
           ">\n</xbel>\n";
}

// Elements keep their prefixes as written: the writer's own copy would drop them without namespace
// processing.
void copyToken(const QXmlStreamReader &r, QXmlStreamWriter &w) {
    switch (r.tokenType()) {
    case QXmlStreamReader::StartElement:
        w.writeStartElement(r.qualifiedName().toString());
        for (const QXmlStreamAttribute &a : r.attributes())
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        break;
    case QXmlStreamReader::EndElement:
        w.writeEndElement();
        break;
    case QXmlStreamReader::StartDocument:
        w.writeCurrentToken(r);
        w.writeCharacters("\n");
        break;
    default:
        w.writeCurrentToken(r);
    }
}

// An XBEL bookmark list: well-formed, with <xbel> as its root element. Another XML file in its place is
// not ours to rewrite.
bool isBookmarkList(const QByteArray &bytes) {
    QXmlStreamReader r(bytes);
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement)
            return r.qualifiedName() == u"xbel";
    }
    return false;
}

// Copies the list token by token; the entry for e.href gets our application's count and times updated
// (or is appended when missing). Namespace processing is off so prefixes are copied as written.
bool updatedList(const QByteArray &old, const RecentEntry &e, QByteArray &out) {
    QXmlStreamReader r(old);
    r.setNamespaceProcessing(false);
    QXmlStreamWriter w(&out);
    bool found = false, inOurs = false, sawApps = false, sawOurApp = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (r.hasError())
            return false;
        const QStringView name = r.qualifiedName();
        if (token == QXmlStreamReader::StartElement && name == u"bookmark" &&
            r.attributes().value("href") == e.href && !found) {
            found = inOurs = true;
            w.writeStartElement("bookmark");
            for (const QXmlStreamAttribute &a : r.attributes()) {
                const bool isTime = a.qualifiedName() == u"modified" || a.qualifiedName() == u"visited";
                w.writeAttribute(a.qualifiedName().toString(), isTime ? e.now : a.value().toString());
            }
            continue;
        }
        if (inOurs && token == QXmlStreamReader::StartElement && name == u"bookmark:application" &&
            r.attributes().value("name") == QLatin1String(kAppName)) {
            sawOurApp = true;
            writeApplication(w, e, r.attributes().value("count").toInt() + 1);
            r.skipCurrentElement();
            continue;
        }
        if (inOurs && token == QXmlStreamReader::StartElement && name == u"bookmark:applications")
            sawApps = true;
        if (inOurs && token == QXmlStreamReader::EndElement && name == u"bookmark:applications" && !sawOurApp)
            writeApplication(w, e, 1);
        if (inOurs && token == QXmlStreamReader::EndElement && name == u"bookmark") {
            if (!sawApps)
                writeInfo(w, e);
            inOurs = false;
        }
        if (token == QXmlStreamReader::EndElement && name == u"xbel" && !found)
            writeNewBookmark(w, e);
        copyToken(r, w);
    }
    return !r.hasError();
}

// Every desktop program shares the list and none of them keeps a lock file for it, so the lock is
// taken on the list itself. A writer replaces the file by renaming, so the file locked may have been
// replaced by the time the lock is ours; then the new one is locked instead.
constexpr auto kRecentLockWait = std::chrono::milliseconds(250);

enum class Attempt { Done, Failed, Again };

// The list as XBEL with our entry in it; false for a file that is not a bookmark list we can read.
bool listWithEntry(const QByteArray &old, const RecentEntry &e, QByteArray &out) {
    const QByteArray list = old.trimmed().isEmpty() ? emptyList() : old;
    if (!isBookmarkList(list))
        return false;
    return updatedList(list, e, out);
}

// One try at adding the entry; Again when the list changed under us.
Attempt addUnderLock(const QString &listPath, const RecentEntry &e,
                     std::chrono::steady_clock::time_point deadline) {
    int fd = -1;
    struct stat opened {};
    // A link in the list's place is not followed: it would let this routine update rewrite
    // whatever the link names.
    const kzfile::Opened status = kzfile::openRegular(listPath, false, &fd, &opened);
    QByteArray updated;
    if (status == kzfile::Opened::Missing) {
        // A new list is linked in only if still nobody made one; else it is opened and locked.
        if (!listWithEntry({}, e, updated))
            return Attempt::Failed;
        if (kzfile::replaceAtomically(listPath, updated, 0600, true))
            return Attempt::Done;
        return errno == EEXIST ? Attempt::Again : Attempt::Failed;
    }
    if (status != kzfile::Opened::Ok)
        return Attempt::Failed;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); }); // releases the lock
    if (!FileLock::lockUntil(fd, deadline))
        return Attempt::Failed;
    struct stat now {};
    if (::lstat(QFile::encodeName(listPath).constData(), &now) != 0 || !kzfile::sameFile(now, opened))
        return Attempt::Again;
    QByteArray bytes;
    struct stat locked {};
    if (::fstat(fd, &locked) != 0 || !kzfile::readWhole(fd, locked.st_size, bytes))
        return Attempt::Failed;
    if (!listWithEntry(bytes, e, updated))
        return Attempt::Failed; // a list we cannot read is left as it is
    return kzfile::replaceAtomically(listPath, updated, locked.st_mode) ? Attempt::Done : Attempt::Failed;
}

} // namespace

namespace {

int numberOfThemeIcon(const QString &name) {
    IconTable &t = iconTable();
    const auto it = t.numbers.constFind(name);
    if (it != t.numbers.constEnd())
        return it.value();
    const int number = int(t.names.size());
    t.names.append(name);
    t.icons.append(QIcon::fromTheme(name));
    t.numbers.insert(name, number);
    return number;
}

} // namespace

int FileIconNumber(const QString &path) {
    ensureIconTheme();
    ++iconTable().lookups;
    return numberOfThemeIcon(themeIconName(QFileInfo(path).fileName()));
}

int FolderIconNumber() {
    ensureIconTheme();
    const QMimeType folder = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"));
    for (const QString &name : {folder.iconName(), folder.genericIconName()})
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return numberOfThemeIcon(name);
    return numberOfThemeIcon(QStringLiteral("folder"));
}

QIcon IconOfNumber(int number) {
    const IconTable &t = iconTable();
    return number >= 0 && number < t.icons.size() ? t.icons.at(number) : QIcon();
}

QString IconNameOfNumber(int number) {
    const IconTable &t = iconTable();
    return number >= 0 && number < t.names.size() ? t.names.at(number) : QString();
}

int FileIconLookups() {
    return iconTable().lookups;
}

bool AddToRecentDocs(const QString &path) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QString listPath = folder + "/recently-used.xbel";
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const RecentEntry entry{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded),
                            QMimeDatabase().mimeTypeForFile(absolute).name(),
                            "'" + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + " %u'",
                            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)};
    const auto deadline = std::chrono::steady_clock::now() + kRecentLockWait;
    for (;;) {
        const Attempt attempt = addUnderLock(listPath, entry, deadline);
        if (attempt != Attempt::Again)
            return attempt == Attempt::Done;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

} // namespace shell
