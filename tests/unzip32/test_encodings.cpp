// Names without the UTF-8 flag, read in the code page chosen for the archive (or the locale's): how each
// reads, that every listed name leads back to its own entry, and that a wrong choice breaks nothing.
#include "Harness.h"

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace kztest;

namespace {

// The shown form of a byte the reading cannot take.
std::string escaped(unsigned char byte) {
    const char32_t cp = 0x10FE00 + byte;
    return {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
            char(0x80 | (cp & 0x3F))};
}

// An archive of the names stored with the Python codec (or "hex": the names are their bytes); each
// entry holds its stored bytes in hexadecimal.
fs::path encodedArchive(const TempDir &dir, const std::string &codec, const std::vector<std::string> &names) {
    const fs::path out = dir / ("names-" + codec + ".zip");
    std::vector<std::string> argv{"python3", KZ_ENCODED_NAMES_PY, out.string(), codec};
    argv.insert(argv.end(), names.begin(), names.end());
    EXPECT_EQ(runTool(argv).exitCode, 0);
    return out;
}

// The choice for the archive, taken back at the end of the test.
class Chosen {
public:
    Chosen(const fs::path &archive, const char *encoding) : archive_(archive.string()) {
        EXPECT_EQ(UzpSetNameEncoding(archive_.c_str(), encoding), 0) << encoding;
    }
    ~Chosen() { UzpSetNameEncoding(archive_.c_str(), nullptr); }

private:
    std::string archive_;
};

// The locale in LC_ALL for the test, put back at its end.
class Locale {
public:
    explicit Locale(const char *name) {
        if (const char *old = std::getenv("LC_ALL"))
            old_ = old;
        setenv("LC_ALL", name, 1);
    }
    ~Locale() {
        if (old_.empty())
            unsetenv("LC_ALL");
        else
            setenv("LC_ALL", old_.c_str(), 1);
    }

private:
    std::string old_;
};

std::vector<std::string> listedNames(const fs::path &zip) {
    const Outcome out = callEngine({.archive = zip, .list = true});
    EXPECT_EQ(out.code, 0) << out.printed;
    std::vector<std::string> names;
    for (const Listed &l : out.listed)
        names.push_back(l.name);
    return names;
}

struct DecodingCase {
    const char *label;
    const char *encoding; // as chosen; "" automatic in the C locale
    const char *codec;    // how the name was stored
    std::string stored;
    std::string shown;
};

void PrintTo(const DecodingCase &c, std::ostream *os) {
    *os << c.label;
}

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

} // namespace

TEST_P(Decoding, ListsTheNameAndExtractsItUnderIt) {
    const DecodingCase &c = GetParam();
    const Locale locale("C");
    TempDir dir;
    const fs::path zip = encodedArchive(dir, c.codec, {c.stored});
    const Chosen chosen(zip, c.encoding);
    ASSERT_EQ(listedNames(zip), std::vector<std::string>{c.shown});

    // The name as listed leads back to its entry, and the file is written under it.
    const fs::path out = dir / "out";
    const Outcome extracted = callEngine({.archive = zip, .extractDir = out, .names = {c.shown}});
    ASSERT_EQ(extracted.code, 0) << extracted.printed;
    EXPECT_FALSE(readFile(out / c.shown).empty());
    if (std::string(c.codec) == "hex") {
        EXPECT_EQ(readFile(out / c.shown), c.stored) << "the entry of those bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Decoding,
    ::testing::Values(
        DecodingCase{"cp866", "CP866", "cp866", "Привет/мир.txt", "Привет/мир.txt"},
        DecodingCase{"cp1251", "CP1251", "cp1251", "Отчёт 2024.doc", "Отчёт 2024.doc"},
        // The second byte of "ソ" is a backslash in ASCII: read as a folder separator without the code page.
        DecodingCase{"cp932", "CP932", "cp932", "日本語/ソース.txt", "日本語/ソース.txt"},
        DecodingCase{"cp936", "CP936", "gbk", "中文文件.txt", "中文文件.txt"},
        DecodingCase{"cp950", "CP950", "cp950", "繁體中文.txt", "繁體中文.txt"},
        DecodingCase{"cp949", "CP949", "cp949", "한국어.txt", "한국어.txt"},
        DecodingCase{"cp1253", "CP1253", "cp1253", "Ελλάδα.txt", "Ελλάδα.txt"},
        DecodingCase{"cp852", "CP852", "cp852", "Čeština.txt", "Čeština.txt"},
        DecodingCase{"cp850", "CP850", "cp850", "Ñandú.txt", "Ñandú.txt"},
        DecodingCase{"cp1250", "CP1250", "cp1250", "Łódź.txt", "Łódź.txt"},
        DecodingCase{"cp1252", "CP1252", "cp1252", "Café.txt", "Café.txt"},
        DecodingCase{"cp437", "CP437", "cp437", "Grüße.txt", "Grüße.txt"},
        // Automatic in the C locale: UTF-8 where the bytes are UTF-8, else code page 437.
        DecodingCase{"automaticutf8", "", "utf-8", "Grüße.txt", "Grüße.txt"},
        DecodingCase{"automaticcp437", "", "cp437", "Grüße.txt", "Grüße.txt"},
        // A byte the code page leaves undefined is escaped, and the name still leads to the entry.
        DecodingCase{"cp1251undefined", "CP1251", "hex", "98612e747874", escaped(0x98) + "a.txt"},
        DecodingCase{"cp932lonelead", "CP932", "hex", "81202e747874", escaped(0x81) + " .txt"},
        DecodingCase{"cp932cutlead", "CP932", "hex", "612e74787493", "a.txt" + escaped(0x93)},
        // Two byte pairs of CP932 give the same character: only the one it writes back reads as it.
        DecodingCase{"cp932writtenform", "CP932", "hex", "fa5c2e747874", "纊.txt"},
        DecodingCase{"cp932otherform", "CP932", "hex", "ed402e747874",
                     escaped(0xED) + escaped(0x40) + ".txt"},
        DecodingCase{"utf8invalid", "UTF-8", "hex", "8fe0a8612e747874",
                     escaped(0x8F) + escaped(0xE0) + escaped(0xA8) + "a.txt"},
        // An escape's own bytes stored as UTF-8 are escaped in turn, so no two names read alike.
        DecodingCase{"utf8escaperange", "UTF-8", "hex", "f48fba812e747874",
                     escaped(0xF4) + escaped(0x8F) + escaped(0xBA) + escaped(0x81) + ".txt"}),
    [](const auto &info) { return std::string(info.param.label); });

// Automatic reads names that are no UTF-8 in the DOS code page of the user's locale.
struct LocaleCase {
    const char *locale;
    const char *codec;
    const char *name;
};

class AutomaticByLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(AutomaticByLocale, ReadsTheLocalesCodePage) {
    const LocaleCase &c = GetParam();
    const Locale locale(c.locale);
    TempDir dir;
    const fs::path zip = encodedArchive(dir, c.codec, {c.name});
    EXPECT_EQ(listedNames(zip), std::vector<std::string>{c.name}) << c.locale;
}

INSTANTIATE_TEST_SUITE_P(Locales, AutomaticByLocale,
                         ::testing::Values(LocaleCase{"ru_RU.UTF-8", "cp866", "Привет.txt"},
                                           LocaleCase{"ja_JP.UTF-8", "cp932", "日本語.txt"},
                                           LocaleCase{"zh_CN.UTF-8", "gbk", "中文.txt"},
                                           LocaleCase{"zh_TW.UTF-8", "cp950", "繁體.txt"},
                                           LocaleCase{"ko_KR.UTF-8", "cp949", "한국어.txt"},
                                           LocaleCase{"pl_PL.UTF-8", "cp852", "Łódź.txt"},
                                           LocaleCase{"el_GR.UTF-8", "cp737", "Ελλάδα.txt"},
                                           LocaleCase{"de_DE.UTF-8", "cp437", "Grüße.txt"}),
                         [](const auto &info) {
                             std::string name = info.param.locale;
                             return name.substr(0, name.find('.')).erase(2, 1);
                         });

// A wrong choice gives wrong names, never a failed listing: every entry is listed under a name of its
// own and extracted whole under it.
struct WrongCase {
    const char *codec;
    const char *chosen;
};

class WrongChoice : public ::testing::TestWithParam<WrongCase> {};

TEST_P(WrongChoice, ListsAndExtractsEveryEntry) {
    const WrongCase &c = GetParam();
    TempDir dir;
    const std::vector<std::string> names{"Привет/мир.txt", "Отчёт.txt", "файл с пробелом.txt", "ёжик.txt"};
    const fs::path zip = encodedArchive(dir, c.codec, names);
    const Chosen chosen(zip, c.chosen);
    const std::vector<std::string> listed = listedNames(zip);
    ASSERT_EQ(listed.size(), names.size());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), names.size()) << "names alike";

    const fs::path out = dir / "out";
    const Outcome extracted = callEngine({.archive = zip, .extractDir = out});
    ASSERT_EQ(extracted.code, 0) << extracted.printed;
    std::set<std::string> contents;
    for (const std::string &name : listed) {
        ASSERT_TRUE(fs::is_regular_file(out / name)) << name;
        contents.insert(readFile(out / name));
    }
    EXPECT_EQ(contents.size(), names.size()) << "each file comes from an entry of its own";
}

INSTANTIATE_TEST_SUITE_P(Choices, WrongChoice,
                         ::testing::Values(WrongCase{"cp866", "CP932"}, WrongCase{"cp1251", "CP932"},
                                           WrongCase{"cp1251", "UTF-8"}, WrongCase{"cp866", "CP949"},
                                           WrongCase{"cp866", "CP1251"}),
                         [](const auto &info) {
                             std::string name = std::string(info.param.codec) + "as" + info.param.chosen;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(NamesEncoding, AnotherChoiceRereadsTheUnchangedArchive) {
    const Locale locale("C");
    TempDir dir;
    const fs::path zip = encodedArchive(dir, "cp866", {"Привет.txt"});
    EXPECT_NE(listedNames(zip), std::vector<std::string>{"Привет.txt"}) << "read as CP437 first";
    {
        const Chosen chosen(zip, "CP866");
        EXPECT_EQ(listedNames(zip), std::vector<std::string>{"Привет.txt"});
    }
    EXPECT_NE(listedNames(zip), std::vector<std::string>{"Привет.txt"}) << "the automatic reading again";
}

TEST(NamesEncoding, TheUnicodePathFieldGoesBeforeTheChoice) {
    TempDir dir;
    const fs::path zip = dir / "unicode.zip";
    // Info-ZIP's zip stores the name as it is and its UTF-8 in the field; here the stored bytes are CP437.
    const char *script = R"(
import struct, sys, zipfile, zlib
raw = 'Grüße.txt'.encode('cp437')
utf8 = 'Straße.txt'.encode()
field = struct.pack('<HHBI', 0x7075, 5 + len(utf8), 1, zlib.crc32(raw)) + utf8
class Raw(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return raw, self.flag_bits & ~0x800
zi = Raw('x', (2020, 1, 1, 0, 0, 0))
zi.extra = field
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zi, b'field')
)";
    ASSERT_EQ(runPython(script, {zip.string()}), 0);
    const Chosen chosen(zip, "CP1251");
    EXPECT_EQ(listedNames(zip), std::vector<std::string>{"Straße.txt"});
}

TEST(NamesEncoding, RefusesWhatItCannotRead) {
    TempDir dir;
    const fs::path zip = encodedArchive(dir, "cp866", {"Привет.txt"});
    const Chosen chosen(zip, "CP866");
    // Names that are no code pages of the converter's CP family, and no archive, leave the choice as it was.
    for (const char *encoding : {"SHIFT_JIS", "CP99999", "latin1", "CP866//IGNORE"})
        EXPECT_EQ(UzpSetNameEncoding(zip.string().c_str(), encoding), 10) << encoding;
    EXPECT_EQ(UzpSetNameEncoding(nullptr, "CP866"), 10);
    EXPECT_EQ(UzpSetNameEncoding("", "CP866"), 10);
    EXPECT_EQ(listedNames(zip), std::vector<std::string>{"Привет.txt"});
}
