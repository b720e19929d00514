// The program the crash tests kill: zip32_adder [--run] ARCHIVE DONE-LOG FILE...
// Adds each FILE to ARCHIVE with one engine call of its own (bare names, as the add-files dialog makes
// them), and after each call that returned 0 appends the file's name and a line break to DONE-LOG, so the
// test knows which adds were reported done when the program died. With --run the calls make one run
// (ZpBeginRun .. ZpEndRun), whose adds are promised only once the run has ended: the names of the adds
// that returned 0 go to DONE-LOG after ZpEndRun returned 0. A FILE "-d:NAME" deletes the entry NAME
// instead and logs "-NAME". A FILE given as --root=FOLDER makes the files after it go in under their
// paths below that folder, as an opened entry saved back is put in, and logged by those paths. Failed
// calls go to stderr with what the engine said.
#include "zip32.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_said;

int keepText(char *text, unsigned long n) {
    g_said.append(text, n);
    return 0;
}

bool writeAll(int fd, const std::string &text) {
    return write(fd, text.data(), text.size()) == ssize_t(text.size());
}

} // namespace

int main(int argc, char **argv) {
    const bool inRun = argc > 1 && std::strcmp(argv[1], "--run") == 0;
    if (inRun) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: zip32_adder [--run] ARCHIVE DONE-LOG FILE...\n");
        return 2;
    }
    const int log = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log < 0)
        return 2;
    std::string root;
    if (inRun && ZpBeginRun(argv[1]) != 0)
        return 4;
    std::string promised;
    for (int i = 3; i < argc; ++i) {
        if (std::strncmp(argv[i], "--root=", 7) == 0) {
            root = argv[i] + 7;
            continue;
        }
        ZIPUSERFUNCTIONS hooks = {keepText, nullptr, nullptr, nullptr};
        g_said.clear();
        ZPOPT options{};
        const bool deletes = std::strncmp(argv[i], "-d:", 3) == 0;
        options.fDeleteEntries = deletes ? 1 : 0;
        options.fJunkDir = root.empty() ? 1 : 0;
        options.szRootDir = root.empty() ? nullptr : root.data();
        char *names[100] = {deletes ? argv[i] + 3 : argv[i]};
        ZpInit(&hooks);
        ZpSetOptions(&options);
        const int code = ZpArchive(ZCL{1, argv[1], names});
        if (code != 0) {
            std::fprintf(stderr, "zip32_adder: %s gave %d: %s", argv[i], code, g_said.c_str());
            continue;
        }
        const char *base = root.empty() ? std::strrchr(argv[i], '/') : argv[i] + root.size();
        const std::string line = deletes ? std::string("-") + names[0] + "\n"
                                         : std::string(base != nullptr ? base + 1 : argv[i]) + "\n";
        if (inRun)
            promised += line;
        else if (!writeAll(log, line))
            return 3;
    }
    if (inRun && ZpEndRun() != 0) {
        std::fprintf(stderr, "zip32_adder: the run's end failed: %s", g_said.c_str());
        return 5;
    }
    return writeAll(log, promised) ? 0 : 3;
}
