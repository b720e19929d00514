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
    m_texts.reserve(kRecordSlots);
    for (const QString &slot : record)
        m_texts.emplace_back(slot);
    for (int i = 0; i < kRecordSlots; ++i)
        m_pointers[i] = m_texts[i].data();
}

void EngineTextRecord::copyBack(TextRecord &record) const {
    for (int i = 0; i < kRecordSlots; ++i)
        record[i] = m_texts[i].toQString();
}

int ClampSlotCount(int count) {
    return std::clamp(count, 0, kRecordSlots);
}
