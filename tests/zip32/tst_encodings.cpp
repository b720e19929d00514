// Adding to an archive whose names are stored in a code page: a file replaces the entry listed under its
// name in the archive's names encoding, and the entry then carries the name in UTF-8.
#include "ZipTestSupport.h"

#include <cstdlib>
#include <optional>

using namespace zt;

namespace {

std::string escaped(unsigned char byte) {
    const char32_t cp = 0x10FE00 + byte;
    return {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
            char(0x80 | (cp & 0x3F))};
}

struct EncodedAddCase {
    const char *label;
    const char *codec;    // how the archive's names were stored (Python codec, or "hex")
    std::string stored;   // the name stored in the archive
    const char *encoding; // the archive's names encoding; null automatic
    std::string file;     // the name of the file added
    bool replaces;
};

void PrintTo(const EncodedAddCase &c, std::ostream *os) {
    *os << c.label;
}

// Automatic reads by the locale: the C locale for these cases, the caller's again afterwards.
class NamesEncoding : public ZipTest, public ::testing::WithParamInterface<EncodedAddCase> {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        if (const char *old = std::getenv("LC_ALL"))
            oldLocale_ = old;
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        if (oldLocale_)
            setenv("LC_ALL", oldLocale_->c_str(), 1);
        else
            unsetenv("LC_ALL");
        ZipTest::TearDown();
    }

private:
    std::optional<std::string> oldLocale_;
};

} // namespace

TEST_P(NamesEncoding, AFileReplacesTheEntryListedUnderItsName) {
    const EncodedAddCase &c = GetParam();
    const std::string zip = path("names.zip");
    const std::string other = std::string(c.codec) == "hex" ? "6f746865722e747874" : "other.txt";
    ASSERT_EQ(runTool({"python3", KZ_ENCODED_NAMES_PY, zip, c.codec, c.stored, other}).exitCode, 0);
    writeFile(path(c.file), "added");

    const EngineResult r = runEngine({.archive = zip, .files = {path(c.file)}, .nameEncoding = c.encoding});
    ASSERT_EQ(r.code, 0);
    const Listing listing = readArchive(zip);
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), c.replaces ? 2u : 3u);
    EXPECT_EQ(r.printed.at(0).rfind(c.replaces ? "updating: " : "  adding: ", 0), 0u) << r.printed.at(0);
    if (c.replaces) {
        EXPECT_EQ(listing.entries[0].name, c.file) << "replaced in place, under the name written";
        EXPECT_EQ(listing.entries[0].data, "added");
        EXPECT_EQ(centralFlags(zip).at(c.file) & 0x800, 0x800) << "written names carry the UTF-8 flag";
    }
    EXPECT_EQ(listing.entries[1].name, "other.txt");
}

INSTANTIATE_TEST_SUITE_P(
    NamesEncoding, NamesEncoding,
    ::testing::Values(EncodedAddCase{"cp866", "cp866", "Привет.txt", "CP866", "Привет.txt", true},
                      EncodedAddCase{"cp932", "cp932", "ソース.txt", "CP932", "ソース.txt", true},
                      EncodedAddCase{"cp1251", "cp1251", "Отчёт.txt", "CP1251", "Отчёт.txt", true},
                      // Read as CP437, the stored name is another one: the file comes as a new entry.
                      EncodedAddCase{"automatic", "cp866", "Привет.txt", nullptr, "Привет.txt", false},
                      EncodedAddCase{"escaped", "hex", "98612e747874", "CP1251", escaped(0x98) + "a.txt",
                                     true}),
    [](const auto &info) { return std::string(info.param.label); });

// A delete names entries as they are listed: the entry shown under the name in the archive's names
// encoding goes, whatever bytes it is stored as.
TEST_P(NamesEncoding, ADeleteRemovesTheEntryListedUnderTheName) {
    const EncodedAddCase &c = GetParam();
    const std::string zip = path("names.zip");
    const std::string other = std::string(c.codec) == "hex" ? "6f746865722e747874" : "other.txt";
    ASSERT_EQ(runTool({"python3", KZ_ENCODED_NAMES_PY, zip, c.codec, c.stored, other}).exitCode, 0);

    EngineCall call{.archive = zip, .files = {c.file}, .nameEncoding = c.encoding};
    call.deleteEntries = true;
    const EngineResult r = runEngine(call);
    const Listing listing = readArchive(zip);
    ASSERT_TRUE(listing.ok);
    if (!c.replaces) {
        EXPECT_EQ(r.code, 12) << "read otherwise, no entry is listed under the name";
        EXPECT_EQ(listing.entries.size(), 2u);
        return;
    }
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "other.txt");
}
