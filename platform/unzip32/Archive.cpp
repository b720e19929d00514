/*
 * Opens an archive, reads its catalogue once and hands the same object out again while path,
 * encoding and file identity stay equal. Archive::get is the way in: it tries the one cached
 * archive under cacheLock, or builds a new one outside that lock and puts it in the slot. Name
 * lookups and small reads then work on that object, filling its name index and read window as they
 * go, so they need the archive's own lock held.
 */
#include "Archive.h"

#include "FileIo.h"
#include "Reporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace kzunzip {

namespace {

// How much of the file one read of readNear brings in.
constexpr size_t kWindowBytes = 256 << 10;

// The most recently used archive. The program works on one archive at a time, so one is enough.
std::mutex cacheLock;
// Replacing this drops only the cache's reference: a request still using the old archive keeps it,
// and its descriptor, until it lets go.
std::shared_ptr<Archive> cached;

bool sameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Totals sumUp(const Catalog &catalog) {
    Totals t;
    for (const Entry &e : catalog.entries) {
        t.size += e.size;
        t.csize += e.csize;
    }
    t.members = catalog.entries.size();
    // Whole percent saved, rounded down: size 1000 and csize 333 give 66700 / 1000 = 66. The
    // conditions keep an empty archive from dividing by zero and one that grew from wrapping the
    // unsigned subtraction.
    t.factor = t.size && t.csize < t.size ? (t.size - t.csize) * 100 / t.size : 0;
    return t;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat &st) {
    FileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    // A writer can set mtime back after a change, but doing so moves ctime.
    id.ctime = st.st_ctim;
    return id;
}

bool FileIdentity::operator==(const FileIdentity &o) const {
    return dev == o.dev && ino == o.ino && size == o.size && sameTime(mtime, o.mtime) &&
           sameTime(ctime, o.ctime);
}

Archive::~Archive() {
    if (fd_ >= 0)
        close(fd_);
}

std::shared_ptr<Archive> Archive::get(const std::string &path, const std::string &encoding,
                                      zipformat::EngineError &error, uint64_t hold) {
    struct stat st;
    {
        std::lock_guard<std::mutex> guard(cacheLock);
        if (cached && cached->path_ == path && cached->encoding_ == encoding) {
            if (hold != 0 && cached->checkedIn_ == hold)
                return cached;
            if (stat(path.c_str(), &st) == 0 && cached->identity_ == FileIdentity::of(st)) {
                cached->checkedIn_ = hold;
                return cached;
            }
        }
    }
    std::shared_ptr<Archive> fresh(new Archive);
    fresh->path_ = path;
    fresh->encoding_ = encoding;
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer forever; it is refused below.
    fresh->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fresh->fd_ < 0 || fstat(fresh->fd_, &st) != 0) {
        error = archiveError(kNotFound, std::string("cannot open the archive: ") + std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || fcntl(fresh->fd_, F_SETFL, fcntl(fresh->fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = archiveError(kNotFound, "the archive is not a regular file");
        return nullptr;
    }
    // Taken from the open descriptor, not the path, so it describes the very file whose catalogue
    // is read next.
    fresh->identity_ = FileIdentity::of(st);
    fresh->checkedIn_ = hold;
    if (!readCatalog(fresh->fd_, uint64_t(st.st_size), fresh->catalog_, error, encoding))
        return nullptr;
    fresh->totals_ = sumUp(fresh->catalog_);
    posix_fadvise(fresh->fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::lock_guard<std::mutex> guard(cacheLock);
    cached = fresh;
    return fresh;
}

bool Archive::find(const std::string &name, bool noCase, size_t &index) {
    const std::vector<Entry> &entries = catalog_.entries;
    if (noCase) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name.size() == name.size() &&
                strncasecmp(entries[i].name.data(), name.c_str(), name.size()) == 0) {
                index = i;
                return true;
            }
        }
        return false;
    }
    // Built on the first case-sensitive lookup. The keys are views of characters the catalogue
    // holds, so its entries must not change afterwards.
    if (byName_.empty()) {
        byName_.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            byName_.emplace(entries[i].name, i); // the first of duplicate names wins
    }
    auto it = byName_.find(name);
    if (it == byName_.end())
        return false;
    index = it->second;
    return true;
}

bool Archive::firstVisit(const struct stat &folder) {
    // insert, not emplace: a folder seen before (nearly every call) then costs no node made and freed.
    return visitedFolders_.insert({folder.st_dev, folder.st_ino}).second;
}

bool Archive::readNear(void *out, size_t n, uint64_t at) {
    const uint64_t size = uint64_t(identity_.size);
    // Requests above 64 KiB bypass the window, as do those reaching past the end. Testing at >
    // size first keeps size - at from wrapping.
    if (n > kWindowBytes / 4 || at > size || size - at < n)
        return zipformat::readAt(fd_, out, n, at);
    if (window_.empty() || at < windowAt_ || at + n > windowAt_ + window_.size()) {
        // Near the end the window shrinks to what is left, which the check above proved to be at
        // least n.
        window_.resize(size_t(std::min<uint64_t>(kWindowBytes, size - at)));
        windowAt_ = at;
        if (!zipformat::readAt(fd_, window_.data(), window_.size(), at)) {
            // A failed read may have overwritten part of the window, so it is emptied and the next
            // call refills it.
            window_.clear();
            return zipformat::readAt(fd_, out, n, at);
        }
    }
    std::memcpy(out, window_.data() + (at - windowAt_), n);
    return true;
}

} // namespace kzunzip
