#include "platform/registry.h"

#include "platform/FileLock.h"
#include "platform/SharedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>

// The store file is kept as the lines it was read as. A read only looks; a write changes the one
// line of the value it sets (or adds one line, or one section) and copies every other byte as it
// was, so comments, lines of other formats, values of types we do not know and 8-bit text written
// by the sibling product all survive. Every operation is one pass over the file.

namespace {

constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024; // thousands of times what the two programs keep
constexpr auto kLockWait = std::chrono::milliseconds(3000);
// After a wait that ran out, the lock is taken as held by a program that is stuck: the writes that
// follow soon after (End stores seven values) wait only briefly instead of three seconds each.
constexpr auto kStuckWait = std::chrono::milliseconds(100);
constexpr auto kStuckFor = std::chrono::seconds(10);

struct Value {
    uint32_t type = REG_NONE;
    QByteArray data;
    bool operator==(const Value &) const = default;
};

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

// Names are compared without regard to letter case, as the registry compares them.
QString folded(const QString &text) {
    return text.toCaseFolded();
}

// REGEDIT4 files are 8-bit text: UTF-8 where the bytes are valid UTF-8 (what this system writes),
// else one character per byte.
QString decode8bit(QByteArrayView bytes) {
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix) {
    return text.size() >= prefix.size() &&
           text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after the closing quote.
std::optional<QByteArray> parseQuoted(QByteArrayView line, qsizetype &pos) {
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    QByteArray text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"'))
            ++pos;
        text += line[pos];
    }
    return std::nullopt;
}

// --- Reading the lines -------------------------------------------------------------------------------

// Walks the file one logical line at a time: a hex value may go on over several lines, each but the
// last ending in "\".
class LineCursor {
public:
    explicit LineCursor(QByteArrayView bytes) : m_bytes(bytes) {}

    bool next() {
        if (m_pos >= m_bytes.size())
            return false;
        m_begin = m_pos;
        QByteArrayView line = physicalLine();
        if (!continues(line) || !startsHex(line)) {
            m_text = line;
            return true;
        }
        m_joined = line.trimmed().chopped(1).toByteArray();
        while (m_pos < m_bytes.size()) {
            line = physicalLine().trimmed();
            if (!continues(line)) {
                m_joined += line;
                break;
            }
            m_joined += line.chopped(1);
        }
        m_text = m_joined;
        return true;
    }
    qsizetype begin() const { return m_begin; }
    qsizetype end() const { return m_pos; } // after the line break
    QByteArrayView text() const { return m_text; }

private:
    QByteArrayView physicalLine() {
        const qsizetype nl = m_bytes.indexOf('\n', m_pos);
        const qsizetype stop = nl < 0 ? m_bytes.size() : nl;
        QByteArrayView line = m_bytes.sliced(m_pos, stop - m_pos);
        m_pos = nl < 0 ? m_bytes.size() : nl + 1;
        return line.endsWith('\r') ? line.chopped(1) : line;
    }
    static bool continues(QByteArrayView line) { return line.trimmed().endsWith('\\'); }
    // A value line whose data is hex: "name"=hex... or @=hex...
    static bool startsHex(QByteArrayView line) {
        line = line.trimmed();
        qsizetype pos = 0;
        if (line.startsWith('@'))
            pos = 1;
        else if (!parseQuoted(line, pos))
            return false;
        const QByteArrayView rest = line.sliced(pos).trimmed();
        return rest.startsWith('=') && startsWithNoCase(rest.sliced(1).trimmed(), "hex");
    }

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    qsizetype m_begin = 0;
    QByteArrayView m_text;
    QByteArray m_joined;
};

bool isHeader(QByteArrayView line) {
    if (line.startsWith("\xef\xbb\xbf"))
        line = line.sliced(3);
    line = line.trimmed();
    return line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00";
}

std::optional<QByteArray> parseHex(QByteArrayView list) {
    QByteArray data;
    const QByteArray compact = list.toByteArray().replace(' ', "").replace('\t', "");
    if (compact.isEmpty())
        return data;
    for (const QByteArray &byte : compact.split(',')) {
        bool ok = false;
        const uint n = byte.toUInt(&ok, 16);
        if (!ok || byte.size() > 2 || n > 0xff)
            return std::nullopt;
        data.append(char(n));
    }
    return data;
}

// The data part after "=": "text", dword:n, hex:.. or hex(N):..; anything else ("-" for a deleted
// value, types of other formats) is data we do not know.
std::optional<Value> parseData(QByteArrayView rest) {
    Value v;
    if (rest.startsWith('"')) {
        qsizetype pos = 0;
        auto text = parseQuoted(rest, pos);
        if (!text || !rest.sliced(pos).trimmed().isEmpty())
            return std::nullopt;
        return Value{REG_SZ, *text + '\0'};
    }
    if (startsWithNoCase(rest, "dword:")) {
        const QByteArrayView digits = rest.sliced(6).trimmed();
        bool ok = false;
        const uint n = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        v.type = REG_DWORD;
        v.data.resize(4);
        qToLittleEndian<uint32_t>(n, v.data.data());
        return v;
    }
    const qsizetype colon = rest.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArray kind = rest.first(colon).trimmed().toByteArray().toLower();
    if (kind == "hex") {
        v.type = REG_BINARY;
    } else if (kind.startsWith("hex(") && kind.endsWith(')')) {
        bool ok = false;
        v.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    auto data = parseHex(rest.sliced(colon + 1));
    if (!data)
        return std::nullopt;
    v.data = *data;
    return v;
}

// A line that names a value: "name"=data or @=data.
struct NamedLine {
    QByteArray nameToken; // the name as written, quotes included
    QString name;
    std::optional<Value> value; // empty when the data is not understood
};

std::optional<NamedLine> parseNamedLine(QByteArrayView line) {
    line = line.trimmed();
    NamedLine out;
    qsizetype pos = 0;
    if (line.startsWith('@')) {
        pos = 1;
    } else {
        auto name = parseQuoted(line, pos);
        if (!name)
            return std::nullopt;
        out.name = decode8bit(*name);
    }
    out.nameToken = line.first(pos).toByteArray();
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return std::nullopt;
    out.value = parseData(line.sliced(pos + 1).trimmed());
    return out;
}

// The key a section line names, folded; nullopt for a line that is no section of this root (a
// deletion section "[-...]", another root, an unfinished bracket), whose lines are then no key's.
std::optional<QString> sectionKey(QByteArrayView line, const QString &root) {
    if (!line.endsWith(']') || line.startsWith("[-"))
        return std::nullopt;
    QStringList parts = splitPath(decode8bit(line.sliced(1, line.size() - 2)));
    if (parts.isEmpty() || parts.front().compare(root, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    parts.removeFirst();
    return folded(parts.join(u'\\'));
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// --- What the file says about one key and value --------------------------------------------------------

struct Target {
    QString root;
    QString key;                  // folded path below the root, "" for the root itself
    std::optional<QString> value; // folded value name, when a value is looked for
};

// Tells how a section line relates to the key looked for. Most store files are ASCII, and their
// section lines are compared as bytes in one reused buffer; others go through text.
class SectionMatcher {
public:
    enum Match { NoKey, OtherKey, TheKey, BelowTheKey };

    explicit SectionMatcher(const Target &t)
        : m_root(t.root), m_key(t.key), m_below(t.key + u'\\'), m_ascii(isAscii(t.key.toUtf8())),
          m_rootBytes(t.root.toLatin1().toLower()), m_keyBytes(t.key.toUtf8()) {}

    Match match(QByteArrayView line) {
        if (!line.endsWith(']') || line.startsWith("[-"))
            return NoKey;
        const QByteArrayView inner = line.sliced(1, line.size() - 2);
        if (m_ascii && isAscii(inner))
            return matchBytes(inner);
        const auto key = sectionKey(line, m_root);
        if (!key)
            return NoKey;
        return *key == m_key ? TheKey : m_key.isEmpty() || key->startsWith(m_below) ? BelowTheKey : OtherKey;
    }

private:
    // The path's parts, empty ones skipped, lower-cased and joined by "\\"; the first must be the root.
    Match matchBytes(QByteArrayView inner) {
        m_buffer.clear();
        bool rootSeen = false;
        for (qsizetype pos = 0; pos <= inner.size();) {
            qsizetype stop = inner.indexOf('\\', pos);
            if (stop < 0)
                stop = inner.size();
            const QByteArrayView part = inner.sliced(pos, stop - pos);
            pos = stop + 1;
            if (part.isEmpty())
                continue;
            if (!rootSeen) {
                if (part.compare(m_rootBytes, Qt::CaseInsensitive) != 0)
                    return NoKey;
                rootSeen = true;
                continue;
            }
            if (!m_buffer.isEmpty())
                m_buffer += '\\';
            m_buffer += part;
        }
        if (!rootSeen)
            return NoKey;
        for (char &c : m_buffer)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        const QByteArray &path = m_buffer;
        if (path == m_keyBytes)
            return TheKey;
        const bool below =
            m_keyBytes.isEmpty() || (path.size() > m_keyBytes.size() && path.startsWith(m_keyBytes) &&
                                     path[m_keyBytes.size()] == '\\');
        return below ? BelowTheKey : OtherKey;
    }

    QString m_root, m_key, m_below;
    bool m_ascii;
    QByteArray m_rootBytes, m_keyBytes, m_buffer;
};

struct Probe {
    bool store = true;       // false: not a store file at all
    bool header = false;     // it has its REGEDIT header
    bool keyExists = false;  // a section names the key or a key below it
    bool keySection = false; // a section names the key itself
    qsizetype insertAt = 0;  // where a new value of the key goes: after its last value line
    // The last line that names the value in the key's sections; that one counts.
    bool valueSeen = false;
    qsizetype valueBegin = 0, valueEnd = 0;
    NamedLine valueLine;
    QByteArray eol = "\n"; // the file's line break
};

Probe probe(QByteArrayView bytes, const Target &t) {
    Probe p;
    if (bytes.contains('\0')) { // UTF-16 or binary: no 8-bit text
        p.store = false;
        return p;
    }
    p.keyExists = t.key.isEmpty();
    SectionMatcher sections(t);
    bool inKey = false;
    LineCursor lines(bytes);
    for (bool first = true; lines.next(); first = false) {
        const QByteArrayView line = lines.text();
        if (first && bytes.sliced(0, lines.end()).endsWith("\r\n"))
            p.eol = "\r\n";
        const QByteArrayView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';'))
            continue;
        if (!p.header) { // the first line that says anything must be the header
            if (!isHeader(line)) {
                p.store = false;
                return p;
            }
            p.header = true;
            continue;
        }
        if (trimmed.startsWith('[')) {
            const SectionMatcher::Match match = sections.match(trimmed);
            inKey = match == SectionMatcher::TheKey;
            p.keyExists = p.keyExists || inKey || match == SectionMatcher::BelowTheKey;
            if (inKey) {
                p.keySection = true;
                p.insertAt = lines.end();
            }
            continue;
        }
        if (!inKey || !(trimmed.startsWith('"') || trimmed.startsWith('@')))
            continue;
        p.insertAt = lines.end();
        if (!t.value)
            continue;
        auto named = parseNamedLine(trimmed);
        if (named && folded(named->name) == *t.value) {
            p.valueSeen = true;
            p.valueBegin = lines.begin();
            p.valueEnd = lines.end();
            p.valueLine = std::move(*named);
        }
    }
    // A file without a word in it is an empty store.
    return p;
}

// --- Writing lines ----------------------------------------------------------------------------------

QByteArray quoted(const QByteArray &text) {
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

QByteArray hexBytes(const QByteArray &data) {
    return data.toHex(',');
}

// A REG_SZ is written as text only when it reads back as the same bytes: one terminator at the end,
// none inside and no line breaks; anything else goes out as hex(1).
QByteArray dataText(const Value &v) {
    if (v.type == REG_SZ && v.data.endsWith('\0')) {
        const QByteArray body = v.data.chopped(1);
        if (!body.contains('\0') && !body.contains('\n') && !body.contains('\r'))
            return quoted(body);
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        const uint32_t n = qFromLittleEndian<uint32_t>(v.data.constData());
        return "dword:" + QByteArray::number(n, 16).rightJustified(8, '0');
    }
    return "hex(" + QByteArray::number(v.type, 16) + "):" + hexBytes(v.data);
}

QByteArray nameToken(const QString &name) {
    return name.isEmpty() ? QByteArray("@") : quoted(name.toUtf8());
}

QByteArray sectionLine(const QString &root, const QStringList &path) {
    return '[' + root.toUtf8() + (path.isEmpty() ? QByteArray() : '\\' + path.join(u'\\').toUtf8()) + ']';
}

QByteArray withHeader(QByteArrayView bytes, const Probe &p) {
    return p.header ? bytes.toByteArray() : "REGEDIT4" + p.eol + bytes.toByteArray();
}

// The file with one line put in at offset at.
QByteArray withLineAt(QByteArrayView bytes, qsizetype at, const QByteArray &line, const QByteArray &eol) {
    QByteArray out;
    out.reserve(bytes.size() + line.size() + 2 * eol.size());
    out += bytes.first(at);
    if (at > 0 && bytes[at - 1] != '\n')
        out += eol; // after a last line that had no line break
    out += line + eol;
    out += bytes.sliced(at);
    return out;
}

// The file with a new section (and its lines) at the end, after one blank line.
QByteArray withSection(QByteArray bytes, const QByteArray &section, const QByteArray &line,
                       const QByteArray &eol) {
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += eol;
    if (!bytes.endsWith(eol + eol) && bytes != eol)
        bytes += eol;
    bytes += section + eol;
    if (!line.isEmpty())
        bytes += line + eol;
    return bytes;
}

// The file with the value set: its line replaced when we understood it; otherwise a line added
// after the last one that named it (which stays as it was), or at the end of the key's section.
QByteArray withValue(QByteArrayView bytes, const Probe &p, const QString &root, const QStringList &path,
                     const QString &name, const Value &v) {
    if (p.valueSeen && p.valueLine.value) {
        const QByteArrayView old = bytes.sliced(p.valueBegin, p.valueEnd - p.valueBegin);
        const QByteArray lineEnd = old.endsWith("\r\n") ? "\r\n" : old.endsWith('\n') ? "\n" : "";
        return bytes.first(p.valueBegin).toByteArray() + p.valueLine.nameToken + '=' + dataText(v) + lineEnd +
               bytes.sliced(p.valueEnd).toByteArray();
    }
    const QByteArray line = nameToken(name) + '=' + dataText(v);
    if (p.valueSeen)
        return withLineAt(bytes, p.valueEnd, line, p.eol);
    if (p.keySection)
        return withLineAt(bytes, p.insertAt, line, p.eol);
    return withSection(withHeader(bytes, p), sectionLine(root, path), line, p.eol);
}

// --- The store file on disk ----------------------------------------------------------------------------

QString storeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ORVELsoft/registry");
}

void warn(const QString &file, const QString &text) {
    qWarning("settings store %s %s", qPrintable(file), qPrintable(text));
}

// One line on stderr per problem and state of the file, not one per call.
void warnOnce(const QString &file, const struct stat &info, const QString &text) {
    static QMutex mutex;
    static QSet<QString> said;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(text, file)
                            .arg(info.st_dev)
                            .arg(info.st_ino)
                            .arg(info.st_size)
                            .arg(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
    QMutexLocker locker(&mutex);
    if (!said.contains(key)) {
        said.insert(key);
        warn(file, text);
    }
}

constexpr auto kLeftAlone = "; it is left as it is, and settings are neither read from it nor saved to it";

// Where the store file is. A symbolic link in its place (a dotfile manager's) is followed: the store
// is read from and replaced at the file it points to, while the lock stays in our own folder.
struct StoreFile {
    QString named;  // the store's own name in our folder
    QString target; // the file read and replaced
    bool danglingLink = false;
};

StoreFile locate(RegKey root) {
    StoreFile f;
    f.named = kzreg::StoreFilePath(root);
    f.target = f.named;
    const QFileInfo info(f.named);
    if (info.isSymLink()) {
        f.target = info.canonicalFilePath();
        f.danglingLink = f.target.isEmpty();
    }
    return f;
}

struct Loaded {
    long status = ERROR_SUCCESS; // what a write would meet: anything else refuses it
    QByteArray bytes;
    struct stat info {};
};

// The store's bytes, or the status that keeps a write off it. Only a regular file is ever opened.
Loaded load(const StoreFile &f) {
    const kzfile::Contents c = kzfile::readRegular(f.target, kMaxStoreBytes, true);
    Loaded l;
    l.info = c.info;
    switch (c.status) {
    case kzfile::Opened::Ok:
        l.bytes = c.bytes;
        break;
    case kzfile::Opened::Missing:
        l.status = f.danglingLink ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
        l.info.st_mode = S_IFREG | 0600;
        break;
    case kzfile::Opened::NotRegular:
        warnOnce(f.named, c.info, QStringLiteral("is not a regular file") + kLeftAlone);
        l.status = ERROR_ACCESS_DENIED;
        break;
    case kzfile::Opened::TooLarge:
        warnOnce(f.named, c.info,
                 QStringLiteral("is larger than %1 MiB").arg(kMaxStoreBytes >> 20) + kLeftAlone);
        l.status = ERROR_FILE_TOO_LARGE;
        break;
    case kzfile::Opened::Failed:
        l.status = ERROR_ACCESS_DENIED; // what it holds is unknown: never replaced
        break;
    }
    return l;
}

// Why the file a store link points to must not be replaced by us, or "" when it may be. The
// replacement is a rename in the target's folder, which needs no right on the file itself: in a
// folder anyone may write, it would swap a file we may not write (another user's, a read-only one)
// for one of our own. In a sticky folder only the file's or the folder's owner may rename over it.
QString whyNotReplaceable(const QString &target, const struct stat &info) {
    const QByteArray name = QFile::encodeName(target);
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return QStringLiteral("is a link to %1, a file this user may not write").arg(target);
    struct stat folder {};
    const uid_t me = ::geteuid();
    if (me != 0 && info.st_uid != me &&
        ::stat(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && folder.st_uid != me)
        return QStringLiteral("is a link to %1, another user's file in a folder where only its owner may "
                              "replace it")
            .arg(target);
    return {};
}

Probe probeLoaded(const StoreFile &f, const Loaded &l, const Target &t) {
    Probe p = probe(l.bytes, t);
    if (!p.store)
        warnOnce(f.named, l.info, QStringLiteral("is not a REGEDIT4 file") + kLeftAlone);
    return p;
}

// What a read sees: the probe of the file as it is now; nothing is locked, moved or written. A
// writer replaces the file by renaming a complete copy over it, so this sees the old or the new.
Probe look(RegKey root, const Target &t) {
    const StoreFile f = locate(root);
    const Loaded l = load(f);
    if (l.status == ERROR_SUCCESS) {
        Probe p = probeLoaded(f, l, t);
        if (p.store)
            return p;
    }
    return probe({}, t); // reads as an empty store
}

// Runs change on the store under the lock and replaces the file with what it returns; change
// returns a status and leaves the bytes empty when nothing is to be written.
// How long a write waits for the lock now; timedOut records a wait that ran out.
std::chrono::milliseconds lockWait(bool timedOut = false) {
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> lastTimeout{0};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (timedOut)
        lastTimeout = now;
    const Clock::rep last = lastTimeout;
    const bool stuck = last != 0 && Clock::duration(now - last) < kStuckFor;
    return stuck ? kStuckWait : kLockWait;
}

template <typename Change> long modifyStore(RegKey root, const Target &t, Change change) {
    const StoreFile f = locate(root);
    if (!QDir().mkpath(storeFolder()))
        return ERROR_ACCESS_DENIED;
    const FileLock lock(f.named + QStringLiteral(".lock"), lockWait()); // the whole read-modify-write
    if (!lock.held()) {
        if (lock.usable())
            lockWait(true);
        warn(f.named, lock.usable()
                          ? QStringLiteral("stayed locked by another program; a setting was not saved")
                          : QStringLiteral("cannot be locked (its lock file cannot be opened as a "
                                           "regular file); a setting was not saved"));
        return lock.usable() ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED;
    }
    if (f.danglingLink) {
        warn(f.named, QStringLiteral("is a link to a missing file; a setting was not saved"));
        return ERROR_ACCESS_DENIED;
    }
    kzfile::removeDeadTemporaries(f.target); // what writers killed mid-write left
    const Loaded l = load(f);
    if (l.status != ERROR_SUCCESS)
        return l.status;
    const Probe p = probeLoaded(f, l, t);
    if (!p.store)
        return ERROR_BADDB;
    QByteArray updated;
    const long status = change(l.bytes, p, updated);
    if (status != ERROR_SUCCESS || updated.isEmpty())
        return status;
    if (updated.size() > kMaxStoreBytes)
        return ERROR_FILE_TOO_LARGE;
    if (f.target != f.named) {
        const QString why = whyNotReplaceable(f.target, l.info);
        if (!why.isEmpty()) {
            warnOnce(f.named, {}, why + QStringLiteral("; it is left as it is, and settings are not saved"));
            return ERROR_ACCESS_DENIED;
        }
    }
    return kzfile::replaceAtomically(f.target, updated, l.info.st_mode) ? ERROR_SUCCESS : ERROR_CANTWRITE;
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

Target targetOf(const OpenHandle &h, const std::optional<QString> &valueName = std::nullopt) {
    return {rootName(h.root), folded(h.path.join(u'\\')),
            valueName ? std::optional<QString>(folded(*valueName)) : std::nullopt};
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
    const OpenHandle h{base->root, base->path + splitPath(subKey), access};
    if (!look(h.root, targetOf(h)).keyExists)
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
    const OpenHandle h{base->root, base->path + splitPath(subKey), access};
    if (!storableName(subKey))
        return ERROR_INVALID_PARAMETER;
    const Target t = targetOf(h);
    long status = ERROR_SUCCESS;
    if (!look(h.root, t).keyExists) {
        // Only the key's own section is written: the keys above it exist through it.
        status = modifyStore(h.root, t, [&](QByteArrayView bytes, const Probe &p, QByteArray &out) {
            if (p.keyExists)
                return ERROR_SUCCESS;
            out = withSection(withHeader(bytes, p), sectionLine(rootName(h.root), h.path), {}, p.eol);
            if (!probe(out, t).keyExists) { // never write a store that would not hold the key
                out.clear();
                return ERROR_INVALID_PARAMETER;
            }
            return ERROR_SUCCESS;
        });
    }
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
    const Probe p = look(h->root, targetOf(*h, name));
    if (!p.keyExists)
        return ERROR_KEY_DELETED;
    // The line that counts may be a deletion ("name"=-) or data of a format we do not read.
    if (!p.valueSeen || !p.valueLine.value)
        return ERROR_FILE_NOT_FOUND;
    const Value &v = *p.valueLine.value;
    if (type)
        *type = v.type;
    const uint32_t needed = uint32_t(v.data.size());
    const bool fits = !size || *size >= needed;
    if (size)
        *size = needed;
    if (!data)
        return ERROR_SUCCESS;
    if (!fits)
        return ERROR_MORE_DATA;
    *data = v.data;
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
    const Target t = targetOf(*h, name);
    const Value wanted{type, data};
    return modifyStore(h->root, t, [&](QByteArrayView bytes, const Probe &p, QByteArray &out) {
        if (!p.keyExists)
            return ERROR_KEY_DELETED;
        if (p.valueSeen && p.valueLine.value == wanted)
            return ERROR_SUCCESS; // already stored as it is
        out = withValue(bytes, p, t.root, h->path, name, wanted);
        // Never write a store that would not read back what was set.
        const Probe check = probe(out, t);
        if (!check.store || !check.valueSeen || check.valueLine.value != wanted) {
            out.clear();
            return ERROR_INVALID_PARAMETER;
        }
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
