/*
 * Hands file descriptors from owner to owner so that one object closes each, flushes folders to
 * disk, and splits or resolves paths by their last component.
 */
#include "DurableFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kzrecover {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

bool syncFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    // close may overwrite errno, and callers such as the journal build their failure message from
    // the fsync error.
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

std::string folderOf(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a.zip" gives "/", not an empty string; a bare "a.zip" gave "." above.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolvedPath(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *real = realpath(path.c_str(), nullptr);
    // A dangling link ends here and keeps its own path.
    if (real == nullptr)
        return path;
    std::string resolved = real;
    free(real);
    return resolved;
}

} // namespace kzrecover
