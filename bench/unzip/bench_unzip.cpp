// Drives libunzip32 the way the program does, for the unzip benchmarks.
//   bench_unzip list ARCHIVE        one listing call; the listing hook formats a line per entry
//   bench_unzip each ARCHIVE DIR    one listing call for the names, then one extraction call per entry
// KZ_NAMES_ENCODING, when set, is the archive's names encoding (UzpSetNameEncoding).
#include "unzip32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names;
unsigned long formatted = 0;
bool keepNames = false;

int printHook(char *, unsigned long) {
    return 0;
}

void listHook(unsigned long ucsize, unsigned long, unsigned, unsigned month, unsigned day, unsigned year,
              unsigned hour, unsigned minute, char, char *name, char *, unsigned long, char) {
    char line[128];
    formatted += std::snprintf(line, sizeof line, "%-50.50s%7lu  %2u/%02u/%02u  %2u:%02u", name, ucsize, day,
                               month, year % 100, hour, minute);
    if (keepNames)
        names.emplace_back(name);
}

int run(const char *archive, const char *dir, int listOnly, int count, char **entryNames) {
    DCL dcl{};
    dcl.nvflag = listOnly;
    dcl.ndflag = 1;
    dcl.noflag = listOnly ? 0 : 1;
    dcl.PromptToOverwrite = listOnly;
    dcl.lpszZipFN = const_cast<char *>(archive);
    dcl.lpszExtractDir = const_cast<char *>(dir);
    USERFUNCTIONS uf{};
    uf.print = printHook;
    uf.SendApplicationMessage = listHook;
    char *none[1] = {nullptr};
    return windll_unzip(count, entryNames, 0, none, &dcl, &uf);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    const bool each = std::strcmp(argv[1], "each") == 0;
    if (each && argc < 4)
        return 2;
    keepNames = each;
    UZPVER ver{};
    ver.structlen = sizeof ver;
    UzpVersion2(&ver);
    if (const char *encoding = std::getenv("KZ_NAMES_ENCODING"))
        UzpSetNameEncoding(argv[2], encoding);
    char *slots[1] = {nullptr};
    if (run(argv[2], nullptr, 1, 0, slots) != 0)
        return 1;
    if (!each)
        return formatted ? 0 : 1;
    for (std::string &name : names) {
        if (name.back() == '/')
            continue;
        slots[0] = name.data();
        if (run(argv[2], argv[3], 0, 1, slots) != 0)
            return 1;
    }
    return 0;
}
