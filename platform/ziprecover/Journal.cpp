#include "Journal.h"

#include "FileIo.h"
#include "LittleEndian.h"
#include "Records.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <unistd.h>
#include <zlib.h>

namespace kzrecover {
namespace {

using namespace zipformat;

// Layout of a journal, little-endian:
//   0  magic "KZJRNL2\n"      8  keep (where the overwritten part begins)   16  old length
//  24  fingerprint length    28  CRC-32 of the fingerprint: the bytes just before `keep`
//  32  CRC-32 of the tail    36  device   44  inode (of the archive file)
//  52  stamp offset (from `keep`)   60  stamp length   64  stamp CRC: the bytes the add wrote first
//  68  CRC-32 of bytes 0..67 72  state: 0 while the add runs, 'C' once the new archive is on disk
//  80  the old bytes [keep, old length)
// Earlier versions wrote "KZJRNL1\n" with no stamp: header CRC at 52, state at 56, the old bytes at 64.
struct Layout {
    char magic[8];
    size_t header, checked, stateAt;
    bool stamped;
};
constexpr Layout kCurrent = {{'K', 'Z', 'J', 'R', 'N', 'L', '2', '\n'}, 80, 68, 72, true};
constexpr Layout kFirst = {{'K', 'Z', 'J', 'R', 'N', 'L', '1', '\n'}, 64, 52, 56, false};
constexpr char kComplete = 'C';
constexpr uint32_t kFingerprint = 4096;
// Writers keep at most this much of an archive in a journal (a larger directory is rewritten instead);
// a journal declaring more was not written by us and is not read.
constexpr uint64_t kLargestTail = uint64_t(256) << 20;
// A stamp covers at most the first local header's fixed part and name, or this many other bytes.
constexpr size_t kPlainStamp = 64;

const char kPrefix[] = ".kzj-";
const char kLegacySuffix[] = ".kzjournal";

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

bool isLocalHeader(const char *bytes, size_t len) {
    return len >= kLocalHeader && le32(bytes) == kLocalSig;
}

// How many of the bytes an add writes first make its stamp: a local header with its name, or a few.
size_t stampLength(const char *bytes, size_t len) {
    if (!isLocalHeader(bytes, len))
        return std::min(len, kPlainStamp);
    const size_t nameLength = le16(bytes + 26);
    return std::min(len, kLocalHeader + nameLength);
}

// The stamp's CRC. libzip writes a local header twice, the second time with the entry's CRC and sizes
// (and the version and flags those imply), so only the fields that stay are stamped.
uint32_t stampCrc(const char *bytes, size_t len) {
    if (!isLocalHeader(bytes, len))
        return crcOf(bytes, len);
    std::vector<char> fixed(bytes, bytes + len);
    std::fill(fixed.begin() + 4, fixed.begin() + 8, 0);   // version needed, flags
    std::fill(fixed.begin() + 14, fixed.begin() + 26, 0); // CRC, sizes
    std::fill(fixed.begin() + 28, fixed.begin() + 30, 0); // extra field length
    return crcOf(fixed.data(), fixed.size());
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

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIx64, v);
    return text;
}

std::string primaryName(const struct stat &archive) {
    return kPrefix + hex(uint64_t(archive.st_dev)) + "-" + hex(uint64_t(archive.st_ino));
}

std::string legacyPath(const std::string &archivePath) {
    return folderOf(archivePath) + "/." + baseOf(archivePath) + kLegacySuffix;
}

// Every place a journal of the archive may be: its usual name, the random ones beside it, and the name
// earlier versions used.
std::vector<std::string> candidatesFor(const std::string &archivePath, const struct stat *archive) {
    const std::string folder = folderOf(archivePath);
    std::vector<std::string> found;
    if (archive != nullptr) {
        const std::string primary = primaryName(*archive);
        found.push_back(folder + "/" + primary);
        const std::string fallback = primary + "-";
        if (DIR *dir = opendir(folder.c_str())) {
            while (const dirent *entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.size() == fallback.size() + 6 && name.compare(0, fallback.size(), fallback) == 0)
                    found.push_back(folder + "/" + name);
            }
            closedir(dir);
        }
    }
    found.push_back(legacyPath(archivePath));
    return found;
}

// Says once per run and journal why it is passed over: the user may want to know, and readers must not
// flood the terminal with it.
void passOver(const std::string &journal, const std::string &reason) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(mutex);
    if (said.insert(journal + '\n' + reason).second)
        std::fprintf(stderr, "kazmo-zip: passing over %s: %s\n", journal.c_str(), reason.c_str());
}

bool inGroup(uid_t user, gid_t group) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (entry.pw_gid == group)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// A journal can only restore bytes its owner could have written into the archive anyway.
bool mayWrite(uid_t user, const struct stat *archive) {
    if (user == 0)
        return true;
    if (archive == nullptr)
        return user == geteuid();
    return user == archive->st_uid || (archive->st_mode & S_IWOTH) != 0 ||
           ((archive->st_mode & S_IWGRP) != 0 && inGroup(user, archive->st_gid));
}

// Removes the journal and flushes the folder. A journal that cannot be removed is left for later; the
// archive beside it is whole either way.
void drop(const std::string &journal) {
    if (unlink(journal.c_str()) == 0)
        syncFolder(folderOf(journal));
}

struct Parsed {
    const Layout *layout = nullptr;
    uint64_t keep = 0, oldLength = 0;
    uint32_t fingerprintLength = 0, fingerprintCrc = 0, tailCrc = 0;
    uint64_t device = 0, inode = 0;
    uint64_t stampAt = 0;
    uint32_t stampLength = 0, stampCrc = 0;
    bool complete = false;
    std::vector<char> tail;
};

// What a journal found beside the archive calls for.
enum class Verdict {
    PassOver, // not to be trusted: left as it is
    Drop,     // nothing to restore
    Restore,  // the old archive must be put back
};

struct Judged {
    Verdict verdict = Verdict::PassOver;
    Recovery dropped = Recovery::Incomplete; // what dropping it means
    Parsed journal;
};

// Reads the header alone; false when it is not a whole header of ours.
bool parseHeader(int fd, const struct stat &st, Parsed &out) {
    char header[kCurrent.header];
    if (uint64_t(st.st_size) < kFirst.header || !readAt(fd, header, kFirst.header, 0))
        return false;
    const Layout *layout = std::memcmp(header, kCurrent.magic, 8) == 0 ? &kCurrent
                           : std::memcmp(header, kFirst.magic, 8) == 0 ? &kFirst
                                                                       : nullptr;
    if (layout == nullptr ||
        (layout == &kCurrent &&
         (uint64_t(st.st_size) < kCurrent.header ||
          !readAt(fd, header + kFirst.header, kCurrent.header - kFirst.header, kFirst.header))) ||
        le32(header + layout->checked) != crcOf(header, layout->checked))
        return false;
    out.layout = layout;
    out.keep = le64(header + 8);
    out.oldLength = le64(header + 16);
    out.fingerprintLength = le32(header + 24);
    out.fingerprintCrc = le32(header + 28);
    out.tailCrc = le32(header + 32);
    out.device = le64(header + 36);
    out.inode = le64(header + 44);
    if (layout->stamped) {
        out.stampAt = le64(header + 52);
        out.stampLength = le32(header + 60);
        out.stampCrc = le32(header + 64);
    }
    out.complete = header[layout->stateAt] == kComplete;
    return true;
}

bool stampMatches(const Parsed &journal, int archiveFd, uint64_t archiveSize) {
    const uint64_t at = journal.keep + journal.stampAt;
    if (journal.stampLength == 0 || journal.stampLength > kLocalHeader + 0xffff || at < journal.keep ||
        archiveSize < at || archiveSize - at < journal.stampLength)
        return false;
    std::vector<char> bytes(journal.stampLength);
    return readAt(archiveFd, bytes.data(), bytes.size(), at) &&
           stampLength(bytes.data(), bytes.size()) == bytes.size() &&
           stampCrc(bytes.data(), bytes.size()) == journal.stampCrc;
}

// The archive still holds exactly what the journal saved: the add never wrote, or was undone already.
bool untouched(const Parsed &journal, int archiveFd, uint64_t archiveSize) {
    if (archiveSize != journal.oldLength)
        return false;
    std::vector<char> bytes(journal.tail.size());
    return readAt(archiveFd, bytes.data(), bytes.size(), journal.keep) && bytes == journal.tail;
}

// Where the add began, the archive still holds the first of the old bytes: the add's first write never
// reached the disk (a power cut may keep later writes and lose it), or a recovery began putting the old
// bytes back and was cut short. Either way putting them back is what is left to do.
bool oldBytesBeginThere(const Parsed &journal, int archiveFd, uint64_t archiveSize) {
    const size_t part = std::min<size_t>(journal.tail.size(), journal.stampLength);
    if (part == 0 || archiveSize < journal.keep || archiveSize - journal.keep < part)
        return false;
    std::vector<char> bytes(part);
    return readAt(archiveFd, bytes.data(), part, journal.keep) &&
           std::equal(bytes.begin(), bytes.end(), journal.tail.begin());
}

// Looks at one journal: who may have written it, whether it was made for this archive as it is now, and
// what the add it records did to the archive. Its header is read only once its owner is trusted, and
// the rest only once the header names this archive.
Judged judge(const std::string &path, int archiveFd, const struct stat *archive) {
    Judged result;
    // No link is followed and no pipe waited on.
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!file.valid()) {
        if (errno != ENOENT)
            passOver(path, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        return result;
    }
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        passOver(path, "it is not a regular file");
        return result;
    }
    if (st.st_nlink != 1) {
        passOver(path, "it has more than one link");
        return result;
    }
    if (!mayWrite(st.st_uid, archive)) {
        passOver(path, "its owner may not write the archive");
        return result;
    }
    Parsed &j = result.journal;
    result.verdict = Verdict::Drop;
    if (!parseHeader(file.get(), st, j))
        return result;
    if (archive == nullptr || j.device != uint64_t(archive->st_dev) || j.inode != uint64_t(archive->st_ino)) {
        result.dropped = Recovery::Foreign;
        return result;
    }
    if (j.complete) {
        result.dropped = Recovery::KeptNew;
        return result;
    }
    const auto archiveSize = uint64_t(archive->st_size);
    if (j.oldLength < j.keep || j.oldLength - j.keep > kLargestTail ||
        uint64_t(st.st_size) != j.layout->header + (j.oldLength - j.keep) || archiveSize < j.keep)
        return result;
    j.tail.resize(size_t(j.oldLength - j.keep));
    uint32_t fpLength = 0, fpCrc = 0;
    if (!readAt(file.get(), j.tail.data(), j.tail.size(), j.layout->header) ||
        crcOf(j.tail.data(), j.tail.size()) != j.tailCrc)
        return result;
    if (!fingerprint(archiveFd, j.keep, fpLength, fpCrc) || fpLength != j.fingerprintLength ||
        fpCrc != j.fingerprintCrc) {
        result.dropped = Recovery::Foreign;
        return result;
    }
    if (untouched(j, archiveFd, archiveSize))
        return result;
    // What lies where the add began must be what it wrote there; else the archive was changed since by
    // someone else, or the journal is not what it claims, and it is not applied.
    if (j.layout->stamped && !stampMatches(j, archiveFd, archiveSize) &&
        !oldBytesBeginThere(j, archiveFd, archiveSize)) {
        result.dropped = Recovery::Foreign;
        return result;
    }
    result.verdict = Verdict::Restore;
    return result;
}

bool statusOf(int archiveFd, struct stat &st) {
    return archiveFd >= 0 && fstat(archiveFd, &st) == 0;
}

// Shrinking first frees what the add had written beyond the old end, so that writing the old bytes
// back needs no new space even on a full disk.
bool putBack(int archiveFd, uint64_t keep, uint64_t oldLength, const std::vector<char> &tail) {
    return ftruncate(archiveFd, off_t(oldLength)) == 0 &&
           writeAt(archiveFd, tail.data(), tail.size(), keep) && fdatasync(archiveFd) == 0;
}

// Keeps the more telling of two outcomes: a failure before a restore before a drop.
Recovery worse(Recovery a, Recovery b) {
    const auto rank = [](Recovery r) {
        switch (r) {
        case Recovery::Failed:
            return 3;
        case Recovery::Restored:
            return 2;
        case Recovery::None:
            return 0;
        default:
            return 1;
        }
    };
    return rank(b) > rank(a) ? b : a;
}

} // namespace

std::string journalPathFor(const std::string &archivePath, const struct stat &archive) {
    return folderOf(archivePath) + "/" + primaryName(archive);
}

bool parseJournalName(const std::string &name, uint64_t &device, uint64_t &inode) {
    const size_t prefix = sizeof kPrefix - 1;
    if (name.compare(0, prefix, kPrefix) != 0)
        return false;
    unsigned long long dev = 0, ino = 0;
    int used = 0;
    if (std::sscanf(name.c_str() + prefix, "%llx-%llx%n", &dev, &ino, &used) != 2)
        return false;
    const std::string rest = name.substr(prefix + size_t(used));
    if (!rest.empty() && (rest.size() != 7 || rest[0] != '-'))
        return false;
    device = dev;
    inode = ino;
    return true;
}

bool journalMayExist(const std::string &archivePath, const struct stat &archive) {
    struct stat st {};
    return lstat(journalPathFor(archivePath, archive).c_str(), &st) == 0 ||
           lstat(legacyPath(archivePath).c_str(), &st) == 0;
}

bool Journal::begin(const std::string &archivePath, int archiveFd, uint64_t keep, uint64_t oldLength,
                    std::string &why) {
    archivePath_ = archivePath;
    archiveFd_ = archiveFd;
    keep_ = keep;
    oldLength_ = oldLength;
    tail_.resize(size_t(oldLength - keep));
    errno = 0;
    if (fstat(archiveFd, &archive_) != 0 ||
        !fingerprint(archiveFd, keep, fingerprintLength_, fingerprintCrc_) ||
        !readAt(archiveFd, tail_.data(), tail_.size(), keep)) {
        why = errno != 0 ? failure("could not read the archive") : "the archive is shorter than its entries";
        return false;
    }
    begun_ = true;
    return true;
}

// The usual name, or a random one beside it when something else holds that.
bool Journal::create(std::string &why) {
    path_ = journalPathFor(archivePath_, archive_);
    file_.reset(open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file_.valid() && errno == EEXIST) {
        path_ += "-XXXXXX";
        file_.reset(mkostemp(path_.data(), O_CLOEXEC));
    }
    if (!file_.valid()) {
        why = failure("could not create the journal");
        path_.clear();
        return false;
    }
    return true;
}

bool Journal::recordFirstWrite(uint64_t at, const void *data, size_t len, std::string &why) {
    if (written())
        return true;
    const auto *bytes = static_cast<const char *>(data);
    const size_t stamped = stampLength(bytes, len);
    char header[kCurrent.header] = {};
    std::memcpy(header, kCurrent.magic, sizeof kCurrent.magic);
    put64(header + 8, keep_);
    put64(header + 16, oldLength_);
    put32(header + 24, fingerprintLength_);
    put32(header + 28, fingerprintCrc_);
    put32(header + 32, crcOf(tail_.data(), tail_.size()));
    put64(header + 36, uint64_t(archive_.st_dev));
    put64(header + 44, uint64_t(archive_.st_ino));
    put64(header + 52, at - keep_);
    put32(header + 60, uint32_t(stamped));
    put32(header + 64, stampCrc(bytes, stamped));
    put32(header + kCurrent.checked, crcOf(header, kCurrent.checked));

    if (!create(why))
        return false;
    // The journal's content and its name must both be on disk before the archive is touched.
    if (!writeAt(file_.get(), header, sizeof header, 0) ||
        !writeAt(file_.get(), tail_.data(), tail_.size(), sizeof header) || fdatasync(file_.get()) != 0 ||
        !syncFolder(folderOf(path_))) {
        why = failure("could not write the journal");
        file_.reset();
        drop(path_);
        return false;
    }
    return true;
}

void Journal::markComplete() {
    // The mark needs no flush of its own: it is written after the archive's flush, so whenever it is on
    // disk the new archive is too, and without it the old archive comes back, which loses nothing that
    // was reported done.
    const char mark = kComplete;
    if (written())
        writeAt(file_.get(), &mark, 1, kCurrent.stateAt);
}

bool Journal::retire(std::string &why) {
    markComplete();
    if (written() && !removeDurably(why))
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
    if (!written()) {
        finished_ = true; // the archive was never touched
        return true;
    }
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

bool journalNeedsRestore(const std::string &archivePath, int archiveFd) {
    struct stat archive {};
    const bool exists = statusOf(archiveFd, archive);
    bool restore = false;
    for (const std::string &path : candidatesFor(archivePath, exists ? &archive : nullptr)) {
        const Judged judged = judge(path, archiveFd, exists ? &archive : nullptr);
        if (judged.verdict == Verdict::Drop)
            drop(path);
        restore = restore || judged.verdict == Verdict::Restore;
    }
    return restore;
}

Recovery recoverJournal(const std::string &archivePath, int archiveFd, int failureCode, EngineError &error) {
    Recovery outcome = Recovery::None;
    struct stat archive {};
    const bool exists = statusOf(archiveFd, archive);
    for (const std::string &path : candidatesFor(archivePath, exists ? &archive : nullptr)) {
        // Each restore changes the archive; the next journal is judged against what it holds then.
        const bool known = statusOf(archiveFd, archive);
        Judged judged = judge(path, archiveFd, known ? &archive : nullptr);
        switch (judged.verdict) {
        case Verdict::PassOver:
            break;
        case Verdict::Drop:
            drop(path);
            outcome = worse(outcome, judged.dropped);
            break;
        case Verdict::Restore: {
            const Parsed &j = judged.journal;
            if (!putBack(archiveFd, j.keep, j.oldLength, j.tail)) {
                error =
                    archiveError(failureCode, failure("the archive could not be restored from its journal"));
                outcome = worse(outcome, Recovery::Failed);
                break;
            }
            drop(path);
            outcome = worse(outcome, Recovery::Restored);
            break;
        }
        }
    }
    return outcome;
}

} // namespace kzrecover
