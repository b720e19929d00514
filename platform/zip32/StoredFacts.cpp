#include "StoredFacts.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zip32 {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kLongestComment = 65535;
constexpr uint32_t kMarker32 = 0xffffffff;

class Bytes {
public:
    explicit Bytes(std::string data) : s_(std::move(data)) {}
    size_t size() const { return s_.size(); }
    bool fits(size_t at, size_t len) const { return at <= s_.size() && len <= s_.size() - at; }
    uint16_t u16(size_t at) const { return uint16_t(byte(at) | byte(at + 1) << 8); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
    uint64_t u64(size_t at) const { return uint64_t(u32(at)) | uint64_t(u32(at + 4)) << 32; }
    std::string text(size_t at, size_t len) const { return s_.substr(at, len); }
    const std::string &str() const { return s_; }

private:
    unsigned byte(size_t at) const { return static_cast<unsigned char>(s_[at]); }
    std::string s_;
};

bool readAt(int fd, uint64_t at, uint64_t len, std::string &out) {
    out.resize(len);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = pread(fd, out.data() + done, len - done, off_t(at + done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Finds the central directory through the end record, and the Zip64 end record where the classic one
// holds only markers.
bool locateDirectory(int fd, uint64_t fileSize, Directory &dir) {
    const uint64_t tailLen = std::min<uint64_t>(fileSize, kEndRecord + kLongestComment);
    std::string raw;
    if (!readAt(fd, fileSize - tailLen, tailLen, raw))
        return false;
    const Bytes tail(std::move(raw));
    size_t end = tail.str().rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos || !tail.fits(end, kEndRecord))
        return false;
    dir.size = tail.u32(end + 12);
    dir.offset = tail.u32(end + 16);
    if (dir.offset != kMarker32 && dir.size != kMarker32 && tail.u16(end + 10) != 0xffff)
        return true;
    if (end < 20 || tail.u32(end - 20) != 0x07064b50)
        return false;
    std::string record;
    if (!readAt(fd, tail.u64(end - 20 + 8), 56, record))
        return false;
    const Bytes zip64(std::move(record));
    if (zip64.u32(0) != 0x06064b50)
        return false;
    dir.size = zip64.u64(40);
    dir.offset = zip64.u64(48);
    return true;
}

// Sizes that the header holds as markers are in the Zip64 extra field, in this order.
void takeZip64Sizes(const Bytes &cd, size_t extra, size_t extraLen, StoredFacts &facts, bool bigSize,
                    bool bigCompressed) {
    for (size_t at = extra; cd.fits(at, 4) && at + 4 <= extra + extraLen;) {
        const uint16_t id = cd.u16(at);
        const uint16_t len = cd.u16(at + 2);
        if (id == 0x0001 && cd.fits(at + 4, len)) {
            size_t used = 0;
            if (bigSize && len >= used + 8) {
                facts.size = cd.u64(at + 4 + used);
                used += 8;
            }
            if (bigCompressed && len >= used + 8)
                facts.compressedSize = cd.u64(at + 4 + used);
            return;
        }
        at += 4 + size_t(len);
    }
}

} // namespace

std::map<std::string, StoredFacts> readStoredFacts(const std::string &path,
                                                   const std::set<std::string> &names) {
    std::map<std::string, StoredFacts> found;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    struct stat st {};
    Directory dir;
    std::string raw;
    const bool ok = fstat(fd, &st) == 0 && locateDirectory(fd, uint64_t(st.st_size), dir) &&
                    dir.size <= uint64_t(st.st_size) && dir.offset <= uint64_t(st.st_size) - dir.size &&
                    readAt(fd, dir.offset, dir.size, raw);
    close(fd);
    if (!ok)
        return found;

    const Bytes cd(std::move(raw));
    for (size_t at = 0; cd.fits(at, 46) && cd.u32(at) == 0x02014b50;) {
        const size_t nameLen = cd.u16(at + 28), extraLen = cd.u16(at + 30), commentLen = cd.u16(at + 32);
        if (!cd.fits(at + 46, nameLen + extraLen + commentLen))
            break;
        const std::string name = cd.text(at + 46, nameLen);
        if (names.count(name) != 0) {
            StoredFacts facts;
            facts.method = cd.u16(at + 10);
            facts.compressedSize = cd.u32(at + 20);
            facts.size = cd.u32(at + 24);
            takeZip64Sizes(cd, at + 46 + nameLen, extraLen, facts, facts.size == kMarker32,
                           facts.compressedSize == kMarker32);
            found[name] = facts;
        }
        at += 46 + nameLen + extraLen + commentLen;
    }
    return found;
}

} // namespace zip32
