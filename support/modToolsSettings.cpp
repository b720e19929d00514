// modTools: the settings store below HKEY_CURRENT_USER\Software\ORVELsoft and its profile fallback.
#include "support/modTools.h"

#include "platform/profile.h"

#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

constexpr uint32_t kKeyAccess = 0x3F;
constexpr int kProfileBufferSize = 50;
constexpr qsizetype kFallbackNameLimit = 8;

struct Application {
    QString name;        // for the key path
    QString profileFile; // the fallback file, "" when there is none
};

// "QJ.INI" (any case) names the application QJ with the fallback file "QJ.INI".
Application splitApplication(const QString &application) {
    if (application.right(4).compare(QStringLiteral(".INI"), Qt::CaseInsensitive) == 0)
        return {application.chopped(4), application};
    return {application, QString()};
}

QString settingsKeyPath(const QString &application, const QString &section) {
    return QStringLiteral("Software\\ORVELsoft\\") + application + u'\\' + section;
}

// A failed fetch of a REG_SZ tells the size it needs; that many tries before giving up.
constexpr int kSizeAttempts = 5;

// Stored text is 8-bit: UTF-8 as this system writes it, else one character per byte as the sibling
// product's code page gives it.
QString textOf(const QByteArray &bytes) {
    return QByteArrayView(bytes).isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The text of a 32-bit number as a REG_DWORD is written; nullopt for anything else.
std::optional<int32_t> dwordFromText(const QString &text) {
    bool ok = false;
    const double n = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    const int64_t whole = RoundToWhole(n);
    if (whole < INT32_MIN || whole > INT32_MAX)
        return std::nullopt;
    return int32_t(whole);
}

// True when the sibling's "Language" is stored anywhere, even as an empty text or a value of another
// type: only then does it decide.
bool languageStored() {
    const QString keyPath = settingsKeyPath(QStringLiteral("QJ"), QStringLiteral("Main"));
    RegKey key = 0;
    kzreg::OpenKey(HKEY_CURRENT_USER, keyPath, kKeyAccess, &key);
    uint32_t type = REG_NONE, size = 0;
    const bool inRegistry = key != 0 && kzreg::QueryValue(key, QStringLiteral("Language"), &type, nullptr,
                                                          &size) == ERROR_SUCCESS;
    kzreg::CloseKey(key);
    if (inRegistry)
        return true;
    // A control character that no profile value is trimmed to stands for "not there".
    const QString absent = QStringLiteral("\x01");
    return ReadIniString(QStringLiteral("Main"), QStringLiteral("Language"), absent,
                         QStringLiteral("QJ.INI")) != absent;
}

// The locale's language as the C library picks the message catalogue: the first variable set.
bool localeIsGerman() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value.startsWith("de");
    }
    return false;
}

} // namespace

bool TextsInEnglish() {
    const QString stored =
        ReadSetting(QStringLiteral("Main"), QStringLiteral("Language"), QString(), QStringLiteral("QJ.INI"));
    if (!stored.isEmpty() || languageStored())
        return stored == QLatin1String("English");
    return !localeIsGerman();
}

QString ReadSetting(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &application) {
    const Application app = splitApplication(application);
    const QString text = GetRegistryString(HKEY_CURRENT_USER, settingsKeyPath(app.name, section), key);
    if (text.isEmpty() && app.name.size() <= kFallbackNameLimit)
        return ReadIniString(section, key, defaultValue, app.profileFile);
    return text;
}

void WriteSetting(const QString &section, const QString &key, const QString &value,
                  const QString &application) {
    const Application app = splitApplication(application);
    SetRegistryValue(HKEY_CURRENT_USER, settingsKeyPath(app.name, section), key, value, REG_SZ);
}

long SetRegistryValue(RegKey root, const QString &keyPath, const QString &valueName, const QString &value,
                      uint32_t valueType) {
    CreateRegistryKey(root, keyPath);
    RegKey key = 0;
    kzreg::OpenKey(root, keyPath, kKeyAccess, &key);
    const long status = WriteRegistryValue(key, valueName, valueType, value);
    kzreg::CloseKey(key);
    return status;
}

void CreateRegistryKey(RegKey root, const QString &keyPath) {
    RegKey key = 0;
    if (kzreg::CreateKey(root, keyPath, kKeyAccess, &key) == ERROR_SUCCESS)
        kzreg::CloseKey(key);
}

QString GetRegistryString(RegKey root, const QString &keyPath, const QString &valueName) {
    RegKey key = 0;
    kzreg::OpenKey(root, keyPath, kKeyAccess, &key);
    QString value;
    QueryRegistryValue(key, valueName, value); // against no key when the open failed: stays empty
    kzreg::CloseKey(key);
    return value;
}

long QueryRegistryValue(RegKey key, const QString &valueName, QString &value) {
    value.clear();
    uint32_t type = REG_NONE;
    uint32_t size = 0;
    long status = kzreg::QueryValue(key, valueName, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return status;
    QByteArray data;
    switch (type) {
    case REG_SZ:
        // Another program may make the value longer between asking its size and fetching it; then
        // the size is asked again, so a value being rewritten never reads as empty.
        for (int attempt = 0; attempt < kSizeAttempts; ++attempt) {
            status = kzreg::QueryValue(key, valueName, &type, &data, &size);
            if (status != ERROR_MORE_DATA)
                break;
        }
        // The data is taken to end in its terminator, so its last byte is dropped either way.
        if (status == ERROR_SUCCESS && size > 0)
            value = textOf(data.left(size - 1));
        return status;
    case REG_DWORD:
        size = 4;
        status = kzreg::QueryValue(key, valueName, &type, &data, &size);
        if (status == ERROR_SUCCESS) {
            data.resize(4, '\0');
            value = QString::number(qFromLittleEndian<int32_t>(data.constData()));
        }
        return status;
    default:
        return -1;
    }
}

long WriteRegistryValue(RegKey key, const QString &valueName, uint32_t valueType, const QString &value) {
    if (valueType == REG_SZ)
        return kzreg::SetValue(key, valueName, REG_SZ, value.toUtf8() + '\0');
    if (valueType == REG_DWORD) {
        const auto n = dwordFromText(value);
        if (!n)
            return ERROR_INVALID_PARAMETER;
        QByteArray data(4, '\0');
        qToLittleEndian<int32_t>(*n, data.data());
        return kzreg::SetValue(key, valueName, REG_DWORD, data);
    }
    return ERROR_INVALID_PARAMETER;
}

QString ReadIniString(const QString &section, const QString &key, const QString &defaultValue,
                      const QString &fileName) {
    QString buffer;
    const int n =
        kzprofile::ReadProfileString(section, key, defaultValue, buffer, kProfileBufferSize, fileName);
    return buffer.left(n);
}
