#include "ReadingLock.h"

#include "Journal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kzrecover {
namespace {

using namespace zipformat::unzipcodes;
using zipformat::archiveError;

// Each round either finds no journal or finishes one; a writer that dies mid-add while we wait leaves a
// new one, so a few rounds may be needed, never many.
constexpr int kRounds = 8;

// The archive the last request read, kept open between requests: most requests read the archive the one
// before read, and opening it again costs more than locking it.
struct KeptArchive {
    std::mutex mutex;
    std::string path;     // as the caller named it
    std::string resolved; // where it is
    UniqueFd file;
    struct stat status {};
    struct stat folder {}; // as seen when the archive was kept
    bool inUse = false;
};

KeptArchive &kept() {
    static KeptArchive archive;
    return archive;
}

using Clock = std::chrono::steady_clock;

// A run takes its lock again, with every check, at least this often: a change made behind the lock's back
// (by a program that does not lock) is seen then, and a writer that does not say it waits gets its turn.
constexpr auto kRunHoldAtMost = std::chrono::seconds(2);
// How often a run between requests looks for a waiting writer: a dialog asking its user a question must
// not keep a writer out for as long as the question stays open.
constexpr auto kRunWatchEvery = std::chrono::milliseconds(20);

// The open reading run. While it holds the lock, the kept archive is in use by it (and its lock on).
struct ReadingRun {
    // Made after the kept archive, so that it goes (and its watcher stops) before that.
    ReadingRun() { kept(); }
    ~ReadingRun();
    std::mutex mutex;
    std::condition_variable wake;
    std::string path; // as the caller named it
    int depth = 0;
    bool holding = false;
    std::string heldPath;    // the archive the hold is on; the run's own unless the run changed meanwhile
    int requests = 0;        // requests under way under the hold
    bool writerSeen = false; // by the watcher during a request: the lock goes when the request ends
    uint64_t hold = 0;       // numbers the holds, never reused
    Clock::time_point heldSince;
    uint64_t watch = 0; // a watcher runs while its number is the current one
    std::thread watcher;
};

ReadingRun &readingRun() {
    static ReadingRun run;
    return run;
}

// Lets the run's lock go (the run's mutex held); a writer waiting for it gets it before anyone else asks.
void letGo(ReadingRun &run) {
    if (!run.holding)
        return;
    KeptArchive &k = kept();
    const bool writerWaits = writerWaiting(k.file.get());
    unlockArchive(k.file.get());
    if (writerWaits)
        letWaitingWriterGoFirst(k.file.get());
    run.holding = false;
    run.writerSeen = false;
    std::lock_guard<std::mutex> guard(k.mutex);
    k.inUse = false;
}

bool heldTooLong(const ReadingRun &run) {
    return Clock::now() - run.heldSince >= kRunHoldAtMost;
}

// Asking whether a writer waits costs a call of its own, as much as a tenth of extracting a small file:
// the watcher asks, a request only looks at the clock.
bool dueToLetGo(const ReadingRun &run) {
    return heldTooLong(run) || writerWaiting(kept().file.get());
}

void watchRun(ReadingRun &run, uint64_t mine) {
    std::unique_lock<std::mutex> guard(run.mutex);
    while (run.watch == mine) {
        run.wake.wait_for(guard, kRunWatchEvery);
        if (run.watch != mine || !run.holding)
            continue;
        if (run.requests == 0 && dueToLetGo(run))
            letGo(run);
        else if (run.requests > 0 && !run.writerSeen)
            run.writerSeen = writerWaiting(kept().file.get());
    }
}

// Stops the watcher (the run's mutex not held).
void stopWatcher(ReadingRun &run) {
    std::thread watcher;
    {
        std::lock_guard<std::mutex> guard(run.mutex);
        ++run.watch;
        watcher = std::move(run.watcher);
    }
    run.wake.notify_all();
    if (watcher.joinable())
        watcher.join();
}

ReadingRun::~ReadingRun() {
    stopWatcher(*this);
    std::lock_guard<std::mutex> guard(mutex);
    if (requests == 0)
        letGo(*this);
}

// A new file in the folder changes its modification time: a journal made under a random name among them.
bool sameFolderState(const std::string &resolved, const struct stat &seen) {
    struct stat now {};
    return stat(folderOf(resolved).c_str(), &now) == 0 && now.st_ino == seen.st_ino &&
           now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

} // namespace

// The quick way: the kept archive, if it is still the file the path names, free of writers and of an
// unfinished add. Anything else goes the long way.
bool ReadingLock::lockKept(const std::string &path) {
    KeptArchive &k = kept();
    {
        std::lock_guard<std::mutex> guard(k.mutex);
        if (k.inUse || !k.file.valid() || k.path != path)
            return false;
        k.inUse = true;
    }
    struct stat now {};
    // Checked after locking: a file replaced before that is a file this lock does not cover.
    if (tryLockArchive(k.file.get(), LockKind::Shared)) {
        if (stat(path.c_str(), &now) == 0 && now.st_dev == k.status.st_dev && now.st_ino == k.status.st_ino &&
            !journalMayExist(k.resolved, now) && sameFolderState(k.resolved, k.folder)) {
            usesKept_ = true;
            return true;
        }
        unlockArchive(k.file.get());
    }
    std::lock_guard<std::mutex> guard(k.mutex);
    k.inUse = false;
    return false;
}

// Keeps the archive just locked the long way for the next requests, unless another thread uses the kept
// one right now.
void ReadingLock::keep(const std::string &path, const std::string &resolved, const struct stat &folder) {
    KeptArchive &k = kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    if (k.inUse)
        return;
    k.status = lock_.status();
    k.folder = folder;
    k.file = lock_.takeFile();
    k.path = path;
    k.resolved = resolved;
    k.inUse = true;
    usesKept_ = true;
}

ReadingLock::~ReadingLock() {
    if (inRun_) {
        ReadingRun &run = readingRun();
        std::lock_guard<std::mutex> guard(run.mutex);
        // A run ended (or begun anew for another archive) while this request was under way, or a writer
        // that came meanwhile, has the lock go now.
        if (--run.requests == 0 && (run.depth == 0 || run.path != run.heldPath || run.writerSeen))
            letGo(run);
        return;
    }
    if (!usesKept_)
        return;
    KeptArchive &k = kept();
    unlockArchive(k.file.get());
    std::lock_guard<std::mutex> guard(k.mutex);
    k.inUse = false;
}

ReadingLock::ReadingLock(const char *archivePath, const LockWait &wait) {
    if (archivePath == nullptr || *archivePath == '\0' || joinRun(archivePath))
        return;
    if (!lockKept(archivePath))
        lockAnew(archivePath, wait);
    adoptIntoRun(archivePath);
}

// A request of the run, while the run holds the lock and is not due to let it go, takes the hold as it is.
bool ReadingLock::joinRun(const char *archivePath) {
    ReadingRun &run = readingRun();
    std::lock_guard<std::mutex> guard(run.mutex);
    if (run.depth == 0 || run.path != archivePath || !run.holding || run.heldPath != archivePath)
        return false;
    if (run.requests == 0 && heldTooLong(run)) {
        letGo(run);
        return false;
    }
    ++run.requests;
    inRun_ = true;
    hold_ = run.hold;
    return true;
}

// A request of the run that took the lock the usual way leaves it held for the run's next requests.
void ReadingLock::adoptIntoRun(const char *archivePath) {
    if (!usesKept_)
        return;
    ReadingRun &run = readingRun();
    std::lock_guard<std::mutex> guard(run.mutex);
    if (run.depth == 0 || run.path != archivePath || run.holding)
        return;
    run.holding = true;
    run.heldPath = archivePath;
    run.heldSince = Clock::now();
    ++run.requests;
    hold_ = ++run.hold;
    usesKept_ = false;
    inRun_ = true;
}

void ReadingLock::lockAnew(const char *archivePath, const LockWait &wait) {
    const std::string path = resolvedPath(archivePath);
    const auto giveUp = [&] {
        error_ = archiveError(kNotFound,
                              path + ": the archive is being changed by another program; try again later");
    };
    for (int round = 0; round < kRounds; ++round) {
        lock_ = ArchiveLock::acquire(path, LockKind::Shared, false, wait);
        if (lock_.state() == ArchiveLock::State::Busy) {
            giveUp();
            return;
        }
        if (lock_.state() != ArchiveLock::State::Held)
            return; // nothing to protect: the reader finds out for itself what is there
        // Seen before the journals are looked for, so that one made after the look changes it.
        struct stat folder {};
        const bool folderKnown = stat(folderOf(path).c_str(), &folder) == 0;
        if (!journalNeedsRestore(path, lock_.fd())) {
            if (folderKnown)
                keep(archivePath, path, folder);
            return;
        }
        // An add did not finish: come back with the exclusive lock (our shared one would stand in its
        // way) and finish it. Only now is the archive opened for writing.
        lock_.release();
        lock_ = ArchiveLock::acquire(path, LockKind::Exclusive, true, wait);
        if (lock_.state() == ArchiveLock::State::Busy) {
            giveUp();
            return;
        }
        if (lock_.state() != ArchiveLock::State::Held)
            return;
        if (!lock_.writable()) {
            error_ = archiveError(kDamaged,
                                  path + ": an interrupted change could not be undone: this user may not "
                                         "write the archive");
            return;
        }
        zipformat::EngineError undo;
        if (recoverJournal(path, lock_.fd(), kDamaged, undo) == Recovery::Failed) {
            error_ = archiveError(undo.code,
                                  path + ": an interrupted change could not be undone: " + undo.message);
            return;
        }
        if (!lock_.share(wait)) {
            giveUp();
            return;
        }
        if (!journalNeedsRestore(path, lock_.fd()))
            return;
    }
    giveUp();
}

bool beginReadingRun(const char *archivePath) {
    ReadingRun &run = readingRun();
    std::lock_guard<std::mutex> guard(run.mutex);
    if (run.depth > 0) {
        if (run.path != archivePath)
            return false;
        ++run.depth;
        return true;
    }
    // The watcher first: without one no run begins, and requests go on one by one.
    run.watcher = std::thread(watchRun, std::ref(run), ++run.watch);
    run.path = archivePath;
    run.depth = 1;
    return true;
}

bool endReadingRun() {
    ReadingRun &run = readingRun();
    {
        std::lock_guard<std::mutex> guard(run.mutex);
        if (run.depth == 0)
            return false;
        if (--run.depth > 0)
            return true;
        if (run.requests == 0)
            letGo(run);
    }
    stopWatcher(run);
    return true;
}

} // namespace kzrecover
