/*
 * Validates UTF-8, converts code page 437 names, and plans where a stored entry name goes below
 * the extraction folder. planPath first has confine make the name relative, then splits it at
 * slashes and sorts the parts into folders and a leaf. Confinement only adds notes, while a
 * refusal ends planning at once.
 */
#include "Names.h"

#include <cstdint>

namespace kzunzip {

namespace {

// Indexed by byte - 0x80; its 16-bit entries are why appendUtf8 below stops at three bytes.
const char16_t kCp437High[128] = {
#include "cp437.inc"
};

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Keeps empty parts, so "a//b/" gives "a", "", "b" and ""; planPath skips them.
std::vector<std::string> splitParts(const std::string &name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool hasDriveLetter(const std::string &name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Backslashes, drive letters and leading slashes are confined (the name is read as relative);
// each confinement leaves a note.
std::string confine(std::string name, std::vector<std::string> &notes) {
    // Backslashes go first so the later steps see one separator: "C:\dir\a" becomes "C:/dir/a",
    // then "/dir/a", then "dir/a".
    if (name.find('\\') != std::string::npos) {
        for (char &c : name) {
            if (c == '\\')
                c = '/';
        }
        notes.push_back("backslashes taken as folder separators");
    }
    if (hasDriveLetter(name)) {
        name.erase(0, 2);
        notes.push_back("drive letter removed");
    }
    const size_t relative = name.find_first_not_of('/');
    if (!name.empty() && relative != 0) {
        // A name of slashes alone has no other character to find and is emptied.
        name.erase(0, relative == std::string::npos ? name.size() : relative);
        notes.push_back("leading \"/\" removed");
    }
    return name;
}

} // namespace

bool isValidUtf8(const std::string &bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only start overlong
        // forms, so none of them may lead.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (len == 0 || c > 0xF4 || i + len > n)
            return false;
        // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Two-byte forms need no check here, as a lead of 0xC2 already gives at least 0x80.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string cp437ToUtf8(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes)
        appendUtf8(out, c < 0x80 ? char32_t(c) : char32_t(kCp437High[c - 0x80]));
    return out;
}

std::string PathPlan::path() const {
    std::string joined;
    for (const std::string &part : folders)
        joined += part + "/";
    return joined + leaf;
}

PathPlan planPath(const std::string &storedName, bool keepFolders, bool spaceToUnderscore) {
    PathPlan plan;
    if (storedName.find('\0') != std::string::npos || storedName.empty()) {
        plan.refusal = "the name is empty or holds a zero byte";
        return plan;
    }
    std::string name = confine(storedName, plan.notes);
    // Judged after confinement, so "/" ends up empty and counts as a folder entry, while a stored
    // empty name was refused above.
    const bool folderEntry = name.empty() || name.back() == '/';
    std::vector<std::string> parts;
    for (std::string &part : splitParts(name)) {
        if (part.empty() || part == ".")
            continue;
        // Refused, not resolved: even "a/../b" fails, and also when folders are dropped.
        if (part == "..") {
            plan.refusal = "the name leads out of the extraction folder";
            return plan;
        }
        if (spaceToUnderscore) {
            for (char &c : part) {
                if (c == ' ')
                    c = '_';
            }
        }
        parts.push_back(std::move(part));
    }
    // Reached by names such as "./.", whose parts were all skipped; parts.back() below relies on
    // this check.
    if (!folderEntry && parts.empty()) {
        plan.refusal = "the name holds no file name";
        return plan;
    }
    if (!keepFolders) {
        if (!folderEntry)
            plan.leaf = parts.back();
        return plan;
    }
    if (!folderEntry) {
        plan.leaf = parts.back();
        parts.pop_back();
    }
    plan.folders = std::move(parts);
    return plan;
}

} // namespace kzunzip
