#include "Catalog.h"

#include "FileIo.h"
#include "LittleEndian.h"
#include "NameEncoding.h"
#include "Names.h"
#include "Records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kzunzip {

namespace {

using namespace zipformat;

constexpr uint8_t kHostUnix = 3;

// Reads a region of the file in fixed chunks, so a huge declared directory costs no memory up front.
class RegionReader {
public:
    RegionReader(int fd, uint64_t start, uint64_t length) : fd_(fd), next_(start), left_(length) {}

    // Makes n bytes available at data(); false when the region ends first or the file cannot be read.
    bool need(size_t n) {
        if (buf_.size() - pos_ >= n)
            return true;
        buf_.erase(buf_.begin(), buf_.begin() + long(pos_));
        pos_ = 0;
        const size_t missing = n - buf_.size();
        const uint64_t want = std::min<uint64_t>(left_, std::max<size_t>(missing, kChunk));
        if (want < missing)
            return false;
        const size_t old = buf_.size();
        buf_.resize(old + size_t(want));
        if (!readAt(fd_, buf_.data() + old, size_t(want), next_))
            return false;
        next_ += want;
        left_ -= want;
        return true;
    }
    const uint8_t *data() const { return buf_.data() + pos_; }
    void skip(size_t n) { pos_ += n; }
    bool atEnd() const { return pos_ == buf_.size() && left_ == 0; }

private:
    static constexpr size_t kChunk = 1 << 20;
    int fd_;
    uint64_t next_;
    uint64_t left_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
};

struct EndRecord {
    uint64_t entries = 0;
    uint64_t cdSize = 0;
    uint64_t cdOffset = 0;
    uint64_t cdLimit = 0; // where the directory must end at the latest: the end record that follows it
    bool zip64 = false;
    std::string comment;
};

bool fail(EngineError &error, int code, const char *reason) {
    error = archiveError(code, reason);
    return false;
}

bool signatureAt(int fd, uint64_t pos, uint32_t signature) {
    uint8_t sig[4];
    return readAt(fd, sig, sizeof sig, pos) && le32(sig) == signature;
}

// The Zip64 end record is looked for where its locator says, then right in front of the locator: a
// self-extracting archive whose offsets were not adjusted has it there, its stated place being off by
// the bytes in front. Those bytes only ever move the stated place towards the start, so a locator that
// points past the end of the file is damaged, as other readers find too.
bool readZip64End(int fd, uint64_t fileSize, uint64_t endPos, EndRecord &end, EngineError &error) {
    uint8_t loc[kLocator64];
    if (endPos < kLocator64 || !readAt(fd, loc, sizeof loc, endPos - kLocator64) ||
        le32(loc) != kLocator64Sig)
        return true; // no Zip64 record: the plain end record holds the values
    const uint64_t locatorPos = endPos - kLocator64;
    uint8_t rec[kEnd64Record];
    uint64_t pos = le64(loc + 8);
    if (pos > fileSize || fileSize - pos < kEnd64Record)
        return fail(error, 3, "the Zip64 end locator points outside the file");
    const auto recordAt = [&](uint64_t at) {
        return at <= locatorPos && locatorPos - at >= kEnd64Record && readAt(fd, rec, sizeof rec, at) &&
               le32(rec) == kEnd64Sig;
    };
    if (!recordAt(pos)) {
        pos = locatorPos >= kEnd64Record ? locatorPos - kEnd64Record : 0;
        if (locatorPos < kEnd64Record || !recordAt(pos))
            return fail(error, 3, "the Zip64 end record is damaged");
    }
    if (le32(rec + 16) != 0 || le32(rec + 20) != 0)
        return fail(error, 3, "archives split over several files are not supported");
    // Readers differ in which count they take, so the two must agree.
    if (le64(rec + 24) != le64(rec + 32))
        return fail(error, 3, "the Zip64 end record's entry counts disagree");
    end.entries = le64(rec + 32);
    end.cdSize = le64(rec + 40);
    end.cdOffset = le64(rec + 48);
    end.cdLimit = pos;
    end.zip64 = true;
    return true;
}

bool findEnd(int fd, uint64_t fileSize, EndRecord &end, EngineError &error) {
    if (fileSize < kEndRecord)
        return fail(error, 9, "the file is too short for a ZIP archive");
    const size_t tail = size_t(std::min<uint64_t>(fileSize, kEndRecord + kLongestComment));
    std::vector<uint8_t> buf(tail);
    if (!readAt(fd, buf.data(), tail, fileSize - tail))
        return fail(error, 9, "the file cannot be read");
    for (size_t i = tail - kEndRecord + 1; i-- > 0;) {
        const uint8_t *p = buf.data() + i;
        if (le32(p) != kEndSig || i + kEndRecord + le16(p + 20) > tail)
            continue;
        if (le16(p + 4) != 0 || le16(p + 6) != 0)
            return fail(error, 3, "archives split over several files are not supported");
        // Readers differ in which count they take, so the two must agree.
        if (le16(p + 8) != le16(p + 10))
            return fail(error, 3, "the end record's entry counts disagree");
        end.entries = le16(p + 10);
        end.cdSize = le32(p + 12);
        end.cdOffset = le32(p + 16);
        end.comment.assign(reinterpret_cast<const char *>(p + kEndRecord), le16(p + 20));
        const uint64_t pos = fileSize - tail + i;
        end.cdLimit = pos;
        return readZip64End(fd, fileSize, pos, end, error);
    }
    return fail(error, 9, "no central directory found (not a ZIP archive, or truncated)");
}

// Where the directory really is when the end record states another place: it ends right at the end
// record. A stated place off by some bytes means bytes in front of the archive that its offsets leave
// out, as in self-extracting archives made by putting a program in front of an archive; the entries'
// offsets are off by as many. A stated place of 0 tells nothing of such bytes: the writer left the
// offset out, and the entries' offsets stand as they are.
void locateDirectory(int fd, EndRecord &end, Catalog &catalog) {
    if (end.cdSize == 0 || end.cdSize > end.cdLimit)
        return;
    const uint64_t start = end.cdLimit - end.cdSize;
    if (start <= end.cdOffset || signatureAt(fd, end.cdOffset, kCentralSig) ||
        !signatureAt(fd, start, kCentralSig))
        return;
    if (end.cdOffset == 0)
        catalog.directoryOffsetMissing = true;
    else
        catalog.extraBytes = start - end.cdOffset;
    end.cdOffset = start;
}

struct Zip64Needs {
    bool size, csize, offset;
};

// The 64-bit values stand in the order size, compressed size, offset, each only where its 32-bit
// field is full.
void applyZip64Field(const uint8_t *d, size_t len, Entry &e, Zip64Needs needs) {
    size_t at = 0;
    if (needs.size && at + 8 <= len)
        e.size = le64(d + at), at += 8;
    if (needs.csize && at + 8 <= len)
        e.csize = le64(d + at), at += 8;
    if (needs.offset && at + 8 <= len)
        e.offset = le64(d + at);
}

// False when a field runs past the end of the block: what else the block holds cannot be told apart,
// and other readers take such a record differently. A few bytes left over, too few for a field, are
// padding some tools put there.
bool applyExtraFields(const uint8_t *p, size_t n, Entry &e, Zip64Needs needs, NameArena &arena) {
    int zip64Fields = 0;
    while (n >= 4) {
        const uint16_t id = le16(p), len = le16(p + 2);
        if (size_t(len) + 4 > n)
            return false;
        const uint8_t *d = p + 4;
        if (id == kZip64Field) {
            if (++zip64Fields == 1)
                applyZip64Field(d, len, e, needs);
        } else if (id == kUnicodePathField && len > 5 && d[0] == 1) {
            // A UTF-8 name is taken only while it belongs to the stored name (same CRC).
            const uLong crc =
                crc32(0, reinterpret_cast<const Bytef *>(e.rawName.data()), uInt(e.rawName.size()));
            const std::string utf8(reinterpret_cast<const char *>(d + 5), len - 5);
            if (le32(d + 1) == crc && isValidUtf8(utf8))
                e.name = arena.keep(utf8);
        } else if (id == kAesField && len >= 7 && e.isAes()) {
            // Elsewhere the field would only switch the CRC check off.
            e.aesVersion = le16(d);
            e.aesStrength = d[4];
            e.realMethod = le16(d + 5);
        } else if (id == kExtendedTimestampField && len >= 5 && (d[0] & 1)) {
            e.unixMtime = int32_t(le32(d + 1));
        }
        p += 4 + len;
        n -= 4 + size_t(len);
    }
    // Readers differ in which of two Zip64 fields they take, so such an entry is not read at all.
    if (zip64Fields > 1)
        e.flaw = Flaw::DuplicateZip64;
    return true;
}

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Plain ASCII reads as itself in every encoding, and most names are nothing else: those keep one copy of
// their bytes for both names.
void readNames(std::string_view stored, bool utf8Flag, NameDecoder &decoder, NameArena &arena, Entry &e) {
    e.rawName = arena.keep(stored);
    if (isAscii(stored)) {
        e.name = e.rawName;
        return;
    }
    const std::string decoded = decoder.decode(std::string(stored), utf8Flag);
    e.name = decoded == stored ? e.rawName : arena.keep(decoded);
}

// One directory record; on failure the reason is in why.
bool parseEntry(RegionReader &in, NameDecoder &names, NameArena &arena, Entry &e, const char *&why) {
    why = "the central directory is damaged";
    if (!in.need(kCentralHeader) || le32(in.data()) != kCentralSig)
        return false;
    const uint8_t *h = in.data();
    e.madeBy = h[5];
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.realMethod = e.method;
    e.dosTime = le16(h + 12);
    e.dosDate = le16(h + 14);
    e.crc = le32(h + 16);
    e.csize = le32(h + 20);
    e.size = le32(h + 24);
    const size_t nameLen = le16(h + 28), extraLen = le16(h + 30), commentLen = le16(h + 32);
    e.externalAttributes = le32(h + 38);
    e.offset = le32(h + 42);
    const Zip64Needs needs{e.size == kFull32, e.csize == kFull32, e.offset == kFull32};
    if (!in.need(kCentralHeader + nameLen + extraLen + commentLen))
        return false;
    h = in.data();
    // A Unicode Path field read below goes before this reading.
    readNames(std::string_view(reinterpret_cast<const char *>(h + kCentralHeader), nameLen),
              (e.flags & 0x800) != 0, names, arena, e);
    if (!applyExtraFields(h + kCentralHeader + nameLen, extraLen, e, needs, arena)) {
        why = "a central directory record's extra field is damaged";
        return false;
    }
    in.skip(kCentralHeader + nameLen + extraLen + commentLen);
    return true;
}

// The entries of a large directory are all written, front to back, right after they are reserved:
// asking for their pages at once spares one fault per 4 KiB, a fifth of the time to read a million.
// Kernels without the request fault them in as before.
void populate(void *start, size_t length) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + length) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)length;
#endif
}

// Gives an entry the end of its slot, and marks it when its local header and data cannot fit between
// its offset and the next entry (next, or the directory when there is none), and the next entry too:
// overlapping entries let a small archive expand without bound, the classic shape of a zip bomb.
void closeSlot(Entry &e, uint64_t limit, Entry *next) {
    e.dataLimit = limit;
    if (e.offset > limit || limit - e.offset < kLocalHeader || limit - e.offset - kLocalHeader < e.csize) {
        e.flaw = Flaw::Overlaps;
        if (next)
            next->flaw = Flaw::Overlaps;
    }
}

// Slots are closed while the directory is read, as long as the entries come in the order of their data,
// as writers store them: a directory of a million entries is then not gone through again. Entries
// already refused take no slot.
class SlotsInOrder {
public:
    // After entry i has been read.
    void add(std::vector<Entry> &entries, size_t i) {
        if (!inOrder_ || entries[i].flaw != Flaw::None)
            return;
        if (last_ < entries.size()) {
            Entry &before = entries[last_];
            if (entries[i].offset < before.offset) {
                inOrder_ = false;
                return;
            }
            closeSlot(before, entries[i].offset, &entries[i]);
        }
        last_ = i;
    }
    // True when every slot has been closed; false when the entries came out of order.
    bool finish(std::vector<Entry> &entries, uint64_t cdOffset) {
        if (inOrder_ && last_ < entries.size())
            closeSlot(entries[last_], cdOffset, nullptr);
        return inOrder_;
    }

private:
    bool inOrder_ = true;
    size_t last_ = SIZE_MAX;
};

// The slots of entries whose data do not come in directory order, found by sorting them by offset.
void markOverlaps(std::vector<Entry> &entries, uint64_t cdOffset) {
    for (Entry &e : entries) // marks of the reading in order, which stopped part way
        if (e.flaw == Flaw::Overlaps)
            e.flaw = Flaw::None;
    std::vector<size_t> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].flaw == Flaw::None)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
    for (size_t k = 0; k < order.size(); ++k) {
        Entry *next = k + 1 < order.size() ? &entries[order[k + 1]] : nullptr;
        closeSlot(entries[order[k]], next ? next->offset : cdOffset, next);
    }
}

} // namespace

std::string_view NameArena::keep(std::string_view bytes) {
    if (bytes.empty())
        return ""; // never a null view: callers copy names with memcpy
    if (kBlock - used_ < bytes.size()) {
        blocks_.emplace_back(new char[std::max(kBlock, bytes.size())]);
        used_ = 0;
    }
    char *place = blocks_.back().get() + used_;
    std::memcpy(place, bytes.data(), bytes.size());
    used_ = std::min(used_ + bytes.size(), kBlock); // a name longer than a block has filled its own
    return {place, bytes.size()};
}

void NameArena::clear() {
    blocks_.clear();
    used_ = kBlock;
}

bool Entry::isUnixLink() const {
    return S_ISLNK(unixMode());
}

unsigned Entry::unixMode() const {
    return madeBy == kHostUnix ? externalAttributes >> 16 : 0;
}

bool readCatalog(int fd, uint64_t fileSize, Catalog &catalog, EngineError &error,
                 const std::string &encoding) {
    EndRecord end;
    if (!findEnd(fd, fileSize, end, error))
        return false;
    catalog.extraBytes = 0;
    catalog.directoryOffsetMissing = false;
    locateDirectory(fd, end, catalog);
    if (end.cdOffset > end.cdLimit || end.cdSize > end.cdLimit - end.cdOffset)
        return fail(error, 3, "the central directory lies outside the file");
    catalog.comment = end.comment;
    catalog.commentLength = uint16_t(end.comment.size());
    catalog.entries.clear();
    catalog.names.clear();
    catalog.entries.reserve(size_t(std::min<uint64_t>(end.entries, end.cdSize / kCentralHeader)));
    populate(catalog.entries.data(), catalog.entries.capacity() * sizeof(Entry));
    RegionReader in(fd, end.cdOffset, end.cdSize);
    NameDecoder names(encoding);
    SlotsInOrder slots;
    while (!in.atEnd()) {
        // Parsed in place: a directory of a million entries would otherwise move each one once more.
        Entry &e = catalog.entries.emplace_back();
        const char *why = nullptr;
        if (!parseEntry(in, names, catalog.names, e, why))
            return fail(error, 3, why);
        // An offset pushed past the end of the numbers stays past the end of the file.
        e.offset = e.offset > UINT64_MAX - catalog.extraBytes ? UINT64_MAX : e.offset + catalog.extraBytes;
        slots.add(catalog.entries, catalog.entries.size() - 1);
    }
    const uint64_t count = catalog.entries.size();
    if (count != end.entries && (end.zip64 || (count & 0xFFFF) != end.entries))
        return fail(error, 3, "the central directory does not hold the declared number of entries");
    if (!slots.finish(catalog.entries, end.cdOffset))
        markOverlaps(catalog.entries, end.cdOffset);
    return true;
}

} // namespace kzunzip
