// Text records shared by both bridges, and the copies of program text in the engines' 8-bit form.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// A record of text slots handed to an engine as a list of char pointers (names to list, extract, add).
constexpr int kRecordSlots = 100;
// A null QString is an unset slot (a null pointer for the engine); an empty one is an empty text.
using TextRecord = std::array<QString, kRecordSlots>;

// The 8-bit copy of one text: null for an unset text, else a zero-terminated copy in the system code page.
class EngineText {
public:
    explicit EngineText(const QString &text);
    // The pointer the engine receives; it stays valid while this object lives.
    char *data() { return m_isNull ? nullptr : m_bytes.data(); }
    // The text the engine left behind, read back as program text (null when it was unset).
    QString toQString() const;

private:
    QByteArray m_bytes;
    bool m_isNull;
};

// The 8-bit copies of a whole record, as the engines' list of 100 pointers.
class EngineTextRecord {
public:
    explicit EngineTextRecord(const TextRecord &record);
    char **data() { return m_pointers.data(); }
    // Copies the engine's texts back into the record.
    void copyBack(TextRecord &record) const;

private:
    // Only the set slots have copies; the others stay null pointers.
    std::vector<std::pair<int, EngineText>> m_texts;
    std::array<char *, kRecordSlots> m_pointers{};
};

// A count of record slots brought into 0..kRecordSlots, so an engine never reads past the record.
int ClampSlotCount(int count);

// A program flag (16-bit, true = -1) as the engines' 0 or 1.
inline int EngineFlag(int16_t value) {
    return value != 0 ? 1 : 0;
}
