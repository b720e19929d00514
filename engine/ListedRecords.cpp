/*
 * Stores each listed entry as a fixed-size record that points to its name in the arena. Both
 * append calls reserve room, copy the name there and then write the record, in that order, because
 * the record's bare-name offset is read from the stored copy. Filled blocks are not moved when
 * more are added, so name views stay valid until the list is cleared or assigned over.
 */
#include "engine/ListedRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The clamps keep month and day within their 7 bits and the year within the rest. 2024-03-15 packs
// to 33161216 + 384 + 15 = 33161615, and packed dates compare in calendar order.
uint32_t packDate(int year, int month, int day) {
    return uint32_t(std::clamp(year, 0, 9999)) << 14 | uint32_t(std::clamp(month, 0, 99)) << 7 |
           uint32_t(std::clamp(day, 0, 99));
}

uint16_t packTime(int hour, int minute) {
    return uint16_t(std::clamp(hour, 0, 99) * 100 + std::clamp(minute, 0, 99));
}

constexpr qsizetype kLongestName = 0xFFFF;

} // namespace

// The position holds the block index above the low 20 bits and the offset in them: offset 5 in the
// second block is 1048581. The returned units are uninitialized, so the caller must fill them.
char16_t *ListedRecords::reserveName(uint16_t length, uint32_t &at) {
    if (m_blocks.empty() || m_used + length > kBlockUnits) {
        m_blocks.emplace_back(new char16_t[kBlockUnits]);
        m_used = 0;
    }
    at = uint32_t(m_blocks.size() - 1) << kBlockBits | m_used;
    char16_t *place = m_blocks.back().get() + m_used;
    m_used += length;
    return place;
}

// "docs/a.txt" gives 5, and a name without "/" gives 0 because the search returns -1. Empty names
// and a lone "/" make from negative, which lastIndexOf would count from the end, so they give 0
// directly.
qsizetype ListedRecords::NameStart(QStringView storedName) {
    // For a folder entry the search for the "/" in front of the name starts before its final one.
    const qsizetype from = storedName.endsWith(u'/') ? storedName.size() - 2 : storedName.size() - 1;
    return from < 0 ? 0 : storedName.lastIndexOf(u'/', from) + 1;
}

void ListedRecords::appendRecord(uint32_t at, QStringView name, uint64_t size, int year, int month, int day,
                                 int hour, int minute, bool encrypted) {
    Record r;
    r.size = size;
    r.nameAt = at;
    r.date = packDate(year, month, day);
    r.encrypted = encrypted;
    r.nameLength = uint16_t(name.size());
    r.bareNameFrom = uint16_t(NameStart(name));
    r.time = packTime(hour, minute);
    // Entry 65536 is the first to open a second block.
    if ((m_count & kRecordMask) == 0)
        m_recordBlocks.emplace_back(new Record[kRecordMask + 1]);
    m_recordBlocks.back()[m_count & kRecordMask] = r;
    ++m_count;
}

void ListedRecords::Append(QStringView name, uint64_t size, int year, int month, int day, int hour,
                           int minute, bool encrypted) {
    qsizetype length = std::min(name.size(), kLongestName);
    if (length < name.size() && name.at(length - 1).isHighSurrogate())
        --length;
    uint32_t at = 0;
    char16_t *place = reserveName(uint16_t(length), at);
    std::memcpy(place, name.utf16(), size_t(length) * sizeof(char16_t));
    appendRecord(at, QStringView(place, length), size, year, month, day, hour, minute, encrypted);
}

void ListedRecords::AppendLocal8Bit(const char *name, size_t length, uint64_t size, int year, int month,
                                    int day, int hour, int minute, bool encrypted) {
    // Most names are ASCII, which every 8-bit code page this runs under maps one to one; those are
    // widened in place instead of through a converted copy.
    const bool ascii = std::all_of(name, name + length, [](char c) { return uint8_t(c) < 0x80; });
    if (!ascii || length > size_t(kLongestName)) {
        Append(QString::fromLocal8Bit(name, qsizetype(length)), size, year, month, day, hour, minute,
               encrypted);
        return;
    }
    uint32_t at = 0;
    char16_t *place = reserveName(uint16_t(length), at);
    // Plain widening is right only below 0x80, since a signed char above that would be
    // sign-extended.
    std::copy(name, name + length, place);
    appendRecord(at, QStringView(place, qsizetype(length)), size, year, month, day, hour, minute, encrypted);
}

ListedRecords &ListedRecords::operator=(ListedRecords &&other) noexcept {
    if (this != &other) {
        m_recordBlocks = std::move(other.m_recordBlocks);
        // The counters must drop to zero with the vectors, or the next append to other would use a
        // block it no longer has.
        m_count = std::exchange(other.m_count, 0);
        m_blocks = std::move(other.m_blocks);
        m_used = std::exchange(other.m_used, 0);
        other.m_recordBlocks.clear();
        other.m_blocks.clear();
    }
    return *this;
}

void ListedRecords::Clear() {
    // Swapping with a temporary also releases the vector's own storage, which clear() may keep.
    std::vector<std::unique_ptr<Record[]>>().swap(m_recordBlocks);
    m_count = 0;
    std::vector<std::unique_ptr<char16_t[]>>().swap(m_blocks);
    m_used = 0;
}

ListedEntry ListedRecords::Facts(size_t i) const {
    const Record &r = At(i);
    return {Name(r).toString(), r.size,       YearOf(r.date), MonthOf(r.date),
            DayOf(r.date),      r.time / 100, r.time % 100,   r.encrypted != 0};
}

std::vector<ListedEntry> ListedRecords::AllFacts() const {
    std::vector<ListedEntry> facts;
    facts.reserve(m_count);
    for (size_t i = 0; i < m_count; ++i)
        facts.push_back(Facts(i));
    return facts;
}
