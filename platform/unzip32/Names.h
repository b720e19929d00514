// Entry names: decoding the stored bytes and turning a name into a path that stays inside the target.
#pragma once

#include <string>
#include <vector>

namespace kzunzip {

// True when the bytes form valid UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string &bytes);

// The bytes read as code page 437, written as UTF-8.
std::string cp437ToUtf8(const std::string &bytes);

// Where an entry goes below the extraction folder, or why it may not go anywhere.
struct PathPlan {
    std::vector<std::string> folders; // created (or entered) in this order
    std::string leaf;                 // empty for a folder entry
    std::vector<std::string> notes;   // how the name had to be confined, one line each
    std::string refusal;              // non-empty: the entry must not be written

    // The folders and the leaf joined by "/": the path below the extraction folder.
    std::string path() const;
};

// Plans the path of a stored name. keepFolders 0 drops the stored folders; folder entries then plan
// nothing (empty leaf, no folders, no refusal).
PathPlan planPath(const std::string &storedName, bool keepFolders, bool spaceToUnderscore);

} // namespace kzunzip
