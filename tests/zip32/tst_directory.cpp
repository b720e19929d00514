// The directory edits of an add in place: records moved to where the new entries landed (with Zip64
// offsets where the classic field no longer holds them) and end records that read back as written.
#include "ZipTestSupport.h"

#include "DirectoryEnd.h"

#include <fcntl.h>
#include <unistd.h>

using namespace zt;
using zip32::DirectoryEnd;

namespace {

void put(std::string &s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
}

uint64_t get(const std::string &s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

// A central directory record; `zip64` holds the values of its Zip64 field (none when empty).
std::string record(const std::string &name, uint32_t csize, uint32_t size, uint32_t offset,
                   const std::vector<uint64_t> &zip64 = {}) {
    std::string extra;
    if (!zip64.empty()) {
        put(extra, 1, 2);
        put(extra, zip64.size() * 8, 2);
        for (uint64_t v : zip64)
            put(extra, v, 8);
    }
    put(extra, 0x5455, 2); // a field after it, which must stay whole
    put(extra, 5, 2);
    extra += std::string("\1\0\0\0\0", 5);
    std::string r;
    put(r, 0x02014b50, 4);
    put(r, 0x031e, 2); // made by
    put(r, 20, 2);     // needed
    put(r, 0, 2);
    put(r, 8, 2);
    put(r, 0, 4);
    put(r, 0x12345678, 4);
    put(r, csize, 4);
    put(r, size, 4);
    put(r, name.size(), 2);
    put(r, extra.size(), 2);
    put(r, 0, 2);
    put(r, 0, 2);
    put(r, 0, 2);
    put(r, 0, 4);
    put(r, offset, 4);
    return r + name + extra;
}

// The local header offset a record gives, from its classic field or its Zip64 field.
uint64_t offsetOf(const std::string &r) {
    if (get(r, 42, 4) != 0xFFFFFFFF)
        return get(r, 42, 4);
    const size_t extraAt = 46 + get(r, 28, 2);
    const size_t skip = (get(r, 24, 4) == 0xFFFFFFFF ? 8 : 0) + (get(r, 20, 4) == 0xFFFFFFFF ? 8 : 0);
    for (size_t p = extraAt; p + 4 <= extraAt + get(r, 30, 2); p += 4 + get(r, p + 2, 2)) {
        if (get(r, p, 2) == 1)
            return get(r, p + 4 + skip, 8);
    }
    return ~uint64_t(0);
}

struct MoveCase {
    const char *label;
    std::string before;
    uint64_t base;
    uint64_t offset;  // expected after the move
    bool zip64Offset; // the offset ends in the Zip64 field
};

void PrintTo(const MoveCase &c, std::ostream *os) {
    *os << c.label;
}

class DirectoryMove : public ZipTest, public ::testing::WithParamInterface<MoveCase> {};

} // namespace

TEST_P(DirectoryMove, RecordPointsWhereItsEntryLanded) {
    const MoveCase &c = GetParam();
    std::string records = c.before + record("next.txt", 10, 20, 500);
    ASSERT_TRUE(zip32::moveRecords(records, c.base));
    ASSERT_TRUE(zip32::recordsAre(records, {"a.txt", "next.txt"}));
    const std::string moved = records.substr(0, size_t(46 + get(records, 28, 2) + get(records, 30, 2)));
    EXPECT_EQ(offsetOf(moved), c.offset);
    EXPECT_EQ(offsetOf(records.substr(moved.size())), 500 + c.base);
    EXPECT_EQ(get(moved, 42, 4) == 0xFFFFFFFF, c.zip64Offset);
    if (c.zip64Offset && get(c.before, 42, 4) != 0xFFFFFFFF) {
        EXPECT_GE(get(moved, 6, 2), 45u) << "version needed";
    }
    // The sizes and the other extra field are untouched.
    EXPECT_EQ(get(moved, 20, 4), get(c.before, 20, 4));
    EXPECT_EQ(get(moved, 24, 4), get(c.before, 24, 4));
    EXPECT_NE(moved.find(std::string("UT\5\0\1\0\0\0\0", 9)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, DirectoryMove,
    ::testing::Values(MoveCase{"Classic", record("a.txt", 10, 20, 100), 1000, 1100, false},
                      MoveCase{"OffsetOutgrowsClassicField", record("a.txt", 10, 20, 100), 0xFFFFFFF0,
                               0x100000054, true},
                      MoveCase{"WithZip64SizesOutgrows",
                               record("a.txt", 0xFFFFFFFF, 0xFFFFFFFF, 100, {5000000000, 4900000000}),
                               0xFFFFFFF0, 0x100000054, true},
                      MoveCase{"OffsetAlreadyInZip64", record("a.txt", 10, 20, 0xFFFFFFFF, {0x100000000}),
                               0x10, 0x100000010, true}),
    [](const auto &info) { return std::string(info.param.label); });

struct EndCase {
    const char *label;
    uint64_t entries, offset, size;
    bool zip64;
};

void PrintTo(const EndCase &c, std::ostream *os) {
    *os << c.label;
}

class DirectoryEndRecords : public ZipTest, public ::testing::WithParamInterface<EndCase> {};

// End records read back as written; the directory is taken to sit right before them.
TEST_P(DirectoryEndRecords, ReadBackAsWritten) {
    const EndCase &c = GetParam();
    const std::string end = zip32::endRecords(c.entries, c.offset, c.size, "a comment");
    EXPECT_EQ(end.find(std::string("PK\6\6", 4)) == 0, c.zip64);
    // Written at offset + size of a file that is sparse up to there.
    const int fd = open(path("end.bin").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, end.data(), end.size(), off_t(c.offset + c.size)), ssize_t(end.size()));
    DirectoryEnd read;
    EXPECT_TRUE(zip32::readDirectoryEnd(fd, 0, c.offset + c.size + end.size(), read));
    close(fd);
    EXPECT_EQ(read.entries, c.entries);
    EXPECT_EQ(read.offset, c.offset);
    EXPECT_EQ(read.size, c.size);
    EXPECT_EQ(read.comment, "a comment");
}

INSTANTIATE_TEST_SUITE_P(InPlace, DirectoryEndRecords,
                         ::testing::Values(EndCase{"Classic", 3, 5000, 200, false},
                                           EndCase{"ManyEntries", 70000, 9000000, 5000000, true},
                                           EndCase{"LastClassicCount", 65534, 100, 50, false},
                                           EndCase{"FarOffset", 2, 0x100000000, 100, true}),
                         [](const auto &info) { return std::string(info.param.label); });
