// Helpers for tests that set up the settings store and the profile file by hand.
#pragma once

#include "common/QtFiles.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace kztest {

inline QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Empties the store and removes every profile file from the configuration folder.
inline void clearStore() {
    QDir(configFolder() + "/ORVELsoft").removeRecursively();
    QDir config(configFolder());
    for (const QString &ini : config.entryList({"*.ini"}, QDir::Files))
        config.remove(ini);
}

// Stores raw bytes of any type below HKEY_CURRENT_USER.
inline void putRaw(const QString &path, const QString &name, uint32_t type, const QByteArray &data) {
    RegKey key = 0;
    QCOMPARE(kzreg::CreateKey(HKEY_CURRENT_USER, path, 0x3F, &key), ERROR_SUCCESS);
    QCOMPARE(kzreg::SetValue(key, name, type, data), ERROR_SUCCESS);
    kzreg::CloseKey(key);
}

} // namespace kztest
