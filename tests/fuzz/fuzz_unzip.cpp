// Feeds arbitrary bytes to the unzip engine as an archive: listed, then extracted whole and by name into
// a jail folder, which must hold nothing but the extraction folder afterwards.
#include "unzip32.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string firstName;

int printHook(char *, unsigned long) {
    return 0;
}
int replaceHook(char *) {
    return IDM_REPLACE_YES;
}

int passwordHook(char *buf, int size, const char *, const char *) {
    std::snprintf(buf, size_t(size), "secret");
    return 0;
}

void listHook(unsigned long, unsigned long, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, char,
              char *name, char *, unsigned long, char) {
    if (firstName.empty())
        firstName = name;
}

const fs::path &jail() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-unzip-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

int call(const std::string &archive, const std::string &out, int list, int dirs, char *name) {
    DCL dcl{};
    dcl.nvflag = list;
    dcl.ndflag = dirs;
    dcl.noflag = 1;
    dcl.PromptToOverwrite = 1;
    dcl.lpszZipFN = const_cast<char *>(archive.c_str());
    dcl.lpszExtractDir = const_cast<char *>(out.c_str());
    USERFUNCTIONS uf{};
    uf.print = printHook;
    uf.replace = replaceHook;
    uf.password = passwordHook;
    uf.SendApplicationMessage = listHook;
    char *names[1] = {name};
    return windll_unzip(name ? 1 : 0, names, 0, nullptr, &dcl, &uf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static unsigned long serial = 0;
    // A new name each time, so the engine never answers from what it kept of the previous input.
    const std::string archive = (jail() / ("in-" + std::to_string(++serial) + ".zip")).string();
    const std::string out = (jail() / "out").string();
    if (FILE *f = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    firstName.clear();
    // Half the inputs take the way of file systems without unnamed files.
    setenv("KZ_UNZIP_NAMED_TEMPORARIES", size % 2 ? "1" : "0", 1);
    // Names read automatically, through a double-byte code page, or as UTF-8 with escapes.
    const char *encodings[] = {nullptr, "CP932", "UTF-8"};
    UzpSetNameEncoding(archive.c_str(), encodings[size / 2 % 3]);
    call(archive, out, 1, 1, nullptr);
    call(archive, out, 0, 1, nullptr);
    if (!firstName.empty())
        call(archive, out, 0, 0, firstName.data());
    UzpSetNameEncoding(archive.c_str(), nullptr);
    fs::remove(archive);
    for (const auto &item : fs::directory_iterator(jail())) {
        if (item.path().filename() != "out")
            std::abort(); // something was written beside the extraction folder
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    return 0;
}
