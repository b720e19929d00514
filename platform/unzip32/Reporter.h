// Messages and the result code of one request.
#pragma once

#include "unzip32.h"

#include <string>

namespace kzunzip {

// Result codes, in the numbering the callers know.
enum Code : int {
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

class Reporter {
public:
    explicit Reporter(USERFUNCTIONS *hooks) : hooks_(hooks) {}

    // Sends one line (without its "\n") to the print hook.
    void line(const std::string &text) const;
    // Sends bytes as they are, for output written to the print hook instead of files.
    void raw(const char *data, size_t n) const;
    // Reports a failure: its message line, and its code unless an earlier error already set one.
    void fail(int code, const std::string &text);

    int result() const { return result_; }

private:
    USERFUNCTIONS *hooks_;
    int result_ = kOk;
};

} // namespace kzunzip
