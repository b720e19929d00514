#include "Reporter.h"

#include <vector>

namespace kzunzip {

void Reporter::line(const std::string &text) const {
    // A zero byte (names may hold one) would end the line early for the caller, and its reason with it.
    std::string out;
    out.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    out += '\n';
    raw(out.data(), out.size());
}

void Reporter::raw(const char *data, size_t n) const {
    if (!hooks_ || !hooks_->print)
        return;
    // The hook takes a mutable buffer; it gets a copy so it can never change our data.
    std::vector<char> copy(data, data + n);
    copy.push_back('\0');
    hooks_->print(copy.data(), n);
}

void Reporter::fail(const EngineError &error) {
    line(error.message);
    if (result_ == kOk || result_ == kWarning)
        result_ = error.code;
}

} // namespace kzunzip
