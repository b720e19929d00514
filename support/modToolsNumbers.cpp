// modTools: the number text form of stored values and its reading back.
#include "support/modTools.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

QString NumberText(int64_t n) {
    const QString digits = QString::number(n);
    return n < 0 ? digits : u' ' + digits;
}

QString NumberText(double n) {
    if (n == 0 || std::isnan(n))
        return QStringLiteral(" 0");
    // Up to seven significant digits, trailing zeros dropped, exponent form past that ("1.234568E+07");
    // to_chars ignores the user's locale, so a stored number always has a point.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::general, 7).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer).toUpper();
    // The plain conversion writes no zero before the decimal point: " .5", "-.25".
    if (text.startsWith(QStringLiteral("0.")))
        text.remove(0, 1);
    else if (text.startsWith(QStringLiteral("-0.")))
        text.remove(1, 1);
    return text.startsWith(u'-') ? text : u' ' + text;
}

double Val(const QString &text) {
    // Blanks, tabs and line feeds are skipped wherever they stand, as the reader of stored numbers does.
    std::string s;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        s += c.unicode() < 128 ? char(c.unicode()) : '\x01';
    }
    size_t i = 0;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        number += s[i++], digits = true;
    if (i < s.size() && s[i] == '.') {
        number += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            number += s[i++], digits = true;
    }
    if (!digits)
        return 0;
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (s[j] == '+' || s[j] == '-')
            exponent += s[j++];
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                exponent += s[j++];
            number += exponent;
        }
    }
    double value = 0;
    std::from_chars(number.data() + (number[0] == '+'), number.data() + number.size(), value);
    return std::isfinite(value) ? value : 0;
}

int64_t RoundToWhole(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9.2233720368547748e18; // 2^63
    if (value >= limit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -limit)
        return std::numeric_limits<int64_t>::min();
    return int64_t(std::nearbyint(value)); // the default rounding mode sends halves to the even neighbour
}
