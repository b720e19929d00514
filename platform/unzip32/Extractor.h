// Writes entries below an extraction folder without ever leaving it.
#pragma once

#include "Archive.h"
#include "Names.h"
#include "Reporter.h"

#include <string>

namespace kzunzip {

class Extractor {
public:
    Extractor(Archive &archive, const DCL &request, USERFUNCTIONS *hooks, Reporter &reporter);
    ~Extractor();

    // Opens (and if needed creates) the extraction folder; false after reporting why not.
    bool begin();
    // Writes, tests or prints one entry, reporting every failure; the next entry can follow.
    void run(size_t index);
    // True once writing is pointless (the disk is full).
    bool stopped() const { return stopped_; }

private:
    struct Target;
    bool prepare(const Entry &e, Target &t);
    void process(size_t index, const Entry &e, const Target *t);
    int openFolders(const PathPlan &plan, const std::string &shown);
    void closeFolder(int fd) const;
    bool mayReplace(const Target &t, const Entry &e);
    zip_file_t *openData(zip_t *za, size_t index, const Entry &e);
    bool tryPassword(zip_t *za, size_t index, const char *password, zip_file_t *&file, int &zipError);
    bool copyData(zip_file_t *file, const Entry &e, int outFd, std::string *into);
    void writeFile(zip_file_t *file, const Entry &e, const Target &t);
    void writeLink(zip_file_t *file, const Entry &e, const Target &t);
    bool commit(const Entry &e, const Target &t, const std::string &temp, int fd);

    Archive &archive_;
    const DCL &request_;
    USERFUNCTIONS *hooks_;
    Reporter &reporter_;
    int rootFd_ = -1;
    bool replaceNone_ = false;
    bool stopped_ = false;
    bool havePassword_ = false;
    std::string password_;
};

} // namespace kzunzip
