#include "platform/registry.h"

#include "platform/FileLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

// --- The hive in memory ---------------------------------------------------------------------------

struct Value {
    QString name; // "" is the default value
    uint32_t type = REG_NONE;
    QByteArray data;
};

struct Key {
    QString path; // below the root, "\"-joined, in the case of its creation; "" is the root itself
    QList<Value> values;
    QHash<QString, qsizetype> byName; // lower-cased name -> index in values

    Value *find(const QString &name) {
        const auto it = byName.constFind(name.toLower());
        return it == byName.constEnd() ? nullptr : &values[*it];
    }
    // Replaces the value of that name (keeping the name's first spelling) or appends it.
    void set(const Value &v) {
        if (Value *old = find(v.name)) {
            old->type = v.type;
            old->data = v.data;
            return;
        }
        byName.insert(v.name.toLower(), values.size());
        values << v;
    }
};

// Keys by their lower-cased path, so look-ups are case-blind as in the registry.
using Hive = QMap<QString, Key>;

QString rootName(RegKey root) {
    if (root == HKEY_CLASSES_ROOT)
        return QStringLiteral("HKEY_CLASSES_ROOT");
    if (root == HKEY_CURRENT_USER)
        return QStringLiteral("HKEY_CURRENT_USER");
    return {};
}

QStringList splitPath(const QString &path) {
    return path.split(u'\\', Qt::SkipEmptyParts);
}

void addKeyWithParents(Hive &hive, const QStringList &parts) {
    QStringList sofar;
    hive.insert(QString(), hive.value(QString(), Key{}));
    for (const QString &part : parts) {
        sofar << part;
        const QString path = sofar.join(u'\\');
        if (!hive.contains(path.toLower()))
            hive.insert(path.toLower(), Key{path, {}, {}});
    }
}

// --- REGEDIT4 text ---------------------------------------------------------------------------------

QString quoted(const QString &text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString hexBytes(const QByteArray &data) {
    QStringList bytes;
    for (char c : data)
        bytes << QStringLiteral("%1").arg(uint8_t(c), 2, 16, QChar(u'0'));
    return bytes.join(u',');
}

// A REG_SZ is written as text only when it reads back as the same bytes: one terminator at the end,
// none inside, valid UTF-8 and no line breaks; anything else goes out as hex(1).
std::optional<QString> textForm(const QByteArray &data) {
    if (data.isEmpty() || data.back() != '\0')
        return std::nullopt;
    const QByteArray body = data.chopped(1);
    if (body.contains('\0') || body.contains('\n') || body.contains('\r'))
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString valueLine(const Value &v) {
    const QString name = v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name);
    if (v.type == REG_SZ) {
        if (auto text = textForm(v.data))
            return name + u'=' + quoted(*text);
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        const uint32_t n = qFromLittleEndian<uint32_t>(v.data.constData());
        return name + QStringLiteral("=dword:%1").arg(n, 8, 16, QChar(u'0'));
    }
    return name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16) + hexBytes(v.data);
}

QByteArray serialize(const Hive &hive, const QString &root) {
    QString out = QStringLiteral("REGEDIT4\n");
    for (const Key &key : hive) {
        if (key.path.isEmpty() && key.values.isEmpty())
            continue;
        out += QStringLiteral("\n[") + root +
               (key.path.isEmpty() ? QString() : QStringLiteral("\\") + key.path) + QStringLiteral("]\n");
        for (const Value &v : key.values)
            out += valueLine(v) + u'\n';
    }
    return out.toUtf8();
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after the closing quote.
std::optional<QString> parseQuoted(const QString &line, qsizetype &pos) {
    if (pos >= line.size() || line[pos] != u'"')
        return std::nullopt;
    QString text;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return text;
        }
        if (c == u'\\' && pos + 1 < line.size() && (line[pos + 1] == u'\\' || line[pos + 1] == u'"'))
            ++pos;
        text += line[pos];
    }
    return std::nullopt;
}

std::optional<QByteArray> parseHex(const QString &list) {
    QByteArray data;
    const QString compact = QString(list).remove(u' ').remove(u'\t');
    if (compact.isEmpty())
        return data;
    for (const QString &byte : compact.split(u',')) {
        bool ok = false;
        const uint n = byte.toUInt(&ok, 16);
        if (!ok || byte.size() > 2 || n > 0xff)
            return std::nullopt;
        data.append(char(n));
    }
    return data;
}

// The data part after "=": "text", dword:n, hex:.. or hex(N):..
std::optional<Value> parseData(const QString &rest) {
    Value v;
    if (rest.startsWith(u'"')) {
        qsizetype pos = 0;
        auto text = parseQuoted(rest, pos);
        if (!text || !rest.mid(pos).trimmed().isEmpty())
            return std::nullopt;
        v.type = REG_SZ;
        v.data = text->toUtf8() + '\0';
        return v;
    }
    if (rest.startsWith(u"dword:", Qt::CaseInsensitive)) {
        const QString digits = rest.mid(6).trimmed();
        bool ok = false;
        const uint n = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        v.type = REG_DWORD;
        v.data.resize(4);
        qToLittleEndian<uint32_t>(n, v.data.data());
        return v;
    }
    const qsizetype colon = rest.indexOf(u':');
    const QString kind = rest.left(colon).trimmed().toLower();
    if (colon < 0 || !kind.startsWith(u"hex"))
        return std::nullopt;
    if (kind == u"hex") {
        v.type = REG_BINARY;
    } else if (kind.startsWith(u"hex(") && kind.endsWith(u')')) {
        bool ok = false;
        v.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    auto data = parseHex(rest.mid(colon + 1));
    if (!data)
        return std::nullopt;
    v.data = *data;
    return v;
}

std::optional<Value> parseValueLine(const QString &line) {
    QString name;
    qsizetype pos = 0;
    if (line.startsWith(u'@')) {
        pos = 1;
    } else {
        auto quotedName = parseQuoted(line, pos);
        if (!quotedName)
            return std::nullopt;
        name = *quotedName;
    }
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return std::nullopt;
    auto v = parseData(line.mid(pos + 1).trimmed());
    if (v)
        v->name = name;
    return v;
}

// Lines with hex data may go on over several lines, each but the last ending in "\".
QStringList logicalLines(const QString &text) {
    QStringList out;
    QString pending;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        pending += pending.isEmpty() ? line : line.trimmed();
        if (pending.endsWith(u'\\') && pending.contains(u"=hex", Qt::CaseInsensitive)) {
            pending.chop(1);
            continue;
        }
        out << pending;
        pending.clear();
    }
    if (!pending.isEmpty())
        out << pending;
    return out;
}

// Parses a store file; nullopt when it is not a store file of this root.
std::optional<Hive> parse(const QByteArray &bytes, const QString &root) {
    Hive hive;
    addKeyWithParents(hive, {});
    if (bytes.trimmed().isEmpty())
        return hive;
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    bool header = false;
    QString current; // lower-cased path of the section being read
    bool inSection = false;
    for (const QString &raw : logicalLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (!header) {
            if (line != u"REGEDIT4")
                return std::nullopt;
            header = true;
            continue;
        }
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return std::nullopt;
            QStringList parts = splitPath(line.mid(1, line.size() - 2));
            if (parts.isEmpty() || parts.front().compare(root, Qt::CaseInsensitive) != 0)
                return std::nullopt;
            parts.removeFirst();
            addKeyWithParents(hive, parts);
            current = parts.join(u'\\').toLower();
            inSection = true;
            continue;
        }
        auto v = parseValueLine(line);
        if (!inSection || !v)
            return std::nullopt;
        hive[current].set(*v);
    }
    if (!header)
        return std::nullopt;
    return hive;
}

// --- The store file on disk ------------------------------------------------------------------------

QString storeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ORVELsoft/registry");
}

bool writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a temporary file beside the store, syncs it and renames it over the store, so a crash
// leaves either the old or the new store, never a torn one.
bool replaceAtomically(const QString &storeFile, const QByteArray &bytes) {
    const QString folder = QFileInfo(storeFile).absolutePath();
    QByteArray tmp = QFile::encodeName(storeFile + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(tmp.constData(), QFile::encodeName(storeFile).constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    syncFolder(folder);
    return true;
}

// Moves an unreadable store aside under a new name so nothing the user had is overwritten; false
// when it is still in place.
bool keepAside(const QString &storeFile) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = storeFile + QStringLiteral(".damaged-") + stamp;
    for (int i = 1; QFile::exists(target); ++i)
        target = storeFile + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(i);
    if (!QFile::rename(storeFile, target))
        return false;
    qWarning("settings store %s could not be read; kept as %s", qPrintable(storeFile), qPrintable(target));
    return true;
}

enum class StoreState { Read, Damaged, Unreadable };

struct Loaded {
    Hive hive;
    StoreState state = StoreState::Read;
};

// A missing store reads as empty. One that exists but cannot be read (rights, I/O) also reads as
// empty, but must not be replaced, since what it holds is unknown.
Loaded readStore(const QString &storeFile, const QString &root) {
    Loaded empty{parse({}, root).value(), StoreState::Read};
    QFile file(storeFile);
    if (!file.exists())
        return empty;
    if (!file.open(QIODevice::ReadOnly))
        return {empty.hive, StoreState::Unreadable};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {empty.hive, StoreState::Unreadable};
    if (auto hive = parse(bytes, root))
        return {*hive, StoreState::Read};
    return {empty.hive, StoreState::Damaged};
}

// The current hive of a root, re-read from disk on every call. A damaged file is set aside (under
// the lock, after a second look, since a writer may have replaced it meanwhile) and reads as empty.
Hive loadHive(RegKey root) {
    const QString storeFile = kzreg::StoreFilePath(root);
    Loaded loaded = readStore(storeFile, rootName(root));
    if (loaded.state == StoreState::Damaged) {
        QDir().mkpath(storeFolder());
        FileLock lock(storeFile + QStringLiteral(".lock"));
        loaded = readStore(storeFile, rootName(root));
        if (loaded.state == StoreState::Damaged)
            keepAside(storeFile);
    }
    return loaded.hive;
}

// Runs change on the current hive under the lock and stores the result; change returns a status,
// and only ERROR_SUCCESS with a change made writes the file.
template <typename Change> long modifyHive(RegKey root, Change change) {
    const QString storeFile = kzreg::StoreFilePath(root);
    if (!QDir().mkpath(storeFolder()))
        return ERROR_ACCESS_DENIED;
    FileLock lock(storeFile + QStringLiteral(".lock")); // the whole read-modify-write
    if (!lock.held())
        return ERROR_ACCESS_DENIED;
    Loaded loaded = readStore(storeFile, rootName(root));
    if (loaded.state == StoreState::Unreadable)
        return ERROR_ACCESS_DENIED;
    // A damaged store that could not be moved aside must not be written over.
    if (loaded.state == StoreState::Damaged && !keepAside(storeFile))
        return ERROR_CANTWRITE;
    bool changed = false;
    const long status = change(loaded.hive, changed);
    if (status != ERROR_SUCCESS || !changed)
        return status;
    const QByteArray bytes = serialize(loaded.hive, rootName(root));
    if (!parse(bytes, rootName(root)))
        return ERROR_INVALID_PARAMETER; // never write a store that could not be read back
    return replaceAtomically(storeFile, bytes) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// --- Handles ---------------------------------------------------------------------------------------

struct OpenHandle {
    RegKey root = 0;
    QStringList path;
    uint32_t access = 0;
};

std::mutex handleMutex;
std::map<RegKey, OpenHandle> handles;
RegKey nextHandle = 1;

bool isRoot(RegKey key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER;
}

std::optional<OpenHandle> resolve(RegKey key) {
    if (isRoot(key))
        return OpenHandle{key, {}, 0x3F};
    std::lock_guard guard(handleMutex);
    auto it = handles.find(key);
    if (it == handles.end())
        return std::nullopt;
    return it->second;
}

RegKey newHandle(const OpenHandle &h) {
    std::lock_guard guard(handleMutex);
    const RegKey id = nextHandle++;
    handles[id] = h;
    return id;
}

QString lowerPath(const QStringList &parts) {
    return parts.join(u'\\').toLower();
}

// The text format has no way to write a line break in a key or value name.
bool storableName(const QString &name) {
    return !name.contains(u'\n') && !name.contains(u'\r');
}

} // namespace

namespace kzreg {

QString StoreFilePath(RegKey root) {
    const QString name = rootName(root);
    return name.isEmpty() ? QString() : storeFolder() + u'/' + name + QStringLiteral(".reg");
}

long OpenKey(RegKey parent, const QString &subKey, uint32_t access, RegKey *result) {
    if (result)
        *result = 0;
    auto base = resolve(parent);
    if (!base || !result)
        return base ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    OpenHandle h{base->root, base->path + splitPath(subKey), access};
    if (!loadHive(h.root).contains(lowerPath(h.path)))
        return ERROR_FILE_NOT_FOUND;
    *result = newHandle(h);
    return ERROR_SUCCESS;
}

long CreateKey(RegKey parent, const QString &subKey, uint32_t access, RegKey *result) {
    if (result)
        *result = 0;
    auto base = resolve(parent);
    if (!base || !result)
        return base ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    OpenHandle h{base->root, base->path + splitPath(subKey), access};
    if (!storableName(subKey))
        return ERROR_INVALID_PARAMETER;
    const long status = modifyHive(h.root, [&](Hive &hive, bool &changed) {
        if (!hive.contains(lowerPath(h.path))) {
            addKeyWithParents(hive, h.path);
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS)
        *result = newHandle(h);
    return status;
}

long QueryValue(RegKey key, const QString &name, uint32_t *type, QByteArray *data, uint32_t *size) {
    auto h = resolve(key);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Hive hive = loadHive(h->root);
    auto it = hive.find(lowerPath(h->path));
    if (it == hive.end())
        return ERROR_KEY_DELETED;
    const Value *v = it->find(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    const uint32_t needed = uint32_t(v->data.size());
    const bool fits = !size || *size >= needed;
    if (size)
        *size = needed;
    if (!data)
        return ERROR_SUCCESS;
    if (!fits)
        return ERROR_MORE_DATA;
    *data = v->data;
    return ERROR_SUCCESS;
}

long SetValue(RegKey key, const QString &name, uint32_t type, const QByteArray &data) {
    auto h = resolve(key);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!storableName(name))
        return ERROR_INVALID_PARAMETER;
    return modifyHive(h->root, [&](Hive &hive, bool &changed) {
        auto it = hive.find(lowerPath(h->path));
        if (it == hive.end())
            return ERROR_KEY_DELETED;
        it->set(Value{name, type, data});
        changed = true;
        return ERROR_SUCCESS;
    });
}

long CloseKey(RegKey key) {
    if (isRoot(key))
        return ERROR_SUCCESS;
    std::lock_guard guard(handleMutex);
    return handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace kzreg
