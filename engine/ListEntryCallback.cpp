/*
 * Turns each entry the engine reports into one of two forms: a compact record when a sink is set,
 * otherwise an 80-column line in the listing text together with an uncut facts entry. The sink
 * pointer and the facts list are single objects for the whole process, while the text belongs to
 * the bridge. Lines and facts are matched by position, so one call appends to both.
 */
#include "engine/ListEntryCallback.h"

#include "engine/ListedRecords.h"
#include "engine/UnzipBridge.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLineWidth = 80;
constexpr int kNameColumns = 50;
// The line takes the name from its first 256 bytes only; the facts keep it whole.
constexpr size_t kLineNameBytes = 256;

using Line = char16_t[kLineWidth];

// Writes the last `width` digits of value right-aligned into columns first..first+width-1 (from 1),
// the columns in front of them filled with pad.
void PutDigits(Line &line, int first, int width, uint64_t value, char16_t pad) {
    char16_t *end = line + first - 1 + width;
    char16_t *column = end;
    // The body runs once even for 0, which therefore prints one digit. With width 7, 12345678
    // becomes 2345678; with width 2 and pad 0, 5 becomes 05.
    do {
        *--column = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0 && column > end - width);
    while (column > end - width)
        *--column = pad;
}

// Puts the first 50 characters of name into columns 1-50, never half of a surrogate pair.
void PutName(Line &line, const QString &name) {
    qsizetype count = std::min<qsizetype>(name.size(), kNameColumns);
    // A high surrogate in column 50 would lose its other half, so 49 characters are copied and the
    // column stays blank.
    if (count == kNameColumns && name.at(count - 1).isHighSurrogate())
        --count;
    std::memcpy(line, name.utf16(), size_t(count) * sizeof(char16_t));
}

// 24 gives 2024, 80 gives 2080 and 81 gives 1981; values from 100 up pass unchanged.
int FourDigitYear(unsigned year) {
    if (year >= 100)
        return int(year);
    return int(year) + (year <= 80 ? 2000 : 1900);
}

} // namespace

std::vector<ListedEntry> &ListedEntries() {
    static std::vector<ListedEntry> entries;
    return entries;
}

ListedRecords *&ListingRecordSink() {
    static ListedRecords *sink = nullptr;
    return sink;
}

void ClearListing() {
    ListingText().clear();
    ListedEntries().clear();
}

void ListEntryCallback(unsigned long ucsize, unsigned long, unsigned, unsigned month, unsigned day,
                       unsigned year, unsigned hour, unsigned minute, char, char *name, char *, unsigned long,
                       char encrypted) {
    const bool isEncrypted = encrypted != ' ' && encrypted != '\0';
    if (ListedRecords *sink = ListingRecordSink()) {
        const char *bytes = name ? name : "";
        sink->AppendLocal8Bit(bytes, std::strlen(bytes), ucsize, FourDigitYear(year), int(month), int(day),
                              int(hour), int(minute), isEncrypted);
        return;
    }
    QString &listing = ListingText();
    std::vector<ListedEntry> &entries = ListedEntries();
    // This check has to come before the append below, which makes the text non-empty.
    if (listing.isEmpty())
        entries.clear(); // the reader took the lines and left the facts

    const char *bytes = name ? name : "";
    const size_t length = std::strlen(bytes);
    QString fullName = QString::fromLocal8Bit(bytes, qsizetype(length));

    Line line;
    // PutName and PutDigits write only their own columns, so the gaps between fields rely on this
    // fill.
    std::fill(std::begin(line), std::end(line), u' ');
    if (length <= kLineNameBytes)
        PutName(line, fullName);
    else
        PutName(line, QString::fromLocal8Bit(bytes, qsizetype(kLineNameBytes)));
    PutDigits(line, 51, 7, ucsize, u' ');
    PutDigits(line, 60, 2, day, u' ');
    line[61] = u'/';
    PutDigits(line, 63, 2, month, u'0');
    line[64] = u'/';
    PutDigits(line, 66, 2, year, u'0');
    PutDigits(line, 70, 2, hour, u' ');
    line[71] = u':';
    PutDigits(line, 73, 2, minute, u'0');

    listing.append(reinterpret_cast<const QChar *>(line), kLineWidth);
    listing.append(ListingLineTerminator());
    entries.push_back({std::move(fullName), ucsize, FourDigitYear(year), int(month), int(day), int(hour),
                       int(minute), isEncrypted});
}
