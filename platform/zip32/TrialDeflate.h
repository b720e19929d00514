// The trial deflate that decides whether a small file is stored, and a libzip source that hands the
// trial's output to libzip, so that a small file is deflated once, not twice. One compressor is kept
// per thread and reset for each file: setting one up costs more than deflating a few kilobytes.
#ifndef KAZMO_TRIALDEFLATE_H
#define KAZMO_TRIALDEFLATE_H

#include "InputSource.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace zip32 {

// A whole file deflated as libzip would (raw, 32 KiB window, the most memory) at `level`.
struct TrialDeflate {
    std::string data; // the deflated bytes
    uint32_t crc = 0; // of the file's bytes
    int level = 6;
};

// Deflates the `size` bytes at `data`: the result when it came out smaller, null when it did not.
// `failed` is set when no compressor could be made (the real write then decides).
std::shared_ptr<const TrialDeflate> trialDeflate(const char *data, size_t size, int level, bool &failed);

// A source of the file opened at `fd` (taken over; -1 for one to look at again by `path` then) that
// gives libzip the trial's bytes as the entry's deflated data. When libzip opens it, the file must still
// be the one `st` describes, with its size and modification time, else the add fails as it does for a
// file changed while it is read; `beat` hears the file as read whole then.
zip_source_t *deflatedSource(int fd, const std::string &path, const struct stat &st,
                             std::shared_ptr<const TrialDeflate> trial, std::shared_ptr<InputReport> report,
                             ReadBeat beat, zip_error_t *error);

} // namespace zip32

#endif
