// The exported interface: requests are checked, the archive is read (or taken from the cache), and the
// entries are listed or extracted.
#pragma GCC visibility push(default)
#include "unzip32.h"
#pragma GCC visibility pop

#include "Archive.h"
#include "EncodingChoice.h"
#include "Extractor.h"
#include "ReadingLock.h"
#include "Reporter.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_set>
#include <vector>
#include <zlib.h>
#undef zlib_version // zlib.h maps this name onto its version function; here it is the record field

using namespace kzunzip;

namespace {

constexpr size_t kHookNameSize = 256;

const char *methodText(uint16_t method) {
    switch (method) {
    case 0:
        return "Stored";
    case 8:
        return "Defl:N";
    case 9:
        return "Def64";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    case 93:
        return "Zstd";
    case 95:
        return "XZ";
    case 98:
        return "PPMd";
    case 99:
        return "AES";
    default:
        return "Unk";
    }
}

unsigned ratioOf(uint64_t size, uint64_t csize) {
    return size && csize < size ? unsigned((size - csize) * 100 / size) : 0;
}

// The facts of one entry go to the listing hook as the engine has always given them: the date and time
// of day as stored, the year with four digits.
void listEntry(const Entry &e, DLLMESSAGE send) {
    // Callers may read a fixed 256 bytes of the name (up to its zero byte): the buffer always has them.
    // A name shorter than that goes out from the stack, as nearly all do: a listing makes one call per
    // entry, and an allocation each would cost as much as the rest of the call.
    char shortName[kHookNameSize];
    std::string longName;
    char *name = shortName;
    if (e.name.size() < kHookNameSize) {
        std::memcpy(shortName, e.name.data(), e.name.size());
        std::memset(shortName + e.name.size(), 0, kHookNameSize - e.name.size());
    } else {
        longName.assign(e.name);
        longName.push_back('\0');
        name = longName.data();
    }
    char method[16];
    // The method texts are short constants; a formatted copy per entry showed in listing profiles.
    const char *text = methodText(e.realMethod);
    const size_t length = std::min(std::strlen(text), sizeof method - 1);
    std::memcpy(method, text, length);
    method[length] = '\0';
    send(e.size, e.csize, ratioOf(e.size, e.csize), (e.dosDate >> 5) & 0x0F, e.dosDate & 0x1F,
         ((e.dosDate >> 9) & 0x7F) + 1980, (e.dosTime >> 11) & 0x1F, (e.dosTime >> 5) & 0x3F, ' ', name,
         method, e.crc, e.encrypted() ? 'E' : ' ');
}

bool sameName(std::string_view a, const char *b, bool noCase) {
    return noCase ? strcasecmp(std::string(a).c_str(), b) == 0 : a == b;
}

// The entries a request acts on, in directory order: all, or the named ones, less the exclusions.
bool selectEntries(Archive &archive, int ifnc, char **ifnv, int xfnc, char **xfnv, bool noCase,
                   Reporter &reporter, std::vector<size_t> &chosen) {
    const std::vector<Entry> &entries = archive.catalog().entries;
    if (ifnc <= 0 || !ifnv) {
        chosen.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            chosen[i] = i;
    } else {
        for (int k = 0; k < ifnc; ++k) {
            size_t index = 0;
            // A request for a named entry that names none must not read as done.
            if (!ifnv[k])
                reporter.fail(entryError(kBadRequest, "error: the request names no entry (slot " +
                                                          std::to_string(k) + ")"));
            else if (archive.find(ifnv[k], noCase, index))
                chosen.push_back(index);
            else
                reporter.fail(entryError(kNoMatch, std::string("caution: no entry named ") + ifnv[k] +
                                                       " in " + archive.path()));
        }
    }
    if (xfnc > 0 && xfnv) {
        std::vector<size_t> kept;
        for (size_t index : chosen) {
            bool excluded = false;
            for (int k = 0; k < xfnc && !excluded; ++k)
                excluded = xfnv[k] && sameName(entries[index].name, xfnv[k], noCase);
            if (!excluded)
                kept.push_back(index);
        }
        chosen.swap(kept);
    }
    return !chosen.empty() || ifnc <= 0;
}

void fillTotals(const Archive &archive, USERFUNCTIONS *hooks) {
    if (!hooks)
        return;
    const Totals &t = archive.totals();
    hooks->TotalSize = t.size;
    hooks->TotalSizeComp = t.csize;
    hooks->CompFactor = t.factor;
    hooks->NumMembers = t.members;
    hooks->cchComment = archive.catalog().commentLength;
}

int failRequest(USERFUNCTIONS *hooks, const EngineError &error) {
    Reporter reporter(hooks);
    reporter.fail(error);
    return reporter.result();
}

int runRequest(int ifnc, char **ifnv, int xfnc, char **xfnv, DCL *request, USERFUNCTIONS *hooks,
               uint64_t hold) {
    Reporter reporter(hooks);
    if (!request || !request->lpszZipFN || !*request->lpszZipFN) {
        reporter.fail(archiveError(kBadRequest, "error: no archive named in the request"));
        return reporter.result();
    }
    const std::string path = request->lpszZipFN;
    EngineError error;
    std::shared_ptr<Archive> archive = Archive::get(path, chosenEncoding(path), error, hold);
    if (!archive) {
        reporter.fail(archiveError(error.code, "error: " + path + ": " + error.message));
        return reporter.result();
    }
    std::lock_guard<std::recursive_mutex> guard(archive->lock);
    fillTotals(*archive, hooks);
    if (const uint64_t extra = archive->catalog().extraBytes)
        reporter.line("warning: " + path + ": " + std::to_string(extra) +
                      " extra bytes at the start (a self-extracting archive?), read from where its "
                      "directory really is");
    if (archive->catalog().directoryOffsetMissing)
        reporter.line("warning: " + path +
                      ": its end record gives no directory offset, read from where its directory really is");
    if (request->nzflag && !archive->catalog().comment.empty())
        reporter.line(archive->catalog().comment);
    std::vector<size_t> chosen;
    if (!selectEntries(*archive, ifnc, ifnv, xfnc, xfnv, request->C_flag != 0, reporter, chosen))
        return reporter.result();
    const std::vector<Entry> &entries = archive->catalog().entries;
    if (request->nvflag) {
        if (hooks && hooks->SendApplicationMessage) {
            for (size_t index : chosen)
                listEntry(entries[index], hooks->SendApplicationMessage);
        }
        return reporter.result();
    }
    Extractor extractor(*archive, *request, hooks, reporter, hold);
    if (!extractor.begin())
        return reporter.result();
    for (size_t index : chosen) {
        extractor.run(index);
        if (extractor.stopped())
            break;
    }
    return reporter.result();
}

} // namespace

extern "C" void UzpVersion2(UZPVER *version) {
    if (!version)
        return;
    std::memset(version, 0, sizeof *version);
    version->structlen = sizeof *version;
    version->flag = 2; // bit 1: inflating through zlib
    std::snprintf(version->date, sizeof version->date, "%s", __DATE__);
    std::snprintf(version->zlib_version, sizeof version->zlib_version, "%s", zlibVersion());
    version->unzip = {1, 0, 0, 0};
    version->zipinfo = {1, 0, 0, 0};
    version->windll = {1, 0, 0, 0};
}

extern "C" int windll_unzip(int ifnc, char **ifnv, int xfnc, char **xfnv, DCL *request,
                            USERFUNCTIONS *hooks) {
    try {
        // An interrupted add is finished first, and no writer changes the archive during the request.
        const kzrecover::ReadingLock reading(request ? request->lpszZipFN : nullptr);
        if (!reading.ok())
            return failRequest(hooks,
                               archiveError(reading.error().code, "error: " + reading.error().message));
        return runRequest(ifnc, ifnv, xfnc, xfnv, request, hooks, reading.hold());
    } catch (const std::bad_alloc &) {
        return failRequest(hooks, archiveError(kDamaged, "error: out of memory"));
    } catch (...) {
        return failRequest(hooks, archiveError(kDamaged, "error: unexpected failure"));
    }
}

extern "C" int UzpBeginRun(const char *zipfn) {
    if (!zipfn || !*zipfn)
        return kBadRequest;
    try {
        return kzrecover::beginReadingRun(zipfn) ? 0 : kBadRequest;
    } catch (...) {
        return kDamaged; // no thread to watch the run could be had: requests go on one by one
    }
}

extern "C" int UzpEndRun(void) {
    kzrecover::endReadingRun();
    // Nothing of the run stays open: a folder kept open would keep its file system from being unmounted.
    dropKeptFolder();
    return 0;
}

extern "C" int UzpTargetOf(const DCL *request, const char *name, char *path, unsigned long size,
                           unsigned long *length) {
    std::string shown;
    int answer = UZ_TARGET_NONE;
    try {
        if (request && name)
            answer = lookUpTarget(*request, name, shown);
    } catch (...) {
        // Not knowing must not read as "nothing there": a caller would then replace a file unasked.
        answer = UZ_TARGET_TAKEN;
    }
    if (length)
        *length = shown.size();
    if (path && size > 0) {
        const size_t n = std::min<size_t>(size - 1, shown.size());
        std::memcpy(path, shown.data(), n);
        path[n] = '\0';
    }
    return answer;
}
