// Entry names without the UTF-8 flag: which code page reads them, and how bytes that it cannot read
// still give a name that leads back to exactly those bytes.
#pragma once

#include <memory>
#include <string>

namespace kzunzip {

// Bytes the chosen reading cannot take are shown as U+10FE80 + (byte - 0x80): a private-use range no
// code page converter produces, so a shown name holds each escape only where its byte stood.
constexpr char32_t kEscapeBase = 0x10FE00;

// The DOS code page of the user's locale (the first of LC_ALL, LC_CTYPE and LANG that is set): CP866
// for Russian, CP932 Japanese, CP936 Simplified and CP950 Traditional Chinese, CP949 Korean, CP852
// Central European, CP737 Greek, CP437 for every other.
std::string localeCodePage();

// True for "", "UTF-8" and the code pages the converter knows.
bool usableEncoding(const std::string &encoding);

// Reads stored names: "" is automatic (UTF-8 where flagged or valid, else the locale's code page),
// "UTF-8" reads every name as UTF-8, a code page name ("CP866") reads every unflagged name through it.
// A name flagged as UTF-8 is read as UTF-8 whatever was chosen, unless its bytes are no UTF-8.
class NameDecoder {
public:
    explicit NameDecoder(const std::string &encoding = {});
    ~NameDecoder();
    NameDecoder(const NameDecoder &) = delete;
    NameDecoder &operator=(const NameDecoder &) = delete;

    // The name as UTF-8; never fails: what cannot be read comes out escaped.
    std::string decode(const std::string &raw, bool utf8Flag);
    // The code page unflagged names go through ("UTF-8" when they are all read as UTF-8).
    const std::string &codePage() const { return codePage_; }

private:
    struct Converters;
    std::string throughCodePage(const std::string &raw);
    bool automatic_ = false;
    std::string codePage_;
    std::unique_ptr<Converters> iconv_;
};

} // namespace kzunzip
