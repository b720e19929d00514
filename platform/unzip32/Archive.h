// An archive as read by the engine, kept between requests while its file is unchanged.
#pragma once

#include "Catalog.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <zip.h>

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

    // The archive at path, from the cache when the file is unchanged, else read anew. Null on failure,
    // with error filled.
    static std::shared_ptr<Archive> get(const std::string &path, CatalogError &error);

    const std::string &path() const { return path_; }
    const Catalog &catalog() const { return catalog_; }
    const Totals &totals() const { return totals_; }
    // Index of the entry of that name; noCase compares ASCII letters without regard to case.
    bool find(const std::string &name, bool noCase, size_t &index);
    // The libzip handle on the same open file, opened on first use; null with reason on failure.
    zip_t *zip(std::string &reason);

    // Held for the whole of a request: libzip handles are not shared between threads.
    std::recursive_mutex lock;

private:
    Archive() = default;
    std::string path_;
    FileIdentity identity_;
    int fd_ = -1;
    Catalog catalog_;
    Totals totals_;
    std::unordered_map<std::string_view, size_t> byName_;
    zip_t *zip_ = nullptr;
    bool zipFailed_ = false;
    std::string zipReason_;
};

} // namespace kzunzip
