/* Adds each file named on the command line to an archive with one engine call per file, as the
 * add-files dialog does: add-each ARCHIVE FILE...
 * Prints nothing unless an add fails; the exit code is the first failing result. */
#include "zip32.h"

#include <stdio.h>
#include <string.h>

static int quiet(char *text, unsigned long n) {
    (void)text;
    (void)n;
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: add-each ARCHIVE FILE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        ZIPUSERFUNCTIONS hooks = {quiet, NULL, NULL, NULL};
        ZPOPT options;
        memset(&options, 0, sizeof options);
        options.fJunkDir = 1;
        char root[] = "/";
        options.szRootDir = root;
        char *names[100] = {argv[i]};
        ZCL request = {1, argv[1], names};
        ZpInit(&hooks);
        ZpSetOptions(&options);
        const int code = ZpArchive(request);
        if (code != 0) {
            fprintf(stderr, "add-each: %s gave %d\n", argv[i], code);
            return code;
        }
    }
    return 0;
}
