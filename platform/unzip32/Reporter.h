// Messages and the result code of one request.
#pragma once

#include "EngineError.h"
#include "unzip32.h"

#include <string>

namespace kzunzip {

using namespace zipformat::unzipcodes;
using zipformat::archiveError;
using zipformat::EngineError;
using zipformat::entryError;

class Reporter {
public:
    explicit Reporter(USERFUNCTIONS *hooks) : hooks_(hooks) {}

    // Sends one line (without its "\n") to the print hook.
    void line(const std::string &text) const;
    // Sends bytes as they are, for output written to the print hook instead of files.
    void raw(const char *data, size_t n) const;
    // Reports a failure: its message line, and its code unless an earlier error already set one.
    void fail(const EngineError &error);

    int result() const { return result_; }

private:
    USERFUNCTIONS *hooks_;
    int result_ = kOk;
};

} // namespace kzunzip
