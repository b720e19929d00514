#include "NameEncoding.h"

#include "Names.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <initializer_list>

namespace kzunzip {

namespace {

constexpr char kUtf8[] = "UTF-8";
constexpr char kCp437[] = "CP437";
// The longest character of the code pages offered (the East Asian ones use two bytes).
constexpr size_t kLongestChar = 4;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendEscaped(std::string &out, const std::string &raw, size_t from, size_t count) {
    for (size_t k = from; k < from + count; ++k)
        appendUtf8(out, kEscapeBase + static_cast<unsigned char>(raw[k]));
}

// The length of the UTF-8 character at raw[i], 0 when none starts there. A character of the escape
// range counts as none, so that its bytes are escaped and no shown name holds an escape that stands
// for anything but its own byte.
size_t utf8CharAt(const std::string &raw, size_t i) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    const size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > raw.size() || !isValidUtf8(raw.substr(i, len)))
        return 0;
    const bool escapeRange = len == 4 && lead == 0xF4 && static_cast<unsigned char>(raw[i + 1]) == 0x8F &&
                             (static_cast<unsigned char>(raw[i + 2]) & 0xFC) == 0xB8;
    return escapeRange ? 0 : len;
}

// UTF-8 as it stands, with every byte that belongs to no character escaped.
std::string readUtf8(const std::string &raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const size_t len = utf8CharAt(raw, i);
        if (len == 0) {
            appendEscaped(out, raw, i, 1);
            ++i;
        } else {
            out.append(raw, i, len);
            i += len;
        }
    }
    return out;
}

std::string localeName() {
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

bool convert(iconv_t cd, const char *in, size_t inLength, std::string &out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[32];
    char *src = const_cast<char *>(in);
    char *dst = buf;
    size_t srcLeft = inLength, dstLeft = sizeof buf;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0)
        return false;
    out.assign(buf, size_t(dst - buf));
    return true;
}

} // namespace

struct NameDecoder::Converters {
    iconv_t toUtf8 = kNoConverter;
    iconv_t back = kNoConverter;
    bool ok() const { return toUtf8 != kNoConverter && back != kNoConverter; }
    ~Converters() {
        if (toUtf8 != kNoConverter)
            iconv_close(toUtf8);
        if (back != kNoConverter)
            iconv_close(back);
    }
};

std::string localeCodePage() {
    const std::string locale = localeName();
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "ru")
        return "CP866";
    if (language == "ja")
        return "CP932";
    if (language == "ko")
        return "CP949";
    if (language == "el")
        return "CP737";
    if (language == "zh") {
        const std::string territory = locale.size() >= 5 ? locale.substr(3, 2) : std::string();
        return territory == "TW" || territory == "HK" || territory == "MO" ? "CP950" : "CP936";
    }
    for (const char *central : {"cs", "sk", "pl", "hu", "sl", "hr", "bs", "ro"}) {
        if (language == central)
            return "CP852";
    }
    return kCp437;
}

bool usableEncoding(const std::string &encoding) {
    if (encoding.empty() || encoding == kUtf8)
        return true;
    // Converter suffixes ("//IGNORE") would change what a name reads as; only plain code pages are taken.
    if (encoding.size() < 3 || encoding.compare(0, 2, "CP") != 0 ||
        encoding.find_first_not_of("0123456789", 2) != std::string::npos)
        return false;
    const iconv_t cd = iconv_open(kUtf8, encoding.c_str());
    if (cd == kNoConverter)
        return false;
    iconv_close(cd);
    return true;
}

NameDecoder::NameDecoder(const std::string &encoding)
    : automatic_(encoding.empty()), codePage_(automatic_ ? localeCodePage() : encoding) {}

NameDecoder::~NameDecoder() = default;

std::string NameDecoder::decode(const std::string &raw, bool utf8Flag) {
    // Every way of reading gives plain ASCII as it is, and most names are nothing else.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return raw;
    if (codePage_ == kUtf8 || ((utf8Flag || automatic_) && isValidUtf8(raw)))
        return readUtf8(raw);
    if (codePage_ == kCp437)
        return cp437ToUtf8(raw);
    return throughCodePage(raw);
}

// A character is taken only where the code page writes it back as the very bytes it was read from:
// code pages that give two byte sequences the same character (CP932 has such pairs) would otherwise
// show two stored names alike. Anything else is escaped byte by byte.
std::string NameDecoder::throughCodePage(const std::string &raw) {
    if (!iconv_) {
        iconv_ = std::make_unique<Converters>();
        iconv_->toUtf8 = iconv_open(kUtf8, codePage_.c_str());
        iconv_->back = iconv_open(codePage_.c_str(), kUtf8);
    }
    std::string out;
    out.reserve(raw.size() * 2);
    std::string ch, again;
    for (size_t i = 0; i < raw.size();) {
        if (static_cast<unsigned char>(raw[i]) < 0x80) {
            out += raw[i++];
            continue;
        }
        size_t len = 0;
        bool read = false;
        for (size_t n = 1; iconv_->ok() && n <= kLongestChar && i + n <= raw.size() && !read; ++n) {
            len = n;
            read = convert(iconv_->toUtf8, raw.data() + i, n, ch);
            if (!read && errno != EINVAL)
                break; // not the start of a longer character either
        }
        if (read && convert(iconv_->back, ch.data(), ch.size(), again) && again == raw.substr(i, len)) {
            out += ch;
        } else {
            len = read ? len : 1;
            appendEscaped(out, raw, i, len);
        }
        i += len;
    }
    return out;
}

} // namespace kzunzip
