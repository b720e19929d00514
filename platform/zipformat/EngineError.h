// The one shape in which the engines and the recovery layer tell of a failure: a result code in the
// classic numbering of the engine that reports it, a one-line message, and whether only one entry failed
// (the request goes on with the others) or the whole archive or request did.
#pragma once

#include <string>
#include <utility>

namespace zipformat {

struct EngineError {
    enum class Scope { Entry, Archive };

    int code = 0;
    // One line without its "\n": what the caller is shown, or, from a lower layer (the directory reader,
    // an entry's data, the recovery), the reason the engine puts into its own line.
    std::string message;
    Scope scope = Scope::Archive;

    bool failed() const { return code != 0; }
};

inline EngineError entryError(int code, std::string message) {
    return {code, std::move(message), EngineError::Scope::Entry};
}
inline EngineError archiveError(int code, std::string message) {
    return {code, std::move(message), EngineError::Scope::Archive};
}

// The unzip engine's result codes, in the numbering its callers know. The reader's lock in the recovery
// layer reports in it too.
namespace unzipcodes {
enum : int {
    kOk = 0,
    kWarning = 1,      // some entries were refused or confined, the rest went through
    kDamagedEntry = 2, // an entry's data is damaged
    kDamaged = 3,      // the archive's structure is damaged
    kNotFound = 9,     // no archive, or not a ZIP archive
    kBadRequest = 10,  // the request itself is unusable
    kNoMatch = 11,     // a named entry is not in the archive
    kDiskFull = 50,    // writing failed (disk full or not writable)
    kUnsupported = 81, // compression or encryption method not supported
    kBadPassword = 82, // wrong or missing password
};
} // namespace unzipcodes

} // namespace zipformat
