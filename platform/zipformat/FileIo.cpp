/*
 * Moves whole byte ranges at explicit offsets, so the descriptors' own file positions are neither
 * used nor changed. writeAt and readAt loop until the full length is through, and copyRange falls
 * back on that pair when the kernel cannot copy between its two files. processUmask stands apart
 * and takes the mask from /proc.
 */
#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace zipformat {

bool writeAt(int fd, const void *data, size_t len, uint64_t at) {
    const auto *bytes = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = pwrite(fd, bytes, len, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied here for the caller to report.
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

namespace {
// Pieces of a kernel copy, with a heartbeat between them.
constexpr size_t kCopyPiece = 8 << 20;
// The buffer of a copy between files the kernel cannot copy between.
constexpr size_t kCopyBuffer = 1 << 20;
} // namespace

bool copyRange(int in, uint64_t from, int out, uint64_t to, uint64_t len, const std::function<void()> &beat) {
    auto inAt = off_t(from), outAt = off_t(to);
    const auto end = off_t(from + len);
    while (inAt < end) {
        const size_t piece = size_t(std::min<uint64_t>(uint64_t(end - inAt), kCopyPiece));
        // The call advances inAt and outAt by what it copied, so a short copy resumes at the right
        // place. At best 20 MiB goes as pieces of 8, 8 and 4 MiB.
        const ssize_t n = copy_file_range(in, &inAt, out, &outAt, piece, 0);
        if (n > 0) {
            beat();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A count of 0 means `in` ended before the range did; going on would loop for ever.
        if (n == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return false;
        // No kernel copy between these files: reading and writing instead.
        std::vector<char> buf(std::min(piece, kCopyBuffer));
        // Runs to the end of the whole range, not just of this piece, so the kernel copy is not
        // tried again.
        while (inAt < end) {
            const size_t want = size_t(std::min<uint64_t>(buf.size(), uint64_t(end - inAt)));
            if (!readAt(in, buf.data(), want, uint64_t(inAt)) ||
                !writeAt(out, buf.data(), want, uint64_t(outAt)))
                return false;
            inAt += off_t(want);
            outAt += off_t(want);
            beat();
        }
    }
    return true;
}

mode_t processUmask() {
    // Stays in force when /proc cannot be read or has no Umask line.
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
