// A write layer that makes a killed process lose what a power cut would lose.
//
// Data written to files in one folder stays in this process's memory until the file is flushed (fsync,
// fdatasync), except a random part of it that reaches the file early, as the kernel's write-back would;
// reads see it all. Renames and removals in the folder wait, at random, for the folder's flush. Each flush
// of the folder appends the folder's names to a log, from which the test removes after the kill (each at
// random) the files created since, as a power cut may lose names that were never flushed. Killing the
// process then leaves the folder as a power cut at that moment might have.
//
// Switched on by KZ_POWER_CUT=FOLDER:LOG:SEED; without it every call passes straight through. Linked
// into the test's adding program only, whose calls (and the engine's) it takes over by defining the
// functions of the C library itself.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Real {
    ssize_t (*pwrite)(int, const void *, size_t, off_t);
    ssize_t (*pread)(int, void *, size_t, off_t);
    int (*ftruncate)(int, off_t);
    int (*fsync)(int);
    int (*fstat)(int, struct stat *);
    int (*rename)(const char *, const char *);
    int (*unlink)(const char *);
    int (*unlinkat)(int, const char *, int);
    ssize_t (*copy_file_range)(int, off_t *, int, off_t *, size_t, unsigned);
};

template <typename F> void bind(F &f, const char *name) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    if (f == nullptr)
        abort();
}

const Real &real() {
    static const Real r = [] {
        Real x{};
        bind(x.pwrite, "pwrite");
        bind(x.pread, "pread");
        bind(x.ftruncate, "ftruncate");
        bind(x.fsync, "fsync");
        bind(x.fstat, "fstat");
        bind(x.rename, "rename");
        bind(x.unlink, "unlink");
        bind(x.unlinkat, "unlinkat");
        bind(x.copy_file_range, "copy_file_range");
        return x;
    }();
    return r;
}

struct Op {
    bool truncate = false;
    uint64_t at = 0;
    std::string data;
};

// The writes to one file since its last flush, and its size as the process sees it.
struct Overlay {
    std::vector<Op> ops;
    uint64_t size = 0;
};

struct DirOp {
    std::string from, to; // to empty: a removal
};

struct Layer {
    bool on = false;
    std::string folder;
    std::string log;
    std::mt19937_64 rng;
    std::map<std::pair<dev_t, ino_t>, Overlay> files;
    std::vector<DirOp> dirOps;
    std::recursive_mutex mutex;
};

Layer &layer();

std::string pathOf(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool inFolder(const std::string &path) {
    const Layer &l = layer();
    return path.size() > l.folder.size() + 1 && path.compare(0, l.folder.size(), l.folder) == 0 &&
           path[l.folder.size()] == '/' && path.find('/', l.folder.size() + 1) == std::string::npos;
}

bool isFolder(int fd) {
    return layer().on && pathOf(fd) == layer().folder;
}

bool isWatchedFile(int fd) {
    struct stat st {};
    return layer().on && real().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && inFolder(pathOf(fd));
}

bool coin(unsigned oneIn) {
    return layer().rng() % oneIn == 0;
}

Overlay &overlayOf(int fd) {
    struct stat st {};
    real().fstat(fd, &st);
    auto [it, added] = layer().files.try_emplace({st.st_dev, st.st_ino});
    if (added)
        it->second.size = uint64_t(st.st_size);
    return it->second;
}

Overlay *existingOverlay(int fd) {
    struct stat st {};
    if (real().fstat(fd, &st) != 0)
        return nullptr;
    const auto it = layer().files.find({st.st_dev, st.st_ino});
    return it == layer().files.end() ? nullptr : &it->second;
}

void writeLog(const std::string &record) {
    const int fd = open(layer().log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write, so that a kill leaves whole records only.
    if (write(fd, record.data(), record.size()) < 0)
        abort();
    close(fd);
}

// The names the folder holds now, as flushed: what a power cut from here on keeps at least.
void logSnapshot() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    std::string record = "S " + std::to_string(ns) + "\n";
    if (DIR *dir = opendir(layer().folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                record += std::string(e->d_name) + "\n";
        }
        closedir(dir);
    }
    writeLog(record + "E\n");
}

void applyTo(int fd, const Op &op) {
    if (op.truncate)
        real().ftruncate(fd, off_t(op.at));
    else
        real().pwrite(fd, op.data.data(), op.data.size(), off_t(op.at));
}

void flushFile(int fd) {
    struct stat st {};
    real().fstat(fd, &st);
    const auto it = layer().files.find({st.st_dev, st.st_ino});
    if (it == layer().files.end())
        return;
    for (const Op &op : it->second.ops)
        applyTo(fd, op);
    layer().files.erase(it);
}

void flushFolder() {
    for (const DirOp &op : layer().dirOps) {
        if (op.to.empty())
            real().unlink(op.from.c_str());
        else
            real().rename(op.from.c_str(), op.to.c_str());
    }
    layer().dirOps.clear();
    logSnapshot();
}

ssize_t bufferedWrite(int fd, const void *data, size_t n, off_t at) {
    Overlay &o = overlayOf(fd);
    o.ops.push_back(Op{false, uint64_t(at), std::string(static_cast<const char *>(data), n)});
    o.size = std::max(o.size, uint64_t(at) + n);
    if (coin(3)) // written back early
        applyTo(fd, o.ops.back());
    return ssize_t(n);
}

ssize_t overlaidRead(int fd, Overlay &o, void *data, size_t n, off_t at) {
    const uint64_t from = uint64_t(at);
    if (from >= o.size)
        return 0;
    n = size_t(std::min<uint64_t>(n, o.size - from));
    auto *bytes = static_cast<char *>(data);
    const ssize_t got = real().pread(fd, bytes, n, at);
    std::fill(bytes + std::max<ssize_t>(got, 0), bytes + n, '\0');
    for (const Op &op : o.ops) {
        if (op.truncate) {
            if (op.at < from + n)
                std::fill(bytes + (op.at > from ? op.at - from : 0), bytes + n, '\0');
            continue;
        }
        const uint64_t lo = std::max(from, op.at), hi = std::min(from + n, op.at + op.data.size());
        if (lo < hi)
            std::memcpy(bytes + (lo - from), op.data.data() + (lo - op.at), hi - lo);
    }
    return ssize_t(n);
}

// A file that loses its name here loses its unflushed writes with it; its inode number may soon name
// another file, which must not see them.
void forgetWritesTo(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        layer().files.erase({st.st_dev, st.st_ino});
}

bool deferDirOp(const std::string &from, const std::string &to) {
    if (!inFolder(from))
        return false;
    forgetWritesTo(to.empty() ? from : to);
    if (!coin(2))
        return false;
    layer().dirOps.push_back(DirOp{from, to});
    return true;
}

Layer &layer() {
    static Layer *l = [] {
        auto *x = new Layer;
        const char *setting = std::getenv("KZ_POWER_CUT");
        if (setting != nullptr) {
            const std::string s = setting;
            const size_t a = s.find(':'), b = s.find(':', a + 1);
            x->folder = s.substr(0, a);
            x->log = s.substr(a + 1, b - a - 1);
            x->rng.seed(std::strtoull(s.c_str() + b + 1, nullptr, 10));
            x->on = true;
        }
        return x;
    }();
    return *l;
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void *data, size_t n, off_t at) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    return isWatchedFile(fd) ? bufferedWrite(fd, data, n, at) : real().pwrite(fd, data, n, at);
}

ssize_t pwrite64(int fd, const void *data, size_t n, off_t at) {
    return pwrite(fd, data, n, at);
}

ssize_t pread(int fd, void *data, size_t n, off_t at) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    Overlay *o = layer().on ? existingOverlay(fd) : nullptr;
    return o != nullptr ? overlaidRead(fd, *o, data, n, at) : real().pread(fd, data, n, at);
}

ssize_t pread64(int fd, void *data, size_t n, off_t at) {
    return pread(fd, data, n, at);
}

int ftruncate(int fd, off_t length) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    if (!isWatchedFile(fd))
        return real().ftruncate(fd, length);
    Overlay &o = overlayOf(fd);
    o.ops.push_back(Op{true, uint64_t(length), {}});
    o.size = uint64_t(length);
    return 0;
}

int ftruncate64(int fd, off_t length) {
    return ftruncate(fd, length);
}

int fsync(int fd) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    if (isFolder(fd)) {
        flushFolder();
        return 0;
    }
    if (!isWatchedFile(fd))
        return real().fsync(fd);
    flushFile(fd);
    return 0;
}

int fdatasync(int fd) {
    return fsync(fd);
}

int fstat(int fd, struct stat *st) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    const int result = real().fstat(fd, st);
    if (result == 0 && layer().on && S_ISREG(st->st_mode)) {
        const auto it = layer().files.find({st->st_dev, st->st_ino});
        if (it != layer().files.end())
            st->st_size = off_t(it->second.size);
    }
    return result;
}

int fstat64(int fd, struct stat64 *st) {
    static_assert(sizeof(struct stat64) == sizeof(struct stat), "one stat layout on this system");
    return fstat(fd, reinterpret_cast<struct stat *>(st));
}

ssize_t copy_file_range(int in, off_t *inAt, int out, off_t *outAt, size_t n, unsigned flags) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    // A copy in the kernel would pass by the buffer: the caller falls back to reading and writing.
    if (isWatchedFile(in) || isWatchedFile(out)) {
        errno = ENOSYS;
        return -1;
    }
    return real().copy_file_range(in, inAt, out, outAt, n, flags);
}

int rename(const char *from, const char *to) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    if (layer().on && deferDirOp(from, to))
        return 0;
    return real().rename(from, to);
}

int unlink(const char *path) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    if (layer().on && deferDirOp(path, {}))
        return 0;
    return real().unlink(path);
}

int unlinkat(int dirFd, const char *path, int flags) {
    std::lock_guard<std::recursive_mutex> guard(layer().mutex);
    if (flags == 0 && path[0] != '/' && isFolder(dirFd) && deferDirOp(layer().folder + "/" + path, {}))
        return 0;
    return real().unlinkat(dirFd, path, flags);
}

} // extern "C"
