#include "DeadTemporaries.h"

#include "ArchiveSource.h"
#include "DurableFile.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zip32 {
namespace {

// The six characters mkostemp puts after the prefix.
bool isTemporaryName(const std::string &name, const std::string &prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool hasNoWriter(int folder, const std::string &name) {
    // Not following links and not waiting on pipes: only a regular file of that name is ours.
    kzrecover::UniqueFd fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    return fd.valid() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

void removeDeadTemporaries(const std::string &path) {
    const std::string prefix = kzrecover::baseOf(temporaryPrefixFor(path));
    DIR *dir = opendir(kzrecover::folderOf(path).c_str());
    if (dir == nullptr)
        return;
    const int folder = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (isTemporaryName(name, prefix) && hasNoWriter(folder, name))
            unlinkat(folder, name.c_str(), 0);
    }
    closedir(dir);
}

} // namespace zip32
