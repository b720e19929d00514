#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kzrecover {
namespace {

// Layout, little-endian:
//   0  magic "KZJRNL1\n"      8  keep (where the overwritten part begins)   16  old length
//  24  fingerprint length    28  CRC-32 of the fingerprint: the bytes just before `keep`
//  32  CRC-32 of the tail    36  device   44  inode (of the archive file)
//  52  CRC-32 of bytes 0..51 56  state: 0 while the add runs, 'C' once the new archive is on disk
//  64  the old bytes [keep, old length)
constexpr char kMagic[8] = {'K', 'Z', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr size_t kHeader = 64;
constexpr size_t kHeaderChecked = 52;
constexpr size_t kStateAt = 56;
constexpr char kComplete = 'C';
constexpr uint32_t kFingerprint = 4096;
// A journal larger than this was not written by us (writers keep to a smaller tail).
constexpr uint64_t kLargestTail = uint64_t(1) << 30;

void put32(char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}
void put64(char *p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
uint32_t get32(const char *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}
uint64_t get64(const char *p) {
    return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32);
}

uint32_t crcOf(const char *data, size_t len) {
    uLong crc = crc32(0, nullptr, 0);
    while (len > 0) {
        const auto n = uInt(std::min<size_t>(len, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), n);
        data += n;
        len -= n;
    }
    return uint32_t(crc);
}

// The CRC of the bytes just before `keep`, which an add in place never changes: it tells the archive the
// journal was written for from another one put in its place.
bool fingerprint(int fd, uint64_t keep, uint32_t &length, uint32_t &crc) {
    length = uint32_t(std::min<uint64_t>(keep, kFingerprint));
    std::vector<char> bytes(length);
    if (!readAt(fd, bytes.data(), length, keep - length))
        return false;
    crc = crcOf(bytes.data(), length);
    return true;
}

std::string failure(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Removes the journal and flushes the folder. A journal that cannot be removed is left for later; the
// archive beside it is whole either way.
void drop(const std::string &journal) {
    if (unlink(journal.c_str()) == 0)
        syncFolder(folderOf(journal));
}

struct Parsed {
    uint64_t keep = 0, oldLength = 0;
    uint32_t fingerprintLength = 0, fingerprintCrc = 0;
    uint64_t device = 0, inode = 0;
    bool complete = false;
    std::vector<char> tail;
};

// Reads a journal; false when it is not whole (cut short, or its checksums do not match).
bool parse(int fd, Parsed &out) {
    struct stat st {};
    char header[kHeader];
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) < kHeader || !readAt(fd, header, kHeader, 0) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        get32(header + kHeaderChecked) != crcOf(header, kHeaderChecked))
        return false;
    out.keep = get64(header + 8);
    out.oldLength = get64(header + 16);
    out.fingerprintLength = get32(header + 24);
    out.fingerprintCrc = get32(header + 28);
    out.device = get64(header + 36);
    out.inode = get64(header + 44);
    out.complete = header[kStateAt] == kComplete;
    if (out.oldLength < out.keep || out.oldLength - out.keep > kLargestTail ||
        uint64_t(st.st_size) != kHeader + (out.oldLength - out.keep))
        return false;
    out.tail.resize(size_t(out.oldLength - out.keep));
    return readAt(fd, out.tail.data(), out.tail.size(), kHeader) &&
           get32(header + 32) == crcOf(out.tail.data(), out.tail.size());
}

bool belongsTo(const Parsed &journal, int archiveFd) {
    struct stat st {};
    uint32_t length = 0, crc = 0;
    return archiveFd >= 0 && fstat(archiveFd, &st) == 0 && uint64_t(st.st_dev) == journal.device &&
           uint64_t(st.st_ino) == journal.inode && uint64_t(st.st_size) >= journal.keep &&
           fingerprint(archiveFd, journal.keep, length, crc) && length == journal.fingerprintLength &&
           crc == journal.fingerprintCrc;
}

// Shrinking first frees what the add had written beyond the old end, so that writing the old bytes
// back needs no new space even on a full disk.
bool putBack(int archiveFd, uint64_t keep, uint64_t oldLength, const std::vector<char> &tail) {
    return ftruncate(archiveFd, off_t(oldLength)) == 0 &&
           writeAt(archiveFd, tail.data(), tail.size(), keep) && fdatasync(archiveFd) == 0;
}

} // namespace

std::string journalPathFor(const std::string &archivePath) {
    return folderOf(archivePath) + "/." + baseOf(archivePath) + ".kzjournal";
}

bool journalExists(const std::string &archivePath) {
    struct stat st {};
    return lstat(journalPathFor(archivePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Journal::begin(const std::string &archivePath, int archiveFd, uint64_t keep, uint64_t oldLength,
                    std::string &why) {
    path_ = journalPathFor(archivePath);
    archiveFd_ = archiveFd;
    keep_ = keep;
    oldLength_ = oldLength;
    struct stat st {};
    char header[kHeader] = {};
    uint32_t fpLength = 0, fpCrc = 0;
    tail_.resize(size_t(oldLength - keep));
    if (fstat(archiveFd, &st) != 0 || !fingerprint(archiveFd, keep, fpLength, fpCrc) ||
        !readAt(archiveFd, tail_.data(), tail_.size(), keep)) {
        why = errno != 0 ? failure("could not read the archive") : "the archive is shorter than its entries";
        return false;
    }
    std::memcpy(header, kMagic, sizeof kMagic);
    put64(header + 8, keep);
    put64(header + 16, oldLength);
    put32(header + 24, fpLength);
    put32(header + 28, fpCrc);
    put32(header + 32, crcOf(tail_.data(), tail_.size()));
    put64(header + 36, uint64_t(st.st_dev));
    put64(header + 44, uint64_t(st.st_ino));
    put32(header + kHeaderChecked, crcOf(header, kHeaderChecked));

    file_.reset(open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file_.valid()) {
        why = failure("could not create the journal");
        return false;
    }
    // The journal's content and its name must both be on disk before the archive is touched.
    if (!writeAt(file_.get(), header, kHeader, 0) ||
        !writeAt(file_.get(), tail_.data(), tail_.size(), kHeader) || fdatasync(file_.get()) != 0 ||
        !syncFolder(folderOf(path_))) {
        why = failure("could not write the journal");
        file_.reset();
        drop(path_);
        return false;
    }
    begun_ = true;
    return true;
}

void Journal::markComplete() {
    // The mark needs no flush of its own: it is written after the archive's flush, so whenever it is on
    // disk the new archive is too, and without it the old archive comes back, which loses nothing that
    // was reported done.
    const char mark = kComplete;
    writeAt(file_.get(), &mark, 1, kStateAt);
}

bool Journal::retire(std::string &why) {
    markComplete();
    if (!removeDurably(why))
        return false;
    finished_ = true;
    return true;
}

bool Journal::removeDurably(std::string &why) {
    file_.reset();
    // Gone already: a retire got as far as the removal but not the flush.
    if ((unlink(path_.c_str()) != 0 && errno != ENOENT) || !syncFolder(folderOf(path_))) {
        why = failure("could not remove the journal");
        return false;
    }
    return true;
}

bool Journal::restore(std::string &why) {
    if (!putBack(archiveFd_, keep_, oldLength_, tail_)) {
        why = failure("could not restore the archive");
        file_.reset();
        return false;
    }
    if (!removeDurably(why))
        return false;
    finished_ = true;
    return true;
}

Recovery recoverJournal(const std::string &archivePath, int archiveFd, std::string &why) {
    const std::string path = journalPathFor(archivePath);
    // Only a regular file of ours is read: no link is followed and no pipe waited on.
    UniqueFd journal(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!journal.valid())
        return Recovery::None;
    struct stat st {};
    if (fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Recovery::None;
    Parsed parsed;
    if (!parse(journal.get(), parsed)) {
        drop(path);
        return Recovery::Incomplete;
    }
    if (!belongsTo(parsed, archiveFd)) {
        drop(path);
        return Recovery::Foreign;
    }
    if (parsed.complete) {
        drop(path);
        return Recovery::KeptNew;
    }
    if (!putBack(archiveFd, parsed.keep, parsed.oldLength, parsed.tail)) {
        why = failure("the archive could not be restored from its journal");
        return Recovery::Failed;
    }
    journal.reset();
    drop(path);
    return Recovery::Restored;
}

} // namespace kzrecover
