#include "AddRun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zip32 {
namespace {

using Clock = std::chrono::steady_clock;

// How old a run's journal gets before the end of an add makes a flush point: what a crash may cost.
constexpr auto kFlushEvery = std::chrono::milliseconds(2000);

// KZ_RUN_FLUSH_MS when set, so that the crash tests see flush points within a short run.
std::chrono::milliseconds flushEvery() {
    if (const char *text = std::getenv("KZ_RUN_FLUSH_MS")) {
        char *end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && ms >= 0)
            return std::chrono::milliseconds(ms);
    }
    return kFlushEvery;
}

bool namesFile(const std::string &path, const struct stat &file) {
    struct stat now {};
    return stat(path.c_str(), &now) == 0 && now.st_dev == file.st_dev && now.st_ino == file.st_ino;
}

} // namespace

AddRun::~AddRun() {
    std::string why;
    if (open())
        finish(why);
}

bool AddRun::begin(const std::string &path) {
    if (open() && path != path_)
        return false;
    if (!open()) {
        path_ = path;
        every_ = flushEvery();
        lost_.clear();
    }
    ++depth_;
    return true;
}

bool AddRun::leave() {
    return open() && --depth_ == 0;
}

bool AddRun::lockServes() const {
    return lock_.state() == kzrecover::ArchiveLock::State::Held && namesFile(path_, lock_.status()) &&
           !kzrecover::readerWaiting(lock_.fd());
}

kzrecover::Journal &AddRun::journal() {
    if (!pending())
        journal_ = std::make_unique<kzrecover::Journal>();
    return *journal_;
}

bool AddRun::afterAdd(std::string &why) {
    // The journal restores through the descriptor it was begun with, so that stays open while it is live.
    const bool held = lock_.state() == kzrecover::ArchiveLock::State::Held;
    if (!pending() && !(held && namesFile(path_, lock_.status())))
        releaseLock();
    if (!pending())
        return true;
    if (!since_)
        since_ = Clock::now();
    if (kzrecover::readerWaiting(lock_.fd()))
        return flush(true, why);
    if (Clock::now() - *since_ >= every_)
        return flush(false, why);
    return true;
}

bool AddRun::flush(bool release, std::string &why) {
    bool ok = true;
    if (pending()) {
        if (fdatasync(lock_.fd()) != 0) {
            why = std::string("could not flush the archive: ") + std::strerror(errno);
            ok = false;
        } else {
            ok = journal_->retire(why);
        }
        std::string undo;
        if (!ok) {
            // Back to the last flush point; should that fail too, the journal stays for the next opener.
            journal_->restore(undo);
            lost_ = why;
        }
    }
    since_.reset();
    if (release || !ok)
        releaseLock();
    return ok;
}

// Once let go, the archive may change under another writer.
void AddRun::releaseLock() {
    lock_.release();
    known_.reset();
}

void AddRun::abandon() {
    std::string why;
    if (pending())
        journal_->restore(why); // failing, the journal stays for the next opener
    lost_ = "an add could not undo its own change, so the adds since the last flush were undone too";
    since_.reset();
    known_.reset();
}

bool AddRun::finish(std::string &why) {
    const bool flushed = flush(true, why);
    depth_ = 0;
    path_.clear();
    journal_.reset();
    if (flushed && !lost_.empty())
        why = lost_;
    return flushed && lost_.empty();
}

} // namespace zip32
