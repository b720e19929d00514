// A scripted unzip engine for the extract dialog's tests: each entry name gets the text it prints (with
// or without a final line feed), its result, and whether it reports a listing line; every call is
// recorded. Where an entry goes is the real engine's answer unless a test scripts another one. The tests
// reach it through the xfake_* functions of the one loaded copy.
#include "ExtractFakeEngine.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

// Answers the unzip library's exported calls from scripts instead of from an archive. A test fills
// the script and target lists, the code under test calls windll_unzip and UzpTargetOf, and the
// test then reads the recorded calls back. The lists are unlocked globals that grow until
// xfake_reset empties them. Only a target question without a script goes on to the real library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<XFakeScript> scripts;
std::vector<XFakeCall> calls;

struct TargetScript {
    std::string name;
    int answer;
    std::string path;
};
std::vector<TargetScript> targets;

using TargetOf = int(const DCL *, const char *, char *, unsigned long, unsigned long *);

// Loaded on first use and never closed, so the pointer stays valid; a failed load is remembered as
// null. RTLD_LOCAL keeps the real library's names, which equal the ones exported here, out of
// global lookup.
TargetOf *realTargetOf() {
    static TargetOf *const real = [] {
        void *engine = dlopen(KZ_REAL_UNZIP, RTLD_NOW | RTLD_LOCAL);
        return engine ? reinterpret_cast<TargetOf *>(dlsym(engine, "UzpTargetOf")) : nullptr;
    }();
    return real;
}

// At most size - 1 bytes are copied over zeros, so the text always ends: a 300-byte name in a
// 256-byte field keeps 255. Null gives an empty string; size must be at least 1.
void keep(char *out, size_t size, const char *text) {
    std::memset(out, 0, size);
    if (text)
        std::strncpy(out, text, size - 1);
}

// The first match wins, so a second script for the same name has no effect until a reset.
const XFakeScript *scriptFor(const char *name) {
    for (const XFakeScript &s : scripts)
        if (name && std::strcmp(s.name, name) == 0)
            return &s;
    return nullptr;
}

} // namespace

FAKE_EXPORT void xfake_reset(void) {
    scripts.clear();
    calls.clear();
    targets.clear();
}

FAKE_EXPORT void xfake_target(const char *name, int answer, const char *path) {
    targets.push_back({name, answer, path});
}

FAKE_EXPORT void xfake_script(const char *name, const char *print, int result, int listEntry) {
    XFakeScript s{};
    keep(s.name, sizeof s.name, name);
    keep(s.print, sizeof s.print, print);
    s.result = result;
    s.listEntry = listEntry;
    scripts.push_back(s);
}

FAKE_EXPORT int xfake_call_count(void) {
    return int(calls.size());
}

// The pointer leads into the vector, so it holds only until the next windll_unzip or xfake_reset;
// a bad index gives null.
FAKE_EXPORT const XFakeCall *xfake_call(int index) {
    return index >= 0 && index < int(calls.size()) ? &calls[size_t(index)] : nullptr;
}

FAKE_EXPORT void UzpVersion2(UZPVER *version) {
    std::memset(version, 0, sizeof *version);
    version->structlen = sizeof *version;
}

FAKE_EXPORT int UzpTargetOf(const DCL *request, const char *name, char *path, unsigned long size,
                            unsigned long *length) {
    for (const TargetScript &t : targets) {
        if (!name || t.name != name)
            continue;
        if (length)
            *length = t.path.size();
        if (path && size > 0) {
            // The copy is cut to fit, but length tells the full size: "abcdef" with size 4 gives
            // "abc" and 6.
            const size_t n = std::min<size_t>(size - 1, t.path.size());
            std::memcpy(path, t.path.data(), n);
            path[n] = '\0';
        }
        return t.answer;
    }
    TargetOf *real = realTargetOf();
    return real ? real(request, name, path, size, length) : UZ_TARGET_TAKEN;
}

FAKE_EXPORT int windll_unzip(int ifnc, char **ifnv, int xfnc, char **xfnv, DCL *request,
                             USERFUNCTIONS *hooks) {
    XFakeCall call{};
    call.ifnc = ifnc;
    call.xfnc = xfnc;
    keep(call.name, sizeof call.name, ifnc > 0 ? ifnv[0] : nullptr);
    // Read whatever xfnc says, so the array needs at least one element. The flag tells null from
    // an empty name, which keep stores alike.
    call.exclusionUnset = xfnv[0] == nullptr;
    keep(call.exclusion, sizeof call.exclusion, xfnv[0]);
    // The struct copy takes the caller's pointers along; they are cleared, and their texts go into
    // the record's own buffers.
    call.flags = *request;
    call.flags.lpszZipFN = nullptr;
    call.flags.lpszExtractDir = nullptr;
    keep(call.zipName, sizeof call.zipName, request->lpszZipFN);
    keep(call.extractDir, sizeof call.extractDir, request->lpszExtractDir);
    calls.push_back(call);

    const XFakeScript *s = scriptFor(ifnc > 0 ? ifnv[0] : nullptr);
    if (!s)
        return 0;
    if (s->print[0])
        hooks->print(const_cast<char *>(s->print), std::strlen(s->print));
    if (s->listEntry)
        hooks->SendApplicationMessage(12, 6, 50, 4, 22, 1998, 9, 5, 0, const_cast<char *>(s->name),
                                      const_cast<char *>("Defl:N"), 0, ' ');
    return s->result;
}
