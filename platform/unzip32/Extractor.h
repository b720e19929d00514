// Writes entries below an extraction folder without ever leaving it.
#pragma once

#include "Archive.h"
#include "EntryStream.h"
#include "Names.h"
#include "Reporter.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kzunzip {

// What extracting the entry of a stored name under the request would find where its file goes
// (the answers of UzpTargetOf), and that place below the extraction folder in shown.
int lookUpTarget(const DCL &request, const std::string &storedName, std::string &shown);

// Closes the extraction folder a reading run kept open between its requests (at the run's end).
void dropKeptFolder();

class Extractor {
public:
    // A nonzero hold (a reading run's, see ReadingLock) lets the extraction folder stay open for the
    // next request of the same hold.
    Extractor(Archive &archive, const DCL &request, USERFUNCTIONS *hooks, Reporter &reporter,
              uint64_t hold = 0);
    ~Extractor();

    // Opens (and if needed creates) the extraction folder; false after reporting why not.
    bool begin();
    // Writes, tests or prints one entry, reporting every failure; the next entry can follow.
    void run(size_t index);
    // True once writing is pointless (the disk is full).
    bool stopped() const { return stopped_; }

private:
    struct Target;
    class Data;
    bool prepare(const Entry &e, Target &t);
    void process(const Entry &e, const Target *t);
    int openFolders(const PathPlan &plan, const std::string &shown);
    void closeFolder(int fd) const;
    bool mayReplace(const Target &t, const Entry &e);
    bool checkEntry(const Entry &e, uint64_t &dataStart, std::string_view &head);
    std::unique_ptr<Data> openData(const Entry &e, uint64_t dataStart, std::string_view head);
    zip_file_t *openEncrypted(zip_t *za, const Entry &e);
    bool copyData(EntryStream &stream, const Entry &e, int outFd, std::string *into);
    void writeFile(EntryStream &stream, const Entry &e, const Target &t);
    void writeLink(EntryStream &stream, const Entry &e, const Target &t);
    void clearLeftovers(int dirFd);
    bool takeKeptFolder(const std::string &dir);
    // Reports the failure; one of the whole archive stops the request, one of an entry only skips it.
    void fail(const EngineError &error);
    void failTarget(int err, const std::string &shown, const std::string &action);
    void failTooLong(const std::string &shown, const std::string &part);

    Archive &archive_;
    const DCL &request_;
    USERFUNCTIONS *hooks_;
    Reporter &reporter_;
    uint64_t hold_ = 0;
    std::string rootPath_; // as the request named it
    int rootFd_ = -1;
    struct stat rootStatus_ {};
    bool rootStatusKnown_ = false; // rootStatus_ is the folder rootFd_ is open on
    bool replaceNone_ = false;
    bool stopped_ = false;
    bool havePassword_ = false;
    std::string password_;
    std::vector<uint8_t> head_; // the local header and the first data of the entry at work
};

} // namespace kzunzip
