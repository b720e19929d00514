// An archive as read by the engine, kept between requests while its file is unchanged.
#pragma once

#include "Catalog.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace kzunzip {

// What makes two looks at a path the same file with the same content.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileIdentity of(const struct stat &st);
    bool operator==(const FileIdentity &other) const;
};

struct Totals {
    unsigned long size = 0, csize = 0, factor = 0, members = 0;
};

class Archive {
public:
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // The archive at path with its names read in the encoding ("" automatic), from the cache when the
    // file is unchanged and was read in the same encoding, else read anew. Null on failure, with error
    // filled.
    // A nonzero hold names an unbroken hold of a reading run's lock: the file was looked at once under it,
    // and no writer of ours can have changed it since.
    static std::shared_ptr<Archive> get(const std::string &path, const std::string &encoding,
                                        zipformat::EngineError &error, uint64_t hold = 0);

    const std::string &path() const { return path_; }
    const Catalog &catalog() const { return catalog_; }
    const Totals &totals() const { return totals_; }
    // Index of the entry of that name; noCase compares ASCII letters without regard to case.
    bool find(const std::string &name, bool noCase, size_t &index);
    // The open archive file; entry data is read from it at the catalogue's offsets only.
    int fd() const { return fd_; }
    // Reads n bytes at `at` through a window of the file kept from the last such read: the entries that
    // requests extract one after another mostly lie one after another. False when they cannot be read.
    bool readNear(void *out, size_t n, uint64_t at);
    // True the first time a folder is asked about while this archive is in use: each target folder is
    // cleared of what killed runs left in it once, not on every request.
    bool firstVisit(const struct stat &folder);

    // Held for the whole of a request, so requests on one archive never interleave.
    std::recursive_mutex lock;

private:
    Archive() = default;
    std::string path_;
    std::string encoding_;
    FileIdentity identity_;
    uint64_t checkedIn_ = 0; // the hold under which the file was last found unchanged
    int fd_ = -1;
    Catalog catalog_;
    Totals totals_;
    std::unordered_map<std::string_view, size_t> byName_;
    std::set<std::pair<dev_t, ino_t>> visitedFolders_;
    std::vector<uint8_t> window_;
    uint64_t windowAt_ = 0;
};

} // namespace kzunzip
