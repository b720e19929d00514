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
    // Inside a reading run: which unbroken hold of the run's lock this request is made under, so that what
    // an earlier request of the same hold checked about the archive need not be checked again (no writer
    // of ours can have changed it since). 0 outside a run and for other archives.
    uint64_t hold() const { return hold_; }

private:
    bool joinRun(const char *archivePath);
    void adoptIntoRun(const char *archivePath);
    bool lockKept(const std::string &path);
    void lockAnew(const char *archivePath, const LockWait &wait);
    void keep(const std::string &path, const std::string &resolved, const struct stat &folder);

    ArchiveLock lock_;
    bool usesKept_ = false;
    bool inRun_ = false; // the run holds the lock; this request only uses it
    uint64_t hold_ = 0;
    zipformat::EngineError error_;
};

// A reading run: the requests for one archive between the two calls keep its shared lock from one to the
// next, so the checks made when it is taken (the file the path names, an interrupted add, a journal
// beside it) are made once per hold instead of once per request. The lock is let go, between requests,
// whenever a writer waits for it and at least every two seconds, and taken again with every check.
// Begin for the open run's archive nests; false when a run of another archive is open (nothing changes).
bool beginReadingRun(const char *archivePath);
// Ends one begin; the outermost lets the lock go. False when no run is open.
bool endReadingRun();

} // namespace kzrecover

#endif
