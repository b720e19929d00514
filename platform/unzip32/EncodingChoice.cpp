#pragma GCC visibility push(default)
#include "unzip32.h"
#pragma GCC visibility pop

#include "EncodingChoice.h"
#include "EngineError.h"
#include "NameEncoding.h"

#include <map>
#include <mutex>

namespace kzunzip {

namespace {

std::mutex choicesLock;
// Only archives with a choice are held, so the map grows with what the user marked, not with every
// archive looked at.
std::map<std::string, std::string> choices;

} // namespace

std::string chosenEncoding(const std::string &path) {
    std::lock_guard<std::mutex> guard(choicesLock);
    const auto it = choices.find(path);
    return it != choices.end() ? it->second : std::string();
}

} // namespace kzunzip

extern "C" int UzpSetNameEncoding(const char *zipfn, const char *encoding) {
    try {
        const std::string chosen = encoding != nullptr ? encoding : "";
        if (zipfn == nullptr || *zipfn == '\0' || !kzunzip::usableEncoding(chosen))
            return zipformat::unzipcodes::kBadRequest;
        std::lock_guard<std::mutex> guard(kzunzip::choicesLock);
        if (chosen.empty())
            kzunzip::choices.erase(zipfn);
        else
            kzunzip::choices[zipfn] = chosen;
        return 0;
    } catch (...) {
        return zipformat::unzipcodes::kBadRequest;
    }
}
