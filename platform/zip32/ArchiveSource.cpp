#include "ArchiveSource.h"

#include "FunctionSource.h"

#include "ArchiveLock.h"
#include "FileIo.h"
#include "Journal.h"
#include "LittleEndian.h"
#include "Records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace zip32 {
namespace {

using kzrecover::folderOf;
using kzrecover::syncFolder;
using namespace zipformat;

// libzip writes headers in pieces of a few bytes; collecting them saves a system call per piece.
constexpr size_t kWriteBuffer = 256 * 1024;
// libzip reads a large directory record by record and each entry it copies in pieces of a few bytes;
// one read of this size serves a great many of them.
constexpr size_t kReadAhead = 256 * 1024;

bool isDirectoryRecord(uint32_t signature) {
    return signature == kCentralSig || signature == kEndSig || signature == kEnd64Sig;
}

// libzip takes the last entry's data descriptor for the 16-byte form unless the entry needs Zip64 sizes,
// but writers may use the 24-byte Zip64 form for any entry. When the 8 bytes past libzip's end lead to
// the directory, they belong to that descriptor and are kept.
uint64_t endOfEntries(int fd, uint64_t libzipEnd, uint64_t size) {
    uint8_t bytes[12];
    if (libzipEnd + sizeof bytes > size || !readAt(fd, bytes, sizeof bytes, libzipEnd))
        return libzipEnd;
    const uint32_t here = le32(bytes);
    if (isDirectoryRecord(here) || here == kLocalSig || !isDirectoryRecord(le32(bytes + 8)))
        return libzipEnd;
    return libzipEnd + 8;
}

class Source {
public:
    Source(ArchiveFile file, std::shared_ptr<const WritePlan> plan, std::shared_ptr<SourceReport> report,
           std::function<void()> beat)
        : file_(std::move(file)), plan_(std::move(plan)), report_(std::move(report)), beat_(std::move(beat)) {
        zip_error_init(&error_);
    }
    ~Source() {
        discardTemp();
        zip_error_fini(&error_);
    }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd);

private:
    zip_int64_t fail(SourceFailure side, int zipError) {
        zip_error_set(&error_, zipError, errno);
        report_->failure = side;
        return -1;
    }
    zip_int64_t readFail(int zipError = ZIP_ER_READ) { return fail(SourceFailure::Read, zipError); }
    zip_int64_t writeFail(int zipError = ZIP_ER_WRITE) { return fail(SourceFailure::Write, zipError); }

    uint64_t size() const { return uint64_t(file_.status.st_size); }
    kzrecover::Journal &journal() { return plan_->runJournal != nullptr ? *plan_->runJournal : ownJournal_; }
    bool joinRun(std::string &why);
    const std::vector<char> &oldTail() { return joinedRun_ ? runTail_ : journal().savedBytes(); }
    bool undoInRun();
    int target() const { return inPlace_ ? file_.fd : temp_.get(); }
    // Where libzip's position `pos` is in the target file.
    uint64_t at(uint64_t pos) const { return base_ + pos; }

    zip_int64_t stat(void *data, zip_uint64_t len);
    zip_int64_t read(void *data, zip_uint64_t len);
    zip_int64_t readDirect(void *data, zip_uint64_t len);
    zip_int64_t beginCloning(zip_uint64_t keep);
    zip_int64_t beginAppend();
    zip_int64_t beginTemp(uint64_t keep);
    zip_int64_t write(const void *data, zip_uint64_t len);
    zip_int64_t seekWrite(void *data, zip_uint64_t len);
    zip_int64_t commit();
    zip_int64_t commitAppend();
    bool joinDirectories(std::string &why);
    zip_int64_t commitTemp();
    zip_int64_t rollback();
    zip_int64_t remove();
    zip_int64_t writeEmptyArchive();
    bool keepOwner();
    bool writeTarget(const void *data, size_t len, uint64_t offset);
    bool flush();
    void discardTemp();

    ArchiveFile file_;
    std::shared_ptr<const WritePlan> plan_;
    std::shared_ptr<SourceReport> report_;
    std::function<void()> beat_;
    zip_error_t error_;
    zip_uint64_t readPos_ = 0;
    std::vector<char> readAhead_; // the archive's bytes from readAheadAt_ on
    zip_uint64_t readAheadAt_ = 0;

    bool inPlace_ = false;
    uint64_t base_ = 0;
    kzrecover::Journal ownJournal_;
    // In a run whose journal was begun by an earlier add: what this add overwrites, for its own undo.
    bool joinedRun_ = false;
    std::vector<char> runTail_;
    kzrecover::UniqueFd temp_;
    std::string tempPath_;
    std::vector<char> pending_; // bytes to go at pendingAt_
    zip_uint64_t pendingAt_ = 0;
    zip_uint64_t writePos_ = 0;
    zip_uint64_t writeEnd_ = 0;
};

zip_int64_t Source::stat(void *data, zip_uint64_t len) {
    auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
    if (st == nullptr)
        return -1;
    if (file_.fd < 0 || plan_->append) {
        // libzip takes a read error with ENOENT as "create a new archive"; nothing failed.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
    }
    zip_stat_init(st);
    st->size = size();
    st->mtime = file_.status.st_mtime;
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(*st);
}

zip_int64_t Source::read(void *data, zip_uint64_t len) {
    // Written in place, the archive's bytes change under a copy; large reads gain nothing from one.
    if (inPlace_ || len >= kReadAhead / 2)
        return readDirect(data, len);
    const bool held = readPos_ >= readAheadAt_ && readPos_ < readAheadAt_ + readAhead_.size();
    if (!held) {
        readAhead_.resize(kReadAhead);
        const zip_uint64_t wanted = readPos_;
        const zip_int64_t n = readDirect(readAhead_.data(), readAhead_.size());
        if (n < 0) {
            readAhead_.clear();
            return n;
        }
        readAhead_.resize(size_t(n));
        readAheadAt_ = wanted;
        readPos_ = wanted;
        if (n == 0)
            return 0;
    }
    const size_t from = size_t(readPos_ - readAheadAt_);
    const size_t n = std::min<size_t>(size_t(len), readAhead_.size() - from);
    std::memcpy(data, readAhead_.data() + from, n);
    readPos_ += n;
    return zip_int64_t(n);
}

zip_int64_t Source::readDirect(void *data, zip_uint64_t len) {
    for (;;) {
        const ssize_t n = pread(file_.fd, data, len, off_t(readPos_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return readFail();
        readPos_ += zip_uint64_t(n);
        beat_();
        return n;
    }
}

zip_int64_t Source::beginCloning(zip_uint64_t keep) {
    // Refusing makes libzip write every entry anew from the start.
    if (plan_->compact) {
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
    return beginTemp(endOfEntries(file_.fd, keep, size()));
}

zip_int64_t Source::beginAppend() {
    std::string why;
    readAhead_.clear();
    base_ = plan_->append->offset;
    if (journal().active() ? !joinRun(why) : !journal().begin(file_.path, file_.fd, base_, size(), why)) {
        report_->detail = why;
        return writeFail();
    }
    inPlace_ = true;
    pending_.clear();
    pending_.reserve(kWriteBuffer);
    pendingAt_ = writePos_ = writeEnd_ = 0;
    return 0;
}

zip_int64_t Source::beginTemp(uint64_t keep) {
    tempPath_ = temporaryPrefixFor(file_.path) + "XXXXXX";
    const int fd = mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd < 0) {
        tempPath_.clear();
        return writeFail(ZIP_ER_TMPOPEN);
    }
    temp_.reset(fd);
    // Locked for as long as it is written, so that a clean-up of dead writers' files leaves it alone, and
    // after the rename for as long as the add runs, with the archive's own lock.
    flock(fd, LOCK_EX | LOCK_NB);
    kzrecover::tryLockArchive(fd, kzrecover::LockKind::Exclusive);
    if (keep > 0 && !copyRange(file_.fd, 0, fd, 0, keep, beat_)) {
        const int saved = errno;
        discardTemp();
        errno = saved;
        return writeFail();
    }
    pending_.clear();
    pending_.reserve(kWriteBuffer);
    pendingAt_ = writePos_ = writeEnd_ = keep;
    return 0;
}

// The run's journal restores the archive of its last flush after a crash; a failure of this add alone
// must keep the run's earlier adds, so it puts back what it overwrites itself.
bool Source::joinRun(std::string &why) {
    runTail_.resize(size_t(size() - base_));
    if (!readAt(file_.fd, runTail_.data(), runTail_.size(), base_)) {
        why = std::string("could not read the archive: ") + std::strerror(errno);
        return false;
    }
    joinedRun_ = true;
    return true;
}

// As the journal's own restore: shrinking first needs no new space. No flush: until the run's next one,
// a crash goes back to the last flush through the journal anyway.
bool Source::undoInRun() {
    return ftruncate(file_.fd, off_t(size())) == 0 &&
           writeAt(file_.fd, runTail_.data(), runTail_.size(), base_);
}

// Every write to the target goes here: in place, the journal must be on disk before the archive's first
// byte changes.
bool Source::writeTarget(const void *data, size_t len, uint64_t offset) {
    if (inPlace_ && !journal().written()) {
        std::string why;
        if (!journal().recordFirstWrite(offset, data, len, why)) {
            report_->detail = why;
            return false;
        }
    }
    return writeAt(target(), data, len, offset);
}

bool Source::flush() {
    if (pending_.empty())
        return true;
    if (!writeTarget(pending_.data(), pending_.size(), at(pendingAt_)))
        return false;
    pending_.clear();
    beat_();
    return true;
}

zip_int64_t Source::write(const void *data, zip_uint64_t len) {
    if (writePos_ != pendingAt_ + pending_.size() || pending_.size() + len > kWriteBuffer) {
        if (!flush())
            return writeFail();
        pendingAt_ = writePos_;
    }
    if (len >= kWriteBuffer) {
        if (!writeTarget(data, len, at(writePos_)))
            return writeFail();
        pendingAt_ = writePos_ + len;
        beat_();
    } else {
        const auto *bytes = static_cast<const char *>(data);
        pending_.insert(pending_.end(), bytes, bytes + len);
    }
    writePos_ += len;
    writeEnd_ = std::max(writeEnd_, writePos_);
    return zip_int64_t(len);
}

zip_int64_t Source::seekWrite(void *data, zip_uint64_t len) {
    const zip_int64_t to = zip_source_seek_compute_offset(writePos_, writeEnd_, data, len, &error_);
    if (to < 0)
        return -1;
    writePos_ = zip_uint64_t(to);
    return 0;
}

zip_int64_t Source::commit() {
    if (!flush())
        return writeFail();
    return inPlace_ ? commitAppend() : commitTemp();
}

// libzip wrote an archive of the new entries only; the old directory's records go in front of its
// records, and the end records count them all.
bool Source::joinDirectories(std::string &why) {
    DirectoryEnd added;
    if (!readDirectoryEnd(file_.fd, base_, writeEnd_, added)) {
        why = "the new entries' directory is not where it should be";
        return false;
    }
    std::string records(size_t(added.size), '\0');
    if (!readAt(file_.fd, records.data(), records.size(), at(added.offset)) || !moveRecords(records, base_)) {
        why = "the new entries' directory cannot be read back";
        return false;
    }
    report_->addedRecords = records;
    const DirectoryEnd &old = *plan_->append;
    const std::vector<char> &saved = oldTail();
    std::string directory(saved.data(), size_t(old.size));
    directory += records;
    const uint64_t directoryAt = at(added.offset);
    const std::string end =
        endRecords(old.entries + added.entries, directoryAt, directory.size(), old.comment);
    directory += end;
    // Whatever lay beyond the new end (the rest of the old directory, its end records) goes.
    if (!writeTarget(directory.data(), directory.size(), directoryAt) ||
        ftruncate(file_.fd, off_t(directoryAt + directory.size())) != 0) {
        why = std::string("could not write the directory: ") + std::strerror(errno);
        return false;
    }
    return true;
}

zip_int64_t Source::commitAppend() {
    std::string why;
    if (!joinDirectories(why)) {
        report_->detail = why;
        return writeFail();
    }
    // A run flushes once for many adds (AddRun.cpp).
    if (plan_->runJournal != nullptr) {
        report_->wroteInPlace = true;
        return 0;
    }
    if (fdatasync(file_.fd) != 0)
        return writeFail();
    if (!journal().retire(why)) {
        report_->detail = why;
        return writeFail();
    }
    report_->wroteInPlace = true;
    return 0;
}

// Before the mode is set: a change of owner clears the set-id bits.
bool Source::keepOwner() {
    if (!plan_->deletes || file_.fd < 0)
        return true;
    struct stat made {};
    if (fstat(temp_.get(), &made) != 0)
        return false;
    if (made.st_uid == file_.status.st_uid && made.st_gid == file_.status.st_gid)
        return true;
    if (fchown(temp_.get(), file_.status.st_uid, file_.status.st_gid) == 0)
        return true;
    report_->detail = std::string("the archive's owner and group cannot be kept: ") + std::strerror(errno);
    return false;
}

zip_int64_t Source::commitTemp() {
    // The new archive keeps the old one's permissions; a new one gets what the umask allows.
    const mode_t mode = file_.fd >= 0 ? (file_.status.st_mode & 07777) : (0666 & ~processUmask());
    if (!keepOwner())
        return writeFail();
    if (fchmod(temp_.get(), mode) != 0 || fsync(temp_.get()) != 0)
        return writeFail();
    if (rename(tempPath_.c_str(), file_.path.c_str()) != 0)
        return writeFail();
    tempPath_.clear();
    report_->renamedArchive = std::move(temp_);
    // Until the folder is synced the rename itself may be lost.
    if (!syncFolder(folderOf(file_.path)))
        return writeFail();
    return 0;
}

zip_int64_t Source::rollback() {
    pending_.clear();
    if (inPlace_ && joinedRun_) {
        if (!undoInRun())
            report_->restoreProblem = std::string("could not undo the add: ") + std::strerror(errno);
    } else if (inPlace_ && journal().active()) {
        std::string why;
        if (!journal().restore(why))
            report_->restoreProblem = why;
    }
    inPlace_ = false;
    discardTemp();
    return 0;
}

// An archive whose last entry was deleted stays an archive: the end record alone, with the old comment,
// written as any rewrite is.
zip_int64_t Source::writeEmptyArchive() {
    DirectoryEnd old;
    if (!readDirectoryEnd(file_.fd, 0, size(), old))
        old = DirectoryEnd{};
    const std::string end = endRecords(0, 0, 0, old.comment);
    if (beginTemp(0) != 0)
        return -1;
    if (!writeTarget(end.data(), end.size(), 0)) {
        discardTemp();
        return writeFail();
    }
    const zip_int64_t result = commitTemp();
    if (result != 0)
        discardTemp();
    return result;
}

zip_int64_t Source::remove() {
    if (plan_->deletes)
        return writeEmptyArchive();
    if (unlink(file_.path.c_str()) != 0 || !syncFolder(folderOf(file_.path)))
        return writeFail(ZIP_ER_REMOVE);
    return 0;
}

void Source::discardTemp() {
    temp_.reset();
    if (!tempPath_.empty())
        unlink(tempPath_.c_str());
    tempPath_.clear();
}

zip_int64_t Source::handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        readPos_ = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return read(data, len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
        return stat(data, len);
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(readPos_, size(), data, len, &error_);
        if (to < 0)
            return -1;
        readPos_ = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(readPos_);
    case ZIP_SOURCE_BEGIN_WRITE:
        return plan_->append ? beginAppend() : beginTemp(0);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
        return beginCloning(len);
    case ZIP_SOURCE_WRITE:
        return write(data, len);
    case ZIP_SOURCE_SEEK_WRITE:
        return seekWrite(data, len);
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(writePos_);
    case ZIP_SOURCE_COMMIT_WRITE:
        return commit();
    case ZIP_SOURCE_ROLLBACK_WRITE:
        return rollback();
    case ZIP_SOURCE_REMOVE:
        return remove();
    case ZIP_SOURCE_ACCEPT_EMPTY:
        // An empty file, such as one just made by a file chooser, is taken as a new archive.
        return 1;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               zip_source_make_command_bitmap(ZIP_SOURCE_BEGIN_WRITE_CLONING, ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        return commonCommand(this, error_, data, len, cmd);
    }
}

} // namespace

std::string temporaryPrefixFor(const std::string &path) {
    // Derived from the name rather than made of it, so that it fits the file system's limit however long
    // the archive's name is.
    uint64_t hash = 0xcbf29ce484222325ull; // 64-bit FNV-1a
    for (const char c : kzrecover::baseOf(path))
        hash = (hash ^ uint8_t(c)) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return folderOf(path) + "/.kzt-" + text + "-";
}

std::string legacyTemporaryPrefixFor(const std::string &path) {
    return folderOf(path) + "/." + kzrecover::baseOf(path) + ".kz-";
}

zip_source_t *openArchiveSource(const ArchiveFile &file, std::shared_ptr<const WritePlan> plan,
                                std::shared_ptr<SourceReport> report, std::function<void()> beat,
                                zip_error_t *error) {
    auto *state = new Source(file, std::move(plan), std::move(report), std::move(beat));
    return createFunctionSource(state, error);
}

} // namespace zip32
