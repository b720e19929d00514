// The names encoding of each archive the program works on, as both engines take it: "" automatic,
// "UTF-8", or a code page such as "CP866". Every engine request on that archive's path reads its names
// this way, whoever makes the request.
#pragma once

#include <QString>

void SetArchiveNameEncoding(const QString &archivePath, const QString &encoding);
// "" when none was set for the path.
QString ArchiveNameEncoding(const QString &archivePath);
