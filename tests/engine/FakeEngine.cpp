// The fake engine behind FakeEngineControl.h. Built twice: whole, and with FAKE_ENGINE_PARTIAL without
// windll_unzip and ZpArchive, for the bridges' missing-function path.
#include "FakeEngineControl.h"

#include <cstring>

// Stands in for the zip and unzip engine so that the bridges can be tested without real archives.
// A test fills in the scripts through the pointers handed out here, and the engine calls record
// their arguments, call the given hooks and return the scripted result. All of this state is
// shared by the whole library, so fake_reset has to run between cases. ZpInit must come before
// ZpArchive, which calls the hooks stored there.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeUnzipScript unzipScript;
FakeUnzipSeen unzipSeen;
FakeZipScript zipScript;
FakeZipSeen zipSeen;
ZIPUSERFUNCTIONS zipHooks;

// A null pointer and an empty string both leave the text empty; only isNull tells them apart. The
// zero fill and the one byte held back keep longer text cut but terminated.
void Keep(FakeText &out, const char *text) {
    out.isNull = text == nullptr;
    std::memset(out.text, 0, sizeof out.text);
    if (text)
        std::strncpy(out.text, text, sizeof out.text - 1);
}

// Init, options and archive in turn leave "IOA". The end is found by strlen, so the buffer must
// stay zero-filled; once it is full, further letters are dropped.
void Called(char letter) {
    const size_t used = std::strlen(zipSeen.order);
    if (used + 1 < sizeof zipSeen.order)
        zipSeen.order[used] = letter;
}

[[maybe_unused]] void ReportEntries(int ifnc, char **ifnv, USERFUNCTIONS *hooks) {
    for (int i = 0; i < unzipScript.entryCount; ++i) {
        const FakeEntry &e = unzipScript.entries[i];
        // Exactly one name filters by an exact, case-sensitive match; no names or several report
        // every entry.
        if (ifnc == 1 && (!ifnv[0] || std::strcmp(ifnv[0], e.name) != 0))
            continue;
        hooks->SendApplicationMessage(e.size, e.size / 2, 50, e.month, e.day, e.year, e.hour, e.minute, 0,
                                      const_cast<char *>(e.name), const_cast<char *>("Defl:N"), 0, 0);
    }
}

} // namespace

// The stored zip hooks are not cleared; they stay until the next ZpInit.
FAKE_EXPORT void fake_reset(void) {
    unzipScript = FakeUnzipScript{};
    unzipSeen = FakeUnzipSeen{};
    zipScript = FakeZipScript{};
    zipSeen = FakeZipSeen{};
}

FAKE_EXPORT FakeUnzipScript *fake_unzip_script(void) {
    return &unzipScript;
}
FAKE_EXPORT FakeUnzipSeen *fake_unzip_seen(void) {
    return &unzipSeen;
}
FAKE_EXPORT FakeZipScript *fake_zip_script(void) {
    return &zipScript;
}
FAKE_EXPORT FakeZipSeen *fake_zip_seen(void) {
    return &zipSeen;
}

FAKE_EXPORT void UzpVersion2(UZPVER *version) {
    ++unzipSeen.versionCalls;
    // Copied before the fields below are overwritten, so the test sees what the caller passed in.
    unzipSeen.versionIn = *version;
    std::strcpy(version->date, "fake");
    version->unzip = UzpVer2Number{6, 0, 0, 0};
}

#ifndef FAKE_ENGINE_PARTIAL
FAKE_EXPORT int windll_unzip(int ifnc, char **ifnv, int xfnc, char **xfnv, DCL *request,
                             USERFUNCTIONS *hooks) {
    FakeUnzipSeen &s = unzipSeen;
    ++s.unzipCalls;
    s.ifnc = ifnc;
    s.xfnc = xfnc;
    // Read whatever the counts say, so ifnv needs two readable slots and xfnv one.
    Keep(s.names0, ifnv[0]);
    Keep(s.names1, ifnv[1]);
    Keep(s.exclusions0, xfnv[0]);
    s.request = *request;
    Keep(s.zipName, request->lpszZipFN);
    Keep(s.extractDir, request->lpszExtractDir);
    s.printSet = hooks->print != nullptr;
    s.soundSet = hooks->sound != nullptr;
    s.replaceSet = hooks->replace != nullptr;
    s.passwordSet = hooks->password != nullptr;
    s.messageSet = hooks->SendApplicationMessage != nullptr;
    // The hook must leave this buffer alone: a changed text replaces its answer with -999.
    char password[81] = "untouched";
    s.passwordAnswer = hooks->password(password, sizeof password, "Password:", "entry");
    if (std::strcmp(password, "untouched") != 0)
        s.passwordAnswer = -999;
    if (unzipScript.print)
        hooks->print(const_cast<char *>(unzipScript.print), unzipScript.printLength);
    if (unzipScript.replaceName)
        s.replaceAnswer = hooks->replace(const_cast<char *>(unzipScript.replaceName));
    if (request->nvflag)
        ReportEntries(ifnc, ifnv, hooks);
    return unzipScript.result;
}
#endif

FAKE_EXPORT int ZpInit(ZIPUSERFUNCTIONS *hooks) {
    Called('I');
    zipHooks = *hooks;
    zipSeen.printSet = hooks->print != nullptr;
    zipSeen.passwordSet = hooks->password != nullptr;
    zipSeen.commentSet = hooks->comment != nullptr;
    zipSeen.progressSet = hooks->progress != nullptr;
    return 1;
}

FAKE_EXPORT int ZpSetOptions(ZPOPT *options) {
    Called('O');
    // Copies a run of bytes starting at fFlag1, so the flags must lie next to each other in ZPOPT.
    std::memcpy(zipSeen.flags, &options->fFlag1, sizeof zipSeen.flags);
    zipSeen.level = options->fLevel;
    Keep(zipSeen.date, options->Date);
    Keep(zipSeen.rootDir, options->szRootDir);
    return 1;
}

#ifndef FAKE_ENGINE_PARTIAL
FAKE_EXPORT int ZpArchive(ZCL request) {
    Called('A');
    zipSeen.argc = request.argc;
    Keep(zipSeen.zipName, request.lpszZipFN);
    Keep(zipSeen.names0, request.FNV[0]);
    Keep(zipSeen.names1, request.FNV[1]);
    char password[81] = "untouched";
    zipSeen.passwordAnswer = zipHooks.password(password, sizeof password, "Password:", "entry");
    if (std::strcmp(password, "untouched") != 0)
        zipSeen.passwordAnswer = -999;
    static char comment[4097] = "the archive comment";
    zipSeen.commentKept =
        zipHooks.comment(comment) == comment && std::strcmp(comment, "the archive comment") == 0;
    // Progress is set before the empty print, so the hook reads fresh values: a step of 100 gives
    // 100, 200, 300. A nonzero answer ends the run with 9, and that heartbeat is still counted.
    for (int i = 0; i < zipScript.heartbeats; ++i) {
        if (zipHooks.progress)
            *zipHooks.progress = ZPPROGRESS{zipScript.heartbeatName, (i + 1) * zipScript.heartbeatStep,
                                            zipScript.heartbeatSize};
        ++zipSeen.heartbeatsMade;
        char none[] = "";
        if (zipHooks.print(none, 0) != 0)
            return 9;
    }
    if (zipScript.print)
        zipHooks.print(const_cast<char *>(zipScript.print), std::strlen(zipScript.print));
    return zipScript.result;
}
#endif
