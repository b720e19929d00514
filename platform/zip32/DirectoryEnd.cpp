/*
 * Finds and checks the end records of a zip archive, and edits central directory records held as
 * plain bytes. readDirectoryEnd loads the tail in one read, finds the end record and lets
 * readZip64 replace its values when a Zip64 locator stands before it. moveRecords cuts a directory
 * into records and has moveRecord shift each one, which can lengthen it, so the size given to
 * endRecords must be taken after the move. On false, readDirectoryEnd may leave `end` partly
 * filled, while moveRecords leaves its records as they were.
 */
#include "DirectoryEnd.h"

#include "FileIo.h"
#include "LittleEndian.h"
#include "Records.h"

#include <algorithm>

namespace zip32 {
namespace {

using namespace zipformat;

// The Zip64 records before the end record at `endAt` (in `tail`, which starts at archive offset `tailAt`).
bool readZip64(const std::string &tail, uint64_t tailAt, size_t endAt, DirectoryEnd &end,
               uint64_t &recordsAt) {
    if (endAt < kLocator64 || le32(tail.data() + endAt - kLocator64) != kLocator64Sig)
        return true; // none: the end record holds the values
    const size_t locator = endAt - kLocator64;
    const uint64_t record = le64(tail.data() + locator + 8);
    if (le32(tail.data() + locator + 4) != 0 || le32(tail.data() + locator + 16) > 1 || record < tailAt ||
        record - tailAt + kEnd64Record != locator)
        return false;
    const size_t at = size_t(record - tailAt);
    // The size field does not count the record's first 12 bytes, so a record with extra data at
    // its end is refused. The read at 16 covers two 4-byte disk numbers at once, and the entry
    // count of this disk must equal the total.
    if (le32(tail.data() + at) != kEnd64Sig || le64(tail.data() + at + 4) != kEnd64Record - 12 ||
        le64(tail.data() + at + 16) != 0 || le64(tail.data() + at + 24) != le64(tail.data() + at + 32))
        return false;
    // These replace the classic values even where those were not full. recordsAt moves back too,
    // because the directory must now end at the Zip64 record.
    end.entries = le64(tail.data() + at + 32);
    end.size = le64(tail.data() + at + 40);
    end.offset = le64(tail.data() + at + 48);
    recordsAt = record;
    return true;
}

// The Zip64 extra field's data in a record: where it starts and how long it is (0, 0 when absent).
bool findZip64(const std::string &r, size_t extraAt, size_t extraLen, size_t &at, size_t &len) {
    at = len = 0;
    for (size_t p = extraAt; p + 4 <= extraAt + extraLen;) {
        const size_t id = size_t(le16(r.data() + p)), n = size_t(le16(r.data() + p + 2));
        // A field that claims more bytes than the extra area holds makes the record unusable;
        // fewer than 4 bytes left over are ignored.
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
    const size_t nameLen = size_t(le16(r.data() + 28)), extraLen = size_t(le16(r.data() + 30));
    size_t z64 = 0, z64Len = 0;
    if (!findZip64(r, kCentralHeader + nameLen, extraLen, z64, z64Len))
        return false;
    // Values in the Zip64 field come in a fixed order, each only when its classic field is full.
    const size_t offsetAt =
        z64 + (le32(r.data() + 24) == kFull32 ? 8 : 0) + (le32(r.data() + 20) == kFull32 ? 8 : 0);
    // The order is size, compressed size, offset: with only the size full, the offset lies 8 bytes
    // into the field, with both full 16.
    if (le32(r.data() + 42) == kFull32) {
        if (z64 == 0 || offsetAt + 8 > z64 + z64Len)
            return false;
        put64(r.data() + offsetAt, le64(r.data() + offsetAt) + base);
        return true;
    }
    const uint64_t moved = le32(r.data() + 42) + base;
    // Strictly less, because the full value itself is the marker for "see the Zip64 field":
    // 4294967000 + 294 still fits, + 295 does not.
    if (moved < kFull32) {
        put32(r.data() + 42, moved);
        return true;
    }
    // The offset no longer fits: it goes at the end of the Zip64 field (made when there is none).
    if (z64 != 0 && offsetAt != z64 + z64Len)
        return false;
    std::string field;
    append64(field, moved);
    if (z64 == 0) {
        std::string header;
        append16(header, kZip64Field);
        append16(header, 8);
        field = header + field;
        z64 = kCentralHeader + nameLen + extraLen;
        z64Len = 0;
    } else {
        // The field's length sits in the 2 bytes before its data and must grow with it, or readers
        // would stop short of the new offset.
        put16(r.data() + z64 - 2, z64Len + 8);
    }
    r.insert(z64 + z64Len, field);
    // The extra area grows by 12 bytes for a new field (4 of header, 8 of offset) or by 8 for an
    // extended one.
    put16(r.data() + 30, extraLen + field.size());
    put32(r.data() + 42, kFull32);
    // Raises the version needed to extract, but keeps a higher one.
    put16(r.data() + 6, std::max(le16(r.data() + 6), kZip64Version));
    return true;
}

} // namespace

bool readDirectoryEnd(int fd, uint64_t base, uint64_t length, DirectoryEnd &end) {
    // Enough for the longest comment with both Zip64 records before it, so one read will do; a
    // shorter archive is read whole.
    const size_t want =
        size_t(std::min<uint64_t>(length, kEndRecord + kLongestComment + kLocator64 + kEnd64Record));
    std::string tail(want, '\0');
    const uint64_t tailAt = length - want;
    if (want < kEndRecord || !readAt(fd, tail.data(), want, base + tailAt))
        return false;
    // The end record is the last thing in the file: its comment runs exactly to the end.
    for (size_t at = want - kEndRecord + 1; at-- > 0;) {
        // The signature may also occur inside the comment, so a match counts only when its own
        // comment length leads exactly to the end.
        if (le32(tail.data() + at) != kEndSig || at + kEndRecord + le16(tail.data() + at + 20) != want)
            continue;
        if (le16(tail.data() + at + 4) != 0 || le16(tail.data() + at + 6) != 0 ||
            le16(tail.data() + at + 8) != le16(tail.data() + at + 10))
            return false;
        end.entries = le16(tail.data() + at + 10);
        end.size = le32(tail.data() + at + 12);
        end.offset = le32(tail.data() + at + 16);
        end.comment = tail.substr(at + kEndRecord);
        uint64_t recordsAt = tailAt + at;
        if (!readZip64(tail, tailAt, at, end, recordsAt))
            return false;
        // Same as offset + size == recordsAt, without a sum that could overflow: with recordsAt
        // 1000, offset 900 needs size 100. Bytes put before the archive without adjusting its
        // offsets fail here.
        return end.offset <= recordsAt && end.size == recordsAt - end.offset;
    }
    return false;
}

bool recordsAre(const std::string &records, const std::vector<std::string> &names) {
    size_t at = 0;
    for (const std::string &name : names) {
        if (at + kCentralHeader > records.size() || le32(records.data() + at) != kCentralSig)
            return false;
        const size_t nameLen = size_t(le16(records.data() + at + 28));
        const size_t length = kCentralHeader + nameLen + size_t(le16(records.data() + at + 30)) +
                              size_t(le16(records.data() + at + 32));
        // Compares the stored name with the whole of `name`, so a name that is only the beginning
        // of the other does not match.
        if (at + length > records.size() || records.compare(at + kCentralHeader, nameLen, name) != 0)
            return false;
        at += length;
    }
    return at == records.size();
}

bool moveRecords(std::string &records, uint64_t base) {
    std::string moved;
    for (size_t at = 0; at < records.size();) {
        if (at + kCentralHeader > records.size() || le32(records.data() + at) != kCentralSig)
            return false;
        const size_t length = kCentralHeader + size_t(le16(records.data() + at + 28)) +
                              size_t(le16(records.data() + at + 30)) + size_t(le16(records.data() + at + 32));
        if (at + length > records.size())
            return false;
        std::string record = records.substr(at, length);
        if (!moveRecord(record, base))
            return false;
        moved += record;
        at += length;
    }
    // Swapped in only after every record has moved, so a failure halfway changes nothing.
    records.swap(moved);
    return true;
}

std::string endRecords(uint64_t entries, uint64_t offset, uint64_t size, const std::string &comment) {
    std::string out;
    // A value equal to the full marker needs Zip64 as well: 65535 entries do, 65534 do not.
    if (entries >= kFull16 || offset >= kFull32 || size >= kFull32) {
        const uint64_t recordAt = offset + size;
        append32(out, kEnd64Sig);
        append64(out, kEnd64Record - 12);
        append16(out, kZip64Version); // made by
        append16(out, kZip64Version); // needed
        append32(out, 0);
        append32(out, 0);
        append64(out, entries);
        append64(out, entries);
        append64(out, size);
        append64(out, offset);
        append32(out, kLocator64Sig);
        append32(out, 0);
        append64(out, recordAt);
        append32(out, 1);
    }
    append32(out, kEndSig);
    append32(out, 0);
    // Values too large are written as the full marker, which sends readers to the Zip64 record
    // above.
    append16(out, std::min<uint64_t>(entries, kFull16));
    append16(out, std::min<uint64_t>(entries, kFull16));
    append32(out, std::min<uint64_t>(size, kFull32));
    append32(out, std::min<uint64_t>(offset, kFull32));
    append16(out, comment.size());
    return out + comment;
}

} // namespace zip32
