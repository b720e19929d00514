// What a reader of an archive holds for one request: an interrupted add has been finished first, and no
// writer of ours changes the archive until the request ends, so the reader never sees a directory that
// is half written.
#ifndef KAZMO_READINGLOCK_H
#define KAZMO_READINGLOCK_H

#include "ArchiveLock.h"
#include "EngineError.h"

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

    bool ok() const { return !error_.failed(); }
    // What stands in the way, for the whole archive, in the reader's numbering: 9 when the lock could not
    // be had in time (another program is changing the archive), 3 when an interrupted add could not be
    // undone. The message starts with the archive's path.
    const zipformat::EngineError &error() const { return error_; }

private:
    bool lockKept(const std::string &path);
    void keep(const std::string &path, const std::string &resolved, const struct stat &folder);

    ArchiveLock lock_;
    bool usesKept_ = false;
    zipformat::EngineError error_;
};

} // namespace kzrecover

#endif
