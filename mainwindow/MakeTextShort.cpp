#include "mainwindow/ArchiveListing.h"

#include <QFontMetrics>
#include <QLabel>

// Each pass drops one character in front of the "...". Once only "..." is left there is nothing more
// to drop, so a label too narrow even for that gets "..." rather than an endless loop.
QString MakeTextShort(QString &text, const QLabel *label) {
    const QFontMetrics metrics(label->font());
    const int width = label->width();
    const QString dots = QStringLiteral("...");
    while (metrics.horizontalAdvance(text) > width && text != dots) {
        if (!text.endsWith(dots))
            text += dots;
        text = text.left(std::max<qsizetype>(0, text.size() - 4)) + dots;
    }
    return text;
}
