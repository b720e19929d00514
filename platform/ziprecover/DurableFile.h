// File helpers for writes that must survive a crash or a power loss: whole reads and writes at an offset,
// and flushing a folder, without which a file's creation, removal or rename may be lost.
#ifndef KAZMO_DURABLEFILE_H
#define KAZMO_DURABLEFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kzrecover {

// Owns a file descriptor; closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// All `len` bytes at `at`; false (errno set) when the write fails.
bool writeAt(int fd, const void *data, size_t len, uint64_t at);
// All `len` bytes from `at`; false when the file ends first (errno 0) or reading fails.
bool readAt(int fd, void *data, size_t len, uint64_t at);
// Flushes the folder itself, so the names in it are on disk.
bool syncFolder(const std::string &folder);
// The process's file mode mask, read without setting it: umask() can only be read by changing it for a
// moment, and a file another thread creates in that moment would get the wrong mode.
mode_t processUmask();

std::string folderOf(const std::string &path);
std::string baseOf(const std::string &path);
// The path with its last component resolved when it is a symbolic link, so that files kept beside an
// archive sit beside the real file. Paths that are no link come back as they are.
std::string resolvedPath(const std::string &path);

} // namespace kzrecover

#endif
