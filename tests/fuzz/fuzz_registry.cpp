// Feeds arbitrary bytes to the settings store as its REGEDIT4 file: the key and the value the file's
// first section and value line name are read, then a value is set beside them. Reading must leave the
// file byte for byte as it was; a write must read back as set and leave the value beside it as it was.
#include "platform/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

struct Read {
    long status = ERROR_SUCCESS;
    uint32_t type = REG_NONE;
    QByteArray data;
    bool operator==(const Read &) const = default;
};

Read readValue(RegKey key, const QString &name) {
    Read r;
    uint32_t size = 0;
    r.status = kzreg::QueryValue(key, name, &r.type, nullptr, &size);
    if (r.status != ERROR_SUCCESS)
        return r;
    // A buffer one byte short must be refused with the size needed.
    if (size > 0) {
        uint32_t shorter = size - 1;
        QByteArray ignored;
        if (kzreg::QueryValue(key, name, nullptr, &ignored, &shorter) != ERROR_MORE_DATA || shorter != size)
            std::abort();
    }
    r.status = kzreg::QueryValue(key, name, &r.type, &r.data, &size);
    if (r.status == ERROR_SUCCESS && r.data.size() != qsizetype(size))
        std::abort();
    return r;
}

// The key of the first section line below HKEY_CURRENT_USER and the name of the first quoted value
// line after it, roughly as a person editing the file would pick them.
struct Names {
    QString key;
    QString value;
};

Names namesIn(const QByteArray &bytes) {
    Names n;
    bool inSection = false;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (!inSection && line.startsWith("[HKEY_CURRENT_USER")) {
            n.key = QString::fromUtf8(line.mid(18).chopped(line.endsWith(']') ? 1 : 0));
            inSection = true;
        } else if (inSection && line.startsWith('"')) {
            const qsizetype close = line.indexOf('"', 1);
            n.value = QString::fromUtf8(line.mid(1, close < 0 ? -1 : close - 1));
            break;
        }
    }
    return n;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The store lives below a folder of the fuzzer's own, never the user's.
    QByteArray dir = QDir::tempPath().toUtf8() + "/fuzz-registry-XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    setenv("HOME", dir.constData(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").constData(), 1);
    // A file that is no store says so on stderr once per content; that is not what is looked for here.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString store = kzreg::StoreFilePath(HKEY_CURRENT_USER);
    QDir().mkpath(QFileInfo(store).absolutePath());
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(store);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
            std::abort();
    }
    const Names names = namesIn(input);
    const QList<QString> keys{QString(), names.key, QStringLiteral("Software\\KZ")};

    for (const QString &keyName : keys) {
        RegKey key = 0;
        if (kzreg::OpenKey(HKEY_CURRENT_USER, keyName, 0x3F, &key) != ERROR_SUCCESS)
            continue;
        readValue(key, names.value);
        readValue(key, QString());
        kzreg::CloseKey(key);
    }
    if (fileBytes(store) != input)
        std::abort(); // a read changed the file

    RegKey key = 0;
    if (kzreg::CreateKey(HKEY_CURRENT_USER, names.key, 0x3F, &key) != ERROR_SUCCESS)
        return 0;
    const Read beside = readValue(key, names.value);
    const QString mine = QStringLiteral("kz\"fuzz");
    const QString written =
        names.value.compare(mine, Qt::CaseInsensitive) == 0 ? QStringLiteral("other") : mine;
    const QByteArray text = QByteArray("a\\\"b") + char(0xe9) + '\0';
    const long set = kzreg::SetValue(key, written, REG_SZ, text);
    if (set == ERROR_SUCCESS && readValue(key, written) != Read{ERROR_SUCCESS, REG_SZ, text})
        std::abort(); // a write that does not read back
    if (set == ERROR_SUCCESS && readValue(key, names.value) != beside)
        std::abort(); // a write that changed another value
    kzreg::CloseKey(key);
    return 0;
}
