#include "support/NameEncodingStore.h"

#include "support/modTools.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace {

const QString kApp = QStringLiteral("KAZMO-Zip");
const QString kSection = QStringLiteral("NamesEncoding");
const QString kKey = QStringLiteral("Archives");

// One value holds the list, newest first: "ENCODING:path" items joined by "|", the path percent-encoded
// so that no separator can stand in it. One value is one write, however long the list.
QString KeyOf(const QString &archivePath) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(archivePath).absoluteFilePath(), "/"));
}

QStringList StoredItems() {
    return ReadSetting(kSection, kKey, QString(), kApp).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString PathOf(const QString &item) {
    return item.mid(item.indexOf(QLatin1Char(':')) + 1);
}

} // namespace

QString RememberedNameEncoding(const QString &archivePath) {
    const QString key = KeyOf(archivePath);
    for (const QString &item : StoredItems()) {
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        if (colon > 0 && item.mid(colon + 1) == key)
            return item.left(colon);
    }
    return QString();
}

void RememberNameEncoding(const QString &archivePath, const QString &encoding) {
    const QString key = KeyOf(archivePath);
    QStringList items = StoredItems();
    items.removeIf([&](const QString &item) { return PathOf(item) == key; });
    if (!encoding.isEmpty())
        items.prepend(encoding + QLatin1Char(':') + key);
    while (items.size() > kRememberedNameEncodings)
        items.removeLast();
    WriteSetting(kSection, kKey, items.join(QLatin1Char('|')), kApp);
}
