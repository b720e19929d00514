#include "DeadTemporaries.h"

#include "ArchiveSource.h"
#include "DurableFile.h"
#include "Journal.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Only a regular file of ours with that name is looked at: links are not followed, pipes not waited on.
kzrecover::UniqueFd openOurs(int folder, const std::string &name, struct stat &st) {
    kzrecover::UniqueFd fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return kzrecover::UniqueFd();
    return fd;
}

bool hasNoWriter(int folder, const std::string &name) {
    struct stat st {};
    const kzrecover::UniqueFd fd = openOurs(folder, name, st);
    return fd.valid() && flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// The inodes of every file in the folder, as the files themselves say (a directory entry's own number
// is not always the file's on layered file systems).
std::set<uint64_t> inodesIn(int folder, const std::vector<std::string> &names) {
    std::set<uint64_t> inodes;
    for (const std::string &name : names) {
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            inodes.insert(uint64_t(st.st_ino));
    }
    return inodes;
}

// Journals of ours whose archive is no longer in the folder: it was removed or moved away after an add
// was interrupted, and no opener of the archive looks here any more.
void removeOrphanJournals(int folder, const std::vector<std::string> &names) {
    struct stat here {};
    if (fstat(folder, &here) != 0)
        return;
    std::vector<std::pair<std::string, uint64_t>> journals;
    for (const std::string &name : names) {
        uint64_t device = 0, inode = 0;
        if (kzrecover::parseJournalName(name, device, inode) && device == uint64_t(here.st_dev))
            journals.emplace_back(name, inode);
    }
    if (journals.empty())
        return;
    const std::set<uint64_t> inodes = inodesIn(folder, names);
    for (const auto &[name, inode] : journals) {
        struct stat st {};
        if (inodes.count(inode) == 0 && openOurs(folder, name, st).valid() && st.st_nlink == 1)
            unlinkat(folder, name.c_str(), 0);
    }
}

} // namespace

void removeDeadTemporaries(const std::string &path) {
    const std::string prefix = kzrecover::baseOf(temporaryPrefixFor(path));
    const std::string legacy = kzrecover::baseOf(legacyTemporaryPrefixFor(path));
    DIR *dir = opendir(kzrecover::folderOf(path).c_str());
    if (dir == nullptr)
        return;
    const int folder = dirfd(dir);
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir))
        names.emplace_back(entry->d_name);
    for (const std::string &name : names) {
        if ((isTemporaryName(name, prefix) || isTemporaryName(name, legacy)) && hasNoWriter(folder, name))
            unlinkat(folder, name.c_str(), 0);
    }
    removeOrphanJournals(folder, names);
    closedir(dir);
}

} // namespace zip32
