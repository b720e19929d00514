/* Deletes the entries named on the command line from an archive in one engine call, as the Delete
 * command does: delete-names ARCHIVE NAME...
 * Prints nothing unless the delete fails; the exit code is the engine's result. */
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
        fprintf(stderr, "usage: delete-names ARCHIVE NAME...\n");
        return 2;
    }
    ZIPUSERFUNCTIONS hooks = {quiet, NULL, NULL, NULL};
    ZPOPT options;
    memset(&options, 0, sizeof options);
    options.fDeleteEntries = 1;
    ZCL request = {argc - 2, argv[1], argv + 2};
    ZpInit(&hooks);
    ZpSetOptions(&options);
    const int code = ZpArchive(request);
    if (code != 0)
        fprintf(stderr, "delete-names: %s gave %d\n", argv[1], code);
    return code;
}
