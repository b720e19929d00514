// A libzip source that reads a file to add and reports its progress while it is read.
//
// Compressing a large file happens inside zip_close, which gives no chance to run anything else. This
// source calls `onStep` each time another `step` bytes of the file have been read, so the caller is
// called at a steady pace measured in input, however well the data compresses.
#ifndef KAZMO_INPUTSOURCE_H
#define KAZMO_INPUTSOURCE_H

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace zip32 {

// Takes over `file` (closed when libzip frees the source, also when creating it fails). The stat
// result gives the size and time libzip sees before it reads.
zip_source_t *openInputSource(FILE *file, const struct stat &st, uint64_t step, void (*onStep)(),
                              zip_error_t *error);

} // namespace zip32

#endif
