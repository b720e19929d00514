/*
 * Keeps one process-wide table from archive path to encoding name, matched by the exact path
 * string; setting an empty encoding removes the path's entry.
 */
#include "engine/NameEncodings.h"

#include <QHash>

namespace {

QHash<QString, QString> &Encodings() {
    static QHash<QString, QString> encodings;
    return encodings;
}

} // namespace

void SetArchiveNameEncoding(const QString &archivePath, const QString &encoding) {
    if (encoding.isEmpty())
        Encodings().remove(archivePath);
    else
        Encodings().insert(archivePath, encoding);
}

QString ArchiveNameEncoding(const QString &archivePath) {
    return Encodings().value(archivePath);
}
