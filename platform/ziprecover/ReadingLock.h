// What a reader of an archive holds for one request: an interrupted add has been finished first, and no
// writer of ours changes the archive until the request ends, so the reader never sees a directory that
// is half written.
#ifndef KAZMO_READINGLOCK_H
#define KAZMO_READINGLOCK_H

#include "ArchiveLock.h"

#include <string>

namespace kzrecover {

class ReadingLock {
public:
    // Null or empty: nothing to lock. A path that names no archive locks nothing either; the reader
    // reports that itself.
    explicit ReadingLock(const char *archivePath, const LockWait &wait = {defaultLockBound(), {}});
    ~ReadingLock();
    ReadingLock(const ReadingLock &) = delete;
    ReadingLock &operator=(const ReadingLock &) = delete;

    bool ok() const { return problem_.empty(); }
    // The lock could not be had in time: another program is changing the archive.
    bool busy() const { return busy_; }
    // One line on what stands in the way (empty when ok).
    const std::string &problem() const { return problem_; }

private:
    bool lockKept(const std::string &path);
    void keep(const std::string &path, const std::string &resolved, const struct stat &folder);

    ArchiveLock lock_;
    bool usesKept_ = false;
    bool busy_ = false;
    std::string problem_;
};

} // namespace kzrecover

#endif
