#include "support/modTools.h"

#include <QLocale>
#include <cmath>

namespace {

// "###,##0": rounded to a whole number, halves away from zero, with the locale's group separator.
QString wholePattern(double value) {
    return QLocale().toString(static_cast<qlonglong>(std::round(value)));
}

// "###,##0.##": at most two decimals; a whole value gets no decimal separator.
QString twoDecimalPattern(double value) {
    const QLocale locale;
    QString text = locale.toString(std::round(value * 100.0) / 100.0, 'f', 2);
    const QString point = locale.decimalPoint();
    const qsizetype dot = text.lastIndexOf(point);
    if (dot < 0)
        return text;
    const QString zero = locale.zeroDigit();
    while (text.endsWith(zero))
        text.chop(zero.size());
    if (text.endsWith(point))
        text.chop(point.size());
    return text;
}

} // namespace

QString FormatByteSize(int64_t bytes) {
    const double k = double(bytes) / 1024.0;
    if (k < 1)
        return wholePattern(double(bytes)) + " Byte";
    const double m = k / 1024.0;
    if (m < 1)
        return wholePattern(k) + " KByte";
    const double g = m / 1024.0;
    if (g < 1)
        return twoDecimalPattern(m) + " MByte";
    return twoDecimalPattern(g) + " GByte";
}
