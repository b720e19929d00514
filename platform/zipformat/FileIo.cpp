#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace zipformat {

bool writeAt(int fd, const void *data, size_t len, uint64_t at) {
    const auto *bytes = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = pwrite(fd, bytes, len, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        len -= size_t(n);
        at += uint64_t(n);
    }
    return true;
}

bool readAt(int fd, void *data, size_t len, uint64_t at) {
    auto *bytes = static_cast<char *>(data);
    while (len > 0) {
        const ssize_t n = pread(fd, bytes, len, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        bytes += n;
        len -= size_t(n);
        at += uint64_t(n);
    }
    return true;
}

mode_t processUmask() {
    mode_t mask = 022;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

} // namespace zipformat
