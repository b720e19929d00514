// File helpers for writes that must survive a crash or a power loss: flushing a folder, without which a
// file's creation, removal or rename may be lost, and the paths of the files kept beside an archive.
// Whole reads and writes at an offset are in FileIo.h.
#ifndef KAZMO_DURABLEFILE_H
#define KAZMO_DURABLEFILE_H

#include <string>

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

// Flushes the folder itself, so the names in it are on disk.
bool syncFolder(const std::string &folder);

std::string folderOf(const std::string &path);
std::string baseOf(const std::string &path);
// The path with its last component resolved when it is a symbolic link, so that files kept beside an
// archive sit beside the real file. Paths that are no link come back as they are.
std::string resolvedPath(const std::string &path);

} // namespace kzrecover

#endif
