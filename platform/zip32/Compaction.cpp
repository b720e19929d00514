#include "Compaction.h"

#include "FileIo.h"
#include "LittleEndian.h"
#include "Records.h"

#include <algorithm>

namespace zip32 {
namespace {

using namespace zipformat;

constexpr uint64_t kLeastDeadSpace = 1 << 20;

// The bytes an entry takes: local header, data and data descriptor. Without its local header read, the
// extra fields there are left out, which counts them as dead space.
uint64_t entrySpan(const kzunzip::Entry &e, int fd, bool readLocalHeader) {
    uint64_t header = kLocalHeader + e.rawName.size();
    uint8_t local[kLocalHeader];
    if (readLocalHeader && readAt(fd, local, sizeof local, e.offset))
        header = kLocalHeader + le16(local + 26) + le16(local + 28);
    return header + e.csize + ((e.flags & 8) != 0 ? kDataDescriptor : 0);
}

uint64_t deadSpace(const std::vector<kzunzip::Entry> &entries, int fd, bool readLocalHeaders) {
    uint64_t used = 0, end = 0;
    for (const kzunzip::Entry &e : entries) {
        const uint64_t span = entrySpan(e, fd, readLocalHeaders);
        used += span;
        end = std::max(end, e.offset + span);
    }
    // Entries that overlap use less than their spans add up to: no dead space to speak of.
    return end > used ? end - used : 0;
}

} // namespace

bool worthCompacting(const kzunzip::Catalog &catalog, int fd, uint64_t size) {
    if (catalog.entries.empty())
        return false;
    const auto first = std::min_element(catalog.entries.begin(), catalog.entries.end(),
                                        [](const auto &a, const auto &b) { return a.offset < b.offset; });
    if (first->offset != 0)
        return false;
    const uint64_t threshold = std::max(kLeastDeadSpace, size / 4);
    // The cheap estimate counts local extra fields as dead, so only an archive that passes it has its
    // local headers read.
    return deadSpace(catalog.entries, fd, false) >= threshold &&
           deadSpace(catalog.entries, fd, true) >= threshold;
}

} // namespace zip32
