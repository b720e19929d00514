// A libzip source for an archive file that is replaced only as a whole.
//
// libzip writes a changed archive through the source's write commands. This source sends them to a
// temporary file in the archive's folder, and on commit makes that file durable (fsync), renames it over
// the archive and syncs the folder, so the archive on disk is always either the old one or the complete
// new one, also after a crash or a power loss. The unchanged head of the old archive is copied in the
// kernel (copy_file_range), so adding to a large archive does not pass its bytes through user space.
#ifndef KAZMO_REPLACINGFILESOURCE_H
#define KAZMO_REPLACINGFILESOURCE_H

#include <zip.h>

#include <memory>
#include <string>

namespace zip32 {

// Which side of the source failed, so the caller can tell a bad archive from a failed write.
enum class SourceFailure { None, Read, Write };

struct SourceReport {
    SourceFailure failure = SourceFailure::None;
};

// Opens `path` for reading when it exists; a missing file reads as "no archive yet". The source keeps
// `report` up to date. Returns null (with `error` set) when the path exists but cannot be opened.
zip_source_t *openReplacingFileSource(const std::string &path, std::shared_ptr<SourceReport> report,
                                      zip_error_t *error);

} // namespace zip32

#endif
