// A file that nobody sees before it is complete. It is written as an unnamed file in its folder and
// linked under its name when done, which costs no rename; an existing file is replaced by renaming the
// finished file over it. Where the file system has no unnamed files, the file is written under a hidden
// temporary name instead. While such a temporary name exists, its writer holds a lock on the file, so a
// later run can tell the leftovers of a killed writer from files still being written.
#pragma once

#include <string>
#include <sys/types.h>

namespace kzunzip {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile(); // drops the file unless it was published
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Creates the file in the folder dirFd with the given mode (the umask applies); false with errno set.
    bool create(int dirFd, mode_t mode);
    int fd() const { return fd_; }
    // Gives the finished file the name leaf in its folder, replacing a file or link of that name (never
    // a folder: EISDIR). Closes the file. False with errno set, the file dropped.
    bool publish(const std::string &leaf);

private:
    bool createNamed(int dirFd, mode_t mode);
    bool linkUnderTemporaryName();

    int fd_ = -1;
    int dirFd_ = -1;
    std::string temp_; // the temporary name, while the file has one
};

// A new temporary name for a file or link beside its target, telling which process made it.
std::string temporaryName();

// Removes the temporary files and links that killed runs left in the folder dirFd: files nobody holds
// a lock on, links whose process is gone. Files being written by a live process are never touched.
void removeLeftovers(int dirFd);

} // namespace kzunzip
