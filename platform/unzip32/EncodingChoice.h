// The names encoding the caller chose per archive, kept for the engine's run.
#pragma once

#include <string>

namespace kzunzip {

// The encoding chosen for the archive at that path ("" when none was: automatic).
std::string chosenEncoding(const std::string &path);

} // namespace kzunzip
