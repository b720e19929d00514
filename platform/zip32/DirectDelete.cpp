/*
 * Deletes named entries by rewriting the archive without libzip: it parses the central directory
 * into records, copies the byte runs of the entries that stay to a temporary file, appends their
 * records with new offsets and fresh end records, and renames the result over the archive. Records
 * stay in directory order, while a list of pointers sorted by offset drives the copying. The
 * checks on the archive's layout come before the temporary file is made, so an archive refused
 * there comes back with the result's initial outcome and nothing written.
 */
#include "DirectDelete.h"

#include "ArchiveLock.h"
#include "DirectoryEnd.h"
#include "DurableFile.h"
#include "FileIo.h"
#include "LittleEndian.h"
#include "Records.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zip32 {
namespace {

using namespace zipformat;
using Outcome = DirectDeletion::Outcome;

constexpr uint16_t kUtf8Flag = 1 << 11;

struct Record {
    size_t at = 0;   // in the directory's bytes
    size_t size = 0; // the whole record
    uint64_t offset = 0;
    std::string name;
    bool deleted = false;
};

// Without the UTF-8 flag, bytes from 0x80 up depend on an encoding not known here, so a match
// against the requested names could not be relied on. ASCII names read the same either way.
bool plainName(const std::string &name, uint16_t flags) {
    return (flags & kUtf8Flag) != 0 ||
           std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// The records of a directory this handles, or false.
bool readRecords(const std::string &directory, uint64_t entries, std::vector<Record> &records) {
    size_t at = 0;
    while (at + kCentralHeader <= directory.size()) {
        const char *r = directory.data() + at;
        if (le32(r) != kCentralSig)
            return false;
        Record rec;
        rec.at = at;
        rec.size = kCentralHeader + le16(r + 28) + le16(r + 30) + le16(r + 32);
        // A full 32-bit size or offset means the real value is in a Zip64 extra field, and a
        // nonzero disk number means a split archive; both are refused, as is a record running past
        // the directory's end.
        if (at + rec.size > directory.size() || le32(r + 20) == kFull32 || le32(r + 24) == kFull32 ||
            le32(r + 42) == kFull32 || le16(r + 34) != 0)
            return false;
        rec.offset = le32(r + 42);
        rec.name.assign(r + kCentralHeader, le16(r + 28));
        if (!plainName(rec.name, le16(r + 8)))
            return false;
        records.push_back(std::move(rec));
        at += records.back().size;
    }
    // The records must fill the directory exactly and match the count in the end record; trailing
    // bytes or a missing record refuse the archive.
    return at == directory.size() && records.size() == entries;
}

// The temporary file a rewrite goes to, locked as ArchiveSource locks its own.
class Temporary {
public:
    explicit Temporary(const std::string &archive) : path_(temporaryPrefixFor(archive) + "XXXXXX") {
        fd_.reset(mkostemp(path_.data(), O_CLOEXEC));
        if (!fd_.valid()) {
            // No file was made, so the destructor must not unlink the name.
            path_.clear();
            return;
        }
        // This lock is what keeps removeDeadTemporaries from taking the file for a dead writer's.
        flock(fd_.get(), LOCK_EX | LOCK_NB);
        kzrecover::tryLockArchive(fd_.get(), kzrecover::LockKind::Exclusive);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    // Flushed and renamed over the archive with the archive's owner, group and mode; the folder flushed.
    bool replace(const ArchiveFile &file, std::string &why) {
        struct stat made {};
        if (fstat(fd(), &made) != 0)
            return fails(why, "cannot read the new archive's facts");
        // The owner goes before the mode, since a change of owner can clear the set-id bits fchmod
        // restores.
        if ((made.st_uid != file.status.st_uid || made.st_gid != file.status.st_gid) &&
            fchown(fd(), file.status.st_uid, file.status.st_gid) != 0)
            return fails(why, "the archive's owner and group cannot be kept");
        if (fchmod(fd(), file.status.st_mode & 07777) != 0 || fsync(fd()) != 0)
            return fails(why, "cannot write the new archive");
        if (rename(path_.c_str(), file.path.c_str()) != 0)
            return fails(why, "cannot put the new archive in place");
        // The temporary name is gone after the rename, so the destructor has nothing to unlink,
        // even if the folder sync below fails.
        path_.clear();
        if (!kzrecover::syncFolder(kzrecover::folderOf(file.path)))
            return fails(why, "cannot flush the archive's folder");
        return true;
    }

private:
    static bool fails(std::string &why, const char *what) {
        why = std::string(what) + ": " + std::strerror(errno);
        return false;
    }
    std::string path_;
    kzrecover::UniqueFd fd_;
};

// The kept bytes: everything in front of the first entry, then each kept entry up to where the next
// entry begins. Records come back with their new offsets.
bool copyKept(const ArchiveFile &file, const std::vector<Record *> &byOffset, uint64_t directoryAt, int out,
              uint64_t &written, std::vector<std::pair<Record *, uint64_t>> &moved,
              const std::function<void()> &beat) {
    uint64_t runFrom = 0, runTo = byOffset.front()->offset;
    written = 0;
    const auto flush = [&] {
        if (runTo > runFrom && !copyRange(file.fd, runFrom, out, written, runTo - runFrom, beat))
            return false;
        written += runTo - runFrom;
        return true;
    };
    // Neighbouring kept entries grow one run, copied in one go when a deleted entry breaks it.
    // With entries at 0, 100 and 250, the directory at 400 and the second deleted, bytes 0 to 100
    // are copied first, then 250 to 400; the third entry lands at 100 and written ends at 250.
    for (size_t i = 0; i < byOffset.size(); ++i) {
        Record *r = byOffset[i];
        const uint64_t end = i + 1 < byOffset.size() ? byOffset[i + 1]->offset : directoryAt;
        if (r->deleted)
            continue;
        if (r->offset != runTo) {
            if (!flush())
                return false;
            runFrom = r->offset;
            runTo = r->offset;
        }
        moved.emplace_back(r, written + (runTo - runFrom));
        runTo = end;
    }
    return flush();
}

} // namespace

DirectDeletion deleteDirectly(const ArchiveFile &file, const std::unordered_set<std::string> &names,
                              const std::function<void()> &beat) {
    DirectDeletion result;
    DirectoryEnd end;
    const auto size = uint64_t(file.status.st_size);
    if (!readDirectoryEnd(file.fd, 0, size, end) || end.entries == 0)
        return result;
    std::string directory(size_t(end.size), '\0');
    std::vector<Record> records;
    if (!readAt(file.fd, directory.data(), directory.size(), end.offset) ||
        !readRecords(directory, end.entries, records))
        return result;
    // These point into records, which must not grow from here on.
    std::vector<Record *> byOffset;
    for (Record &r : records) {
        r.deleted = names.count(r.name) != 0;
        byOffset.push_back(&r);
    }
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Record *a, const Record *b) { return a->offset < b->offset; });
    // Each entry's end is taken from the next one's offset, so two records sharing an offset
    // cannot be told apart. The last entry must likewise begin before the directory, or its length
    // would wrap around.
    for (size_t i = 1; i < byOffset.size(); ++i)
        if (byOffset[i]->offset <= byOffset[i - 1]->offset)
            return result;
    if (byOffset.back()->offset >= end.offset)
        return result;
    for (const Record &r : records)
        if (r.deleted)
            result.deleted.push_back(r.name);
    if (result.deleted.empty()) {
        result.outcome = Outcome::NothingMatched;
        return result;
    }
    // libzip writes the empty archive that deleting every entry leaves.
    if (result.deleted.size() == records.size())
        return result;

    // From here on an early return means failure, until the rename and folder sync have succeeded.
    result.outcome = Outcome::Failed;
    Temporary temp(file.path);
    if (!temp.valid()) {
        result.why = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return result;
    }
    uint64_t written = 0;
    std::vector<std::pair<Record *, uint64_t>> moved;
    if (!copyKept(file, byOffset, end.offset, temp.fd(), written, moved, beat)) {
        result.why = std::string("cannot copy the entries: ") + std::strerror(errno);
        return result;
    }
    // Back to directory order, so the kept entries are listed in the same sequence as before.
    std::sort(moved.begin(), moved.end(),
              [](const auto &a, const auto &b) { return a.first->at < b.first->at; });
    std::string out;
    out.reserve(directory.size());
    for (const auto &[r, offset] : moved) {
        const size_t from = out.size();
        out.append(directory, r->at, r->size);
        // Only the local header offset changes. Entries never move up, so the new offset fits in
        // 32 bits as the old one did.
        put32(out.data() + from + 42, uint32_t(offset));
    }
    const uint64_t directorySize = out.size();
    out += endRecords(moved.size(), written, directorySize, end.comment);
    if (!writeAt(temp.fd(), out.data(), out.size(), written)) {
        result.why = std::string("cannot write the directory: ") + std::strerror(errno);
        return result;
    }
    if (!temp.replace(file, result.why))
        return result;
    result.outcome = Outcome::Done;
    return result;
}

} // namespace zip32
