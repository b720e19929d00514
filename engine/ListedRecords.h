// Listed entries in compact form: one small record per entry and the names in a shared arena of
// UTF-16 blocks, so a listing of a million entries takes little more than its names. The main
// window's rows are these records; their texts are made from them only when a row is drawn or sorted.
#pragma once

#include "engine/ListEntryCallback.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

class ListedRecords {
public:
    struct Record {
        uint64_t size = 0;          // uncompressed bytes
        uint32_t nameAt = 0;        // where the name starts in the arena
        uint32_t date : 31 = 0;     // year << 14 | month << 7 | day, as listed (month and day 0 to 99)
        uint32_t encrypted : 1 = 0; // the entry's data needs a password
        uint16_t nameLength = 0;    // in UTF-16 units
        uint16_t bareNameFrom = 0;  // where the bare file name starts in the name (see NameStart)
        uint16_t time = 0;          // hour * 100 + minute, as listed (each 0 to 99)
        uint16_t icon = 0;          // image position in smIcons/lgIcons, 0 for none; set by whoever shows it
    };

    ListedRecords() = default;
    // What is moved from is left empty.
    ListedRecords(ListedRecords &&other) noexcept { *this = std::move(other); }
    ListedRecords &operator=(ListedRecords &&other) noexcept;
    ListedRecords(const ListedRecords &) = delete;
    ListedRecords &operator=(const ListedRecords &) = delete;

    // Where the bare file name of a stored name starts: after the last "/" in front of the name. A
    // folder entry keeps its own "/" ("docs/sub/" is "sub/" in "docs/").
    static qsizetype NameStart(QStringView storedName);

    // Months and days beyond 99, years beyond 9999 and names beyond 65,535 units (more than a ZIP
    // name can hold) are cut to what the record keeps.
    void Append(QStringView name, uint64_t size, int year, int month, int day, int hour, int minute,
                bool encrypted);
    // As Append, the name given as the engine's 8-bit text.
    void AppendLocal8Bit(const char *name, size_t length, uint64_t size, int year, int month, int day,
                         int hour, int minute, bool encrypted);
    void Clear();

    size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    const Record &At(size_t i) const { return m_recordBlocks[i >> kRecordBits][i & kRecordMask]; }
    Record &At(size_t i) { return m_recordBlocks[i >> kRecordBits][i & kRecordMask]; }
    QStringView Name(const Record &r) const {
        return QStringView(m_blocks[r.nameAt >> kBlockBits].get() + (r.nameAt & kBlockMask), r.nameLength);
    }
    QStringView Name(size_t i) const { return Name(At(i)); }
    // The entry's facts in the form the per-line listing hands them over.
    ListedEntry Facts(size_t i) const;
    std::vector<ListedEntry> AllFacts() const;

    static int YearOf(uint32_t date) { return int(date >> 14); }
    static int MonthOf(uint32_t date) { return int(date >> 7 & 0x7F); }
    static int DayOf(uint32_t date) { return int(date & 0x7F); }

private:
    // A name never spans two blocks; a block of 2^20 units wastes at most one longest name at its end.
    static constexpr unsigned kBlockBits = 20;
    static constexpr uint32_t kBlockUnits = 1u << kBlockBits;
    static constexpr uint32_t kBlockMask = kBlockUnits - 1;

    // Records are kept in blocks too: a growing array of a million would be copied over and over, and
    // stand twice in memory while it moves.
    static constexpr unsigned kRecordBits = 16;
    static constexpr size_t kRecordMask = (size_t(1) << kRecordBits) - 1;

    // Room for length units in the arena; returns where they go.
    char16_t *reserveName(uint16_t length, uint32_t &at);
    void appendRecord(uint32_t at, QStringView name, uint64_t size, int year, int month, int day, int hour,
                      int minute, bool encrypted);

    std::vector<std::unique_ptr<Record[]>> m_recordBlocks;
    size_t m_count = 0;
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    uint32_t m_used = 0; // units used in the last block
};
