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
    std::string changed; // empty while the file is as it was
};

// Takes over `fd` (closed when libzip frees the source). `st` is what fstat said when it was opened;
// `beat` is called after each piece read.
zip_source_t *openInputSource(int fd, const struct stat &st, std::shared_ptr<InputReport> report,
                              std::function<void()> beat, zip_error_t *error);

} // namespace zip32

#endif
