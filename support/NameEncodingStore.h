// The names encoding the user chose per archive, kept in the settings store for the next start: the
// last 200 archives with a choice, by full path. An archive without one reads automatically ("").
#pragma once

#include <QString>

constexpr int kRememberedNameEncodings = 200;

QString RememberedNameEncoding(const QString &archivePath);
// An empty encoding forgets the archive's choice.
void RememberNameEncoding(const QString &archivePath, const QString &encoding);
