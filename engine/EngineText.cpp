#include "engine/EngineText.h"

#include <algorithm>

// An unset text has nothing to convert; most slots of a record are unset.
EngineText::EngineText(const QString &text)
    : m_bytes(text.isNull() ? QByteArray() : text.toLocal8Bit()), m_isNull(text.isNull()) {}

QString EngineText::toQString() const {
    if (m_isNull)
        return QString();
    // The engine may have shortened the text in place; read up to its terminator.
    return QString::fromLocal8Bit(m_bytes.constData());
}

EngineTextRecord::EngineTextRecord(const TextRecord &record) {
    for (int i = 0; i < kRecordSlots; ++i)
        if (!record[i].isNull())
            m_texts.emplace_back(i, EngineText(record[i]));
    for (auto &[slot, text] : m_texts)
        m_pointers[slot] = text.data();
}

// An unset slot reads back unset.
void EngineTextRecord::copyBack(TextRecord &record) const {
    auto set = m_texts.begin();
    for (int i = 0; i < kRecordSlots; ++i) {
        if (set != m_texts.end() && set->first == i)
            record[i] = (set++)->second.toQString();
        else if (!record[i].isNull())
            record[i] = QString();
    }
}

int ClampSlotCount(int count) {
    return std::clamp(count, 0, kRecordSlots);
}
