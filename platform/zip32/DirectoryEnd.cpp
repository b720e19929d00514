#include "DirectoryEnd.h"

#include "DurableFile.h"
#include "Records.h"

#include <algorithm>

namespace zip32 {
namespace {

using namespace zipformat;

constexpr size_t kLongestComment = 0xFFFF;
constexpr uint16_t kZip64Field = 0x0001;
constexpr uint16_t kZip64Version = 45;
constexpr uint32_t k32 = 0xFFFFFFFF;
constexpr uint16_t k16 = 0xFFFF;

uint64_t get(const std::string &s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

void set(std::string &s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}

void append(std::string &s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
}

// The Zip64 records before the end record at `endAt` (in `tail`, which starts at archive offset `tailAt`).
bool readZip64(const std::string &tail, uint64_t tailAt, size_t endAt, DirectoryEnd &end,
               uint64_t &recordsAt) {
    if (endAt < kLocator64 || get(tail, endAt - kLocator64, 4) != kLocator64Sig)
        return true; // none: the end record holds the values
    const size_t locator = endAt - kLocator64;
    const uint64_t record = get(tail, locator + 8, 8);
    if (get(tail, locator + 4, 4) != 0 || get(tail, locator + 16, 4) > 1 || record < tailAt ||
        record - tailAt + kEnd64Record != locator)
        return false;
    const size_t at = size_t(record - tailAt);
    if (get(tail, at, 4) != kEnd64Sig || get(tail, at + 4, 8) != kEnd64Record - 12 ||
        get(tail, at + 16, 8) != 0 || get(tail, at + 24, 8) != get(tail, at + 32, 8))
        return false;
    end.entries = get(tail, at + 32, 8);
    end.size = get(tail, at + 40, 8);
    end.offset = get(tail, at + 48, 8);
    recordsAt = record;
    return true;
}

// The Zip64 extra field's data in a record: where it starts and how long it is (0, 0 when absent).
bool findZip64(const std::string &r, size_t extraAt, size_t extraLen, size_t &at, size_t &len) {
    at = len = 0;
    for (size_t p = extraAt; p + 4 <= extraAt + extraLen;) {
        const size_t id = size_t(get(r, p, 2)), n = size_t(get(r, p + 2, 2));
        if (p + 4 + n > extraAt + extraLen)
            return false;
        if (id == kZip64Field) {
            at = p + 4;
            len = n;
            return true;
        }
        p += 4 + n;
    }
    return true;
}

// One record moved by `base`: its offset in the classic field, or in the Zip64 field when it must be.
bool moveRecord(std::string &r, uint64_t base) {
    const size_t nameLen = size_t(get(r, 28, 2)), extraLen = size_t(get(r, 30, 2));
    size_t z64 = 0, z64Len = 0;
    if (!findZip64(r, kCentralHeader + nameLen, extraLen, z64, z64Len))
        return false;
    // Values in the Zip64 field come in a fixed order, each only when its classic field is full.
    const size_t offsetAt = z64 + (get(r, 24, 4) == k32 ? 8 : 0) + (get(r, 20, 4) == k32 ? 8 : 0);
    if (get(r, 42, 4) == k32) {
        if (z64 == 0 || offsetAt + 8 > z64 + z64Len)
            return false;
        set(r, offsetAt, get(r, offsetAt, 8) + base, 8);
        return true;
    }
    const uint64_t moved = get(r, 42, 4) + base;
    if (moved < k32) {
        set(r, 42, moved, 4);
        return true;
    }
    // The offset no longer fits: it goes at the end of the Zip64 field (made when there is none).
    if (z64 != 0 && offsetAt != z64 + z64Len)
        return false;
    std::string field;
    append(field, moved, 8);
    if (z64 == 0) {
        std::string header;
        append(header, kZip64Field, 2);
        append(header, 8, 2);
        field = header + field;
        z64 = kCentralHeader + nameLen + extraLen;
        z64Len = 0;
    } else {
        set(r, z64 - 2, z64Len + 8, 2);
    }
    r.insert(z64 + z64Len, field);
    set(r, 30, extraLen + field.size(), 2);
    set(r, 42, k32, 4);
    set(r, 6, std::max<uint64_t>(get(r, 6, 2), kZip64Version), 2);
    return true;
}

} // namespace

bool readDirectoryEnd(int fd, uint64_t base, uint64_t length, DirectoryEnd &end) {
    const size_t want =
        size_t(std::min<uint64_t>(length, kEndRecord + kLongestComment + kLocator64 + kEnd64Record));
    std::string tail(want, '\0');
    const uint64_t tailAt = length - want;
    if (want < kEndRecord || !kzrecover::readAt(fd, tail.data(), want, base + tailAt))
        return false;
    // The end record is the last thing in the file: its comment runs exactly to the end.
    for (size_t at = want - kEndRecord + 1; at-- > 0;) {
        if (get(tail, at, 4) != kEndSig || at + kEndRecord + get(tail, at + 20, 2) != want)
            continue;
        if (get(tail, at + 4, 2) != 0 || get(tail, at + 6, 2) != 0 ||
            get(tail, at + 8, 2) != get(tail, at + 10, 2))
            return false;
        end.entries = get(tail, at + 10, 2);
        end.size = get(tail, at + 12, 4);
        end.offset = get(tail, at + 16, 4);
        end.comment = tail.substr(at + kEndRecord);
        uint64_t recordsAt = tailAt + at;
        if (!readZip64(tail, tailAt, at, end, recordsAt))
            return false;
        return end.offset <= recordsAt && end.size == recordsAt - end.offset;
    }
    return false;
}

bool recordsAre(const std::string &records, const std::vector<std::string> &names) {
    size_t at = 0;
    for (const std::string &name : names) {
        if (at + kCentralHeader > records.size() || get(records, at, 4) != kCentralSig)
            return false;
        const size_t nameLen = size_t(get(records, at + 28, 2));
        const size_t length =
            kCentralHeader + nameLen + size_t(get(records, at + 30, 2)) + size_t(get(records, at + 32, 2));
        if (at + length > records.size() || records.compare(at + kCentralHeader, nameLen, name) != 0)
            return false;
        at += length;
    }
    return at == records.size();
}

bool moveRecords(std::string &records, uint64_t base) {
    std::string moved;
    for (size_t at = 0; at < records.size();) {
        if (at + kCentralHeader > records.size() || get(records, at, 4) != kCentralSig)
            return false;
        const size_t length = kCentralHeader + size_t(get(records, at + 28, 2)) +
                              size_t(get(records, at + 30, 2)) + size_t(get(records, at + 32, 2));
        if (at + length > records.size())
            return false;
        std::string record = records.substr(at, length);
        if (!moveRecord(record, base))
            return false;
        moved += record;
        at += length;
    }
    records.swap(moved);
    return true;
}

std::string endRecords(uint64_t entries, uint64_t offset, uint64_t size, const std::string &comment) {
    std::string out;
    if (entries >= k16 || offset >= k32 || size >= k32) {
        const uint64_t recordAt = offset + size;
        append(out, kEnd64Sig, 4);
        append(out, kEnd64Record - 12, 8);
        append(out, kZip64Version, 2); // made by
        append(out, kZip64Version, 2); // needed
        append(out, 0, 4);
        append(out, 0, 4);
        append(out, entries, 8);
        append(out, entries, 8);
        append(out, size, 8);
        append(out, offset, 8);
        append(out, kLocator64Sig, 4);
        append(out, 0, 4);
        append(out, recordAt, 8);
        append(out, 1, 4);
    }
    append(out, kEndSig, 4);
    append(out, 0, 4);
    append(out, std::min<uint64_t>(entries, k16), 2);
    append(out, std::min<uint64_t>(entries, k16), 2);
    append(out, std::min<uint64_t>(size, k32), 4);
    append(out, std::min<uint64_t>(offset, k32), 4);
    append(out, comment.size(), 2);
    return out + comment;
}

} // namespace zip32
