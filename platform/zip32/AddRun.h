// A run of adds to one archive, made durable together (ZpBeginRun .. ZpEndRun).
//
// A single add flushes the archive, its journal and the folder several times, which on a busy disk costs
// far more than writing a small file. Within a run the adds in place share one journal, begun by the
// first add after a flush point and holding the archive as it was there; they write without flushing,
// and the archive's lock is kept from one add to the next. A flush point makes the archive durable and
// retires the journal: at the end of the run, at the end of an add once the journal is a few seconds
// old, whenever a reader waits for the lock (which is let go there, and only there), and before a change
// that rewrites the archive. A crash between flush points leaves the journal, from which the next
// opener restores the archive of the last flush point: the files of the last few seconds may be
// missing, nothing older changes.
#ifndef KAZMO_ADDRUN_H
#define KAZMO_ADDRUN_H

#include "ArchiveLock.h"
#include "DirectoryEnd.h"
#include "Journal.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace zip32 {

// The archive as the run's last add in place left it, so that the next add need not read its whole
// directory again. Good for as long as the run has held the lock since.
struct KnownArchive {
    uint64_t size = 0;
    DirectoryEnd end;
    std::unordered_set<std::string> names; // raw names of its entries
};

class AddRun {
public:
    AddRun() = default;
    AddRun(const AddRun &) = delete;
    AddRun &operator=(const AddRun &) = delete;
    // A caller that never ends its run still gets its adds on disk when the library goes.
    ~AddRun();

    // Opens a run for the archive at `path` (already resolved); a begin for the run's own archive nests.
    // False when a run of another archive is open.
    bool begin(const std::string &path);
    // Ends one begin; true when that was the outermost one, so the run is to be finished.
    bool leave();
    bool open() const { return depth_ > 0; }
    // The run is open on this archive.
    bool covers(const std::string &path) const { return open() && path == path_; }
    const std::string &path() const { return path_; }

    // The lock kept from the run's last add may serve the next one: it is on the file the path names and
    // no reader waits for it.
    bool lockServes() const;
    // The lock the run's adds are made under, kept from one to the next.
    kzrecover::ArchiveLock &lock() { return lock_; }
    // The journal the next add in place writes under.
    kzrecover::Journal &journal();
    // What the run's last add left, while the lock has been held since; empty otherwise.
    std::optional<KnownArchive> &known() { return known_; }

    // After an add of the run: the lock is kept for the next add (always while the journal needs its
    // file), and a flush point made when one is due. False with `why` when that flush failed.
    bool afterAdd(std::string &why);
    // A flush point; with `release` the lock goes too. On failure the archive goes back to the last flush
    // point (or the journal stays for the next opener to do so), and `why` says what failed.
    bool flush(bool release, std::string &why);
    // Gives up on the adds since the last flush point after an add could not undo its own change.
    void abandon();
    // Finishes the run: a flush point, the lock let go. False with `why` when adds of the run that came
    // back done were lost since, at this flush or an earlier one.
    bool finish(std::string &why);

private:
    bool pending() const { return journal_ && journal_->active(); }
    void releaseLock();

    std::string path_;
    int depth_ = 0;
    kzrecover::ArchiveLock lock_;
    std::unique_ptr<kzrecover::Journal> journal_;
    std::optional<std::chrono::steady_clock::time_point> since_; // when the journal began
    std::chrono::milliseconds every_{0};
    std::string lost_; // why adds that came back done were undone at a failed flush
    std::optional<KnownArchive> known_;
};

} // namespace zip32

#endif
