// How a file on disk is named inside the archive.
#ifndef KAZMO_ENTRYNAME_H
#define KAZMO_ENTRYNAME_H

#include <string>

namespace zip32 {

// The stored name of `file`: its bare name when `junkDirs`, else its path below `rootDir`. A file outside
// the root (or with no root given) keeps its whole path less the leading "/". The result never starts
// with "/" and has no "." or ".." parts, so extracting it cannot leave the chosen folder; a part that a
// reader taking "\" for a separator would read as a step up or as the root has its backslashes stored as
// "_". Relative paths are taken from the current directory. Empty when `file` names no file (such as "/").
std::string entryNameFor(const std::string &file, const char *rootDir, bool junkDirs);

} // namespace zip32

#endif
