#include "PendingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kzunzip {

namespace {

constexpr char kPrefix[] = ".kzunzip-";
constexpr char kSuffix[] = ".tmp";
constexpr int kNameAttempts = 100;

// Tests take the way of file systems without unnamed files by setting this.
bool namedTemporariesOnly() {
    const char *value = std::getenv("KZ_UNZIP_NAMED_TEMPORARIES");
    return value && value[0] == '1';
}

// An unnamed file is linked through its /proc path; without /proc it could never be named.
bool canLinkUnnamedFiles() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Linking the descriptor itself spares the look through /proc, but the kernel allows it only to a
// process that may search every folder; once refused, it is not asked again.
std::atomic<bool> directLinkRefused{false};

int linkUnnamed(int fd, int dirFd, const char *name) {
    const auto throughProc = [&] {
        return linkat(AT_FDCWD, procPath(fd).c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
    };
    if (directLinkRefused.load(std::memory_order_relaxed))
        return throughProc();
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    // Any other failure is asked again the usual way, which gives the answer that counts.
    const int refusal = errno;
    const int result = throughProc();
    if (result == 0 && (refusal == ENOENT || refusal == EPERM))
        directLinkRefused.store(true, std::memory_order_relaxed);
    return result;
}

bool sameFile(int dirFd, const std::string &name, int fd) {
    struct stat byName, byFd;
    return fstatat(dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &byFd) == 0 &&
           byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

bool isTemporaryName(const char *name) {
    const size_t n = std::strlen(name);
    return n > sizeof kPrefix + sizeof kSuffix - 2 && std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0 &&
           std::strcmp(name + n - (sizeof kSuffix - 1), kSuffix) == 0;
}

// The process named in a temporary name, 0 when it names none (names of older runs).
pid_t writerOf(const char *name) {
    char *end = nullptr;
    const long pid = std::strtol(name + sizeof kPrefix - 1, &end, 10);
    return end && *end == '-' && pid > 0 ? pid_t(pid) : 0;
}

void removeIfAbandoned(int dirFd, const char *name) {
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        // A link cannot be locked; it lives between two calls of its writer, so its writer must be gone.
        const pid_t writer = writerOf(name);
        if (writer > 0 && kill(writer, 0) != 0 && errno == ESRCH)
            unlinkat(dirFd, name, 0);
        return;
    }
    if (!S_ISREG(st.st_mode))
        return;
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // The lock dies with its writer: a file we can lock has nobody writing it any more.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(dirFd, name, fd))
        unlinkat(dirFd, name, 0);
    close(fd);
}

} // namespace

std::string temporaryName() {
    thread_local unsigned long serial = std::random_device{}();
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%012lx%s", kPrefix, long(getpid()), ++serial & 0xFFFFFFFFFFFFul,
                  kSuffix);
    return name;
}

void removeLeftovers(int dirFd) {
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (const dirent *entry = readdir(dir)) {
        if (isTemporaryName(entry->d_name))
            removeIfAbandoned(dirFd, entry->d_name);
    }
    closedir(dir);
}

PendingFile::~PendingFile() {
    if (fd_ < 0)
        return;
    if (!temp_.empty() && sameFile(dirFd_, temp_, fd_))
        unlinkat(dirFd_, temp_.c_str(), 0);
    close(fd_);
}

bool PendingFile::create(int dirFd, mode_t mode) {
    dirFd_ = dirFd;
    if (!namedTemporariesOnly() && canLinkUnnamedFiles()) {
        fd_ = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0)
            return true;
        // Only a file system without unnamed files (or an old kernel) calls for a temporary name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    return createNamed(dirFd, mode);
}

bool PendingFile::createNamed(int dirFd, mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryName();
        const int fd =
            openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        // Another run clearing leftovers may have taken the name between its creation and the lock;
        // then it removes it, and a new name is made.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(dirFd, name, fd)) {
            fd_ = fd;
            temp_ = name;
            return true;
        }
        close(fd);
    }
    errno = EEXIST;
    return false;
}

bool PendingFile::linkUnderTemporaryName() {
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryName();
        if (linkUnnamed(fd_, dirFd_, name.c_str()) == 0) {
            temp_ = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool PendingFile::publish(const std::string &leaf) {
    if (temp_.empty()) {
        // File systems with unnamed files report write errors at the write, not at the close.
        if (linkUnnamed(fd_, dirFd_, leaf.c_str()) == 0) {
            close(fd_);
            fd_ = -1;
            return true;
        }
        if (errno != EEXIST || !linkUnderTemporaryName())
            return false;
    } else {
        // The written descriptor is closed first, so a write error reported late still counts; a
        // duplicate keeps the file and the lock on its temporary name until it has its own name.
        const int keep = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (keep < 0)
            return false;
        const int written = fd_;
        fd_ = keep;
        if (close(written) != 0)
            return false;
    }
    if (renameat(dirFd_, temp_.c_str(), dirFd_, leaf.c_str()) != 0)
        return false;
    temp_.clear();
    close(fd_);
    fd_ = -1;
    return true;
}

} // namespace kzunzip
