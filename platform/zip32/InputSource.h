// A libzip source for a file to add, read from a descriptor opened before the archive was touched.
//
// The file must keep the size and modification time it had when it was opened: a file that shrinks,
// grows or is rewritten while it is read would give an entry that matches no version of it. Reading
// stops with an error instead, and `changed` in the report says what happened.
#ifndef KAZMO_INPUTSOURCE_H
#define KAZMO_INPUTSOURCE_H

#include <zip.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace zip32 {

struct InputReport {
    std::string changed;  // empty while the file is as it was
    bool stopped = false; // the caller's answer to a heartbeat stopped the read
};

// Called after each piece read with the bytes read so far and the file's size; false stops the read
// (the add then fails and the archive stays as it was).
using ReadBeat = std::function<bool(uint64_t bytesRead, uint64_t size)>;

// Takes over `fd` (closed when libzip frees the source). `st` is what fstat said when it was opened.
// With `fd` -1 the file at `path` is opened when libzip starts reading it and closed when it is done, so
// that the thousands of files of a folder need not all be open at once; it must still be the file that
// `st` describes.
zip_source_t *openInputSource(int fd, const std::string &path, const struct stat &st,
                              std::shared_ptr<InputReport> report, ReadBeat beat, zip_error_t *error);

} // namespace zip32

#endif
