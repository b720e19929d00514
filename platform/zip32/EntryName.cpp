#include "EntryName.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace zip32 {
namespace {

using Parts = std::vector<std::string>;

std::string currentFolder() {
    std::string buf(4096, '\0');
    if (getcwd(buf.data(), buf.size()) == nullptr)
        return "/";
    buf.resize(buf.find('\0'));
    return buf;
}

void appendParts(const std::string &path, Parts &parts) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // Above "/" there is nothing to leave, as in the file system.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
}

// The absolute path as its parts, with "." and ".." resolved by name (links are not followed, so a name
// is judged by how it was written, as the user picked it).
Parts absoluteParts(const std::string &path) {
    Parts parts;
    if (path.empty() || path[0] != '/')
        appendParts(currentFolder(), parts);
    appendParts(path, parts);
    return parts;
}

// Readers that take "\" for a separator as well (the usual tools on Windows) would read a ".." piece
// of such a part as a step up, and a part starting with "\" as the root. Such a part keeps its name
// with "_" for every "\"; other backslashes stay, so names read as they are on this system.
std::string safeForBackslashReaders(std::string part, bool first) {
    if (part.find('\\') == std::string::npos)
        return part;
    bool climbs = first && part[0] == '\\';
    for (size_t start = 0; start <= part.size() && !climbs;) {
        size_t end = part.find('\\', start);
        if (end == std::string::npos)
            end = part.size();
        climbs = part.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (climbs)
        std::replace(part.begin(), part.end(), '\\', '_');
    return part;
}

std::string joined(Parts::const_iterator from, Parts::const_iterator to) {
    std::string name;
    for (auto it = from; it != to; ++it) {
        if (!name.empty())
            name += '/';
        name += safeForBackslashReaders(*it, it == from);
    }
    return name;
}

} // namespace

std::string entryNameFor(const std::string &file, const char *rootDir, bool junkDirs) {
    const Parts parts = absoluteParts(file);
    if (parts.empty())
        return {};
    if (junkDirs)
        return joined(parts.end() - 1, parts.end());
    if (rootDir != nullptr && *rootDir != '\0') {
        const Parts root = absoluteParts(rootDir);
        const bool below = root.size() < parts.size() && std::equal(root.begin(), root.end(), parts.begin());
        if (below)
            return joined(parts.begin() + long(root.size()), parts.end());
    }
    return joined(parts.begin(), parts.end());
}

} // namespace zip32
