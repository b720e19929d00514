#include "Catalog.h"

#include "Names.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kzunzip {

namespace {

constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr size_t kCentralHeader = 46;
constexpr size_t kEndRecord = 22;
constexpr uint64_t kLocalHeader = 30;
constexpr uint8_t kHostUnix = 3;

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16);
}
uint64_t le64(const uint8_t *p) {
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

bool readAt(int fd, uint64_t offset, uint8_t *buf, size_t n) {
    while (n > 0) {
        ssize_t got = pread(fd, buf, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buf += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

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
        if (!readAt(fd_, next_, buf_.data() + old, size_t(want)))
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
    uint64_t cdLimit = 0; // where the directory must end at the latest
    bool zip64 = false;
    std::string comment;
};

bool fail(CatalogError &error, int code, const char *reason) {
    error.code = code;
    error.reason = reason;
    return false;
}

bool readZip64End(int fd, uint64_t locatorPos, EndRecord &end, CatalogError &error) {
    uint8_t loc[20];
    if (locatorPos < 20 || !readAt(fd, locatorPos - 20, loc, sizeof loc) || le32(loc) != kLocator64Sig)
        return true; // no Zip64 record: the plain end record holds the values
    const uint64_t pos = le64(loc + 8);
    uint8_t rec[56];
    if (pos > locatorPos - 20 || locatorPos - 20 - pos < sizeof rec || !readAt(fd, pos, rec, sizeof rec) ||
        le32(rec) != kEnd64Sig)
        return fail(error, 3, "the Zip64 end record is damaged");
    end.entries = le64(rec + 32);
    end.cdSize = le64(rec + 40);
    end.cdOffset = le64(rec + 48);
    end.cdLimit = pos;
    end.zip64 = true;
    return true;
}

bool findEnd(int fd, uint64_t fileSize, EndRecord &end, CatalogError &error) {
    if (fileSize < kEndRecord)
        return fail(error, 9, "the file is too short for a ZIP archive");
    const size_t tail = size_t(std::min<uint64_t>(fileSize, kEndRecord + 0xFFFF));
    std::vector<uint8_t> buf(tail);
    if (!readAt(fd, fileSize - tail, buf.data(), tail))
        return fail(error, 9, "the file cannot be read");
    for (size_t i = tail - kEndRecord + 1; i-- > 0;) {
        const uint8_t *p = buf.data() + i;
        if (le32(p) != kEndSig || i + kEndRecord + le16(p + 20) > tail)
            continue;
        if (le16(p + 4) != 0 || le16(p + 6) != 0)
            return fail(error, 3, "archives split over several files are not supported");
        end.entries = le16(p + 10);
        end.cdSize = le32(p + 12);
        end.cdOffset = le32(p + 16);
        end.comment.assign(reinterpret_cast<const char *>(p + kEndRecord), le16(p + 20));
        const uint64_t pos = fileSize - tail + i;
        end.cdLimit = pos;
        return readZip64End(fd, pos, end, error);
    }
    return fail(error, 9, "no central directory found (not a ZIP archive, or truncated)");
}

struct Zip64Needs {
    bool size, csize, offset;
};

void applyExtraFields(const uint8_t *p, size_t n, Entry &e, Zip64Needs needs) {
    while (n >= 4) {
        const uint16_t id = le16(p), len = le16(p + 2);
        if (size_t(len) + 4 > n)
            break;
        const uint8_t *d = p + 4;
        if (id == 0x0001) {
            size_t at = 0;
            if (needs.size && at + 8 <= len)
                e.size = le64(d + at), at += 8;
            if (needs.csize && at + 8 <= len)
                e.csize = le64(d + at), at += 8;
            if (needs.offset && at + 8 <= len)
                e.offset = le64(d + at);
        } else if (id == 0x7075 && len > 5 && d[0] == 1) {
            // A UTF-8 name is taken only while it belongs to the stored name (same CRC).
            const uLong crc =
                crc32(0, reinterpret_cast<const Bytef *>(e.rawName.data()), uInt(e.rawName.size()));
            std::string utf8(reinterpret_cast<const char *>(d + 5), len - 5);
            if (le32(d + 1) == crc && isValidUtf8(utf8))
                e.name = std::move(utf8);
        } else if (id == 0x9901 && len >= 7) {
            e.aesVersion = le16(d);
            e.realMethod = le16(d + 5);
        } else if (id == 0x5455 && len >= 5 && (d[0] & 1)) {
            e.unixMtime = int32_t(le32(d + 1));
        }
        p += 4 + len;
        n -= 4 + size_t(len);
    }
}

std::string decodeName(const std::string &raw, uint16_t flags) {
    // Names without the UTF-8 flag are code page 437, unless they already read as valid UTF-8: tools on
    // this platform store UTF-8 names without setting the flag.
    if ((flags & 0x800) || isValidUtf8(raw))
        return isValidUtf8(raw) ? raw : cp437ToUtf8(raw);
    return cp437ToUtf8(raw);
}

bool parseEntry(RegionReader &in, Entry &e) {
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
    const Zip64Needs needs{e.size == 0xFFFFFFFF, e.csize == 0xFFFFFFFF, e.offset == 0xFFFFFFFF};
    if (!in.need(kCentralHeader + nameLen + extraLen + commentLen))
        return false;
    h = in.data();
    e.rawName.assign(reinterpret_cast<const char *>(h + kCentralHeader), nameLen);
    e.name = decodeName(e.rawName, e.flags);
    applyExtraFields(h + kCentralHeader + nameLen, extraLen, e, needs);
    in.skip(kCentralHeader + nameLen + extraLen + commentLen);
    return true;
}

// Marks entries whose data cannot fit between their local header and the next one: overlapping
// entries let a small archive expand without bound, the classic shape of a zip bomb.
void markOverlaps(std::vector<Entry> &entries, uint64_t cdOffset) {
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
    for (size_t k = 0; k < order.size(); ++k) {
        Entry &e = entries[order[k]];
        const uint64_t limit = k + 1 < order.size() ? entries[order[k + 1]].offset : cdOffset;
        if (e.offset > limit || limit - e.offset < kLocalHeader ||
            limit - e.offset - kLocalHeader < e.csize) {
            e.overlaps = true;
            if (k + 1 < order.size())
                entries[order[k + 1]].overlaps = true;
        }
    }
}

} // namespace

bool Entry::isUnixLink() const {
    return S_ISLNK(unixMode());
}

unsigned Entry::unixMode() const {
    return madeBy == kHostUnix ? externalAttributes >> 16 : 0;
}

bool readCatalog(int fd, uint64_t fileSize, Catalog &catalog, CatalogError &error) {
    EndRecord end;
    if (!findEnd(fd, fileSize, end, error))
        return false;
    if (end.cdOffset > end.cdLimit || end.cdSize > end.cdLimit - end.cdOffset)
        return fail(error, 3, "the central directory lies outside the file");
    catalog.comment = end.comment;
    catalog.commentLength = uint16_t(end.comment.size());
    catalog.entries.clear();
    catalog.entries.reserve(size_t(std::min<uint64_t>(end.entries, end.cdSize / kCentralHeader)));
    RegionReader in(fd, end.cdOffset, end.cdSize);
    while (!in.atEnd()) {
        Entry e;
        if (!parseEntry(in, e))
            return fail(error, 3, "the central directory is damaged");
        catalog.entries.push_back(std::move(e));
    }
    const uint64_t count = catalog.entries.size();
    if (count != end.entries && (end.zip64 || (count & 0xFFFF) != end.entries))
        return fail(error, 3, "the central directory does not hold the declared number of entries");
    markOverlaps(catalog.entries, end.cdOffset);
    return true;
}

} // namespace kzunzip
