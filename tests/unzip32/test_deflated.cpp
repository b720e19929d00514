// Deflated data of every size takes its own way through the decoder: whole in one call, streamed, or
// streamed with the file written on a second thread. Each way must give the same bytes and report the
// same damage.
#include "Harness.h"

#include <tuple>

using namespace kztest;

namespace {

// The sizes of big.txt: within one buffer, a few buffers, past the size written on a second thread.
const char *const kSizes[] = {"100000", "3000000", "40000000"};

struct DamageOfData {
    const char *damage;
    const char *reason; // in the printed line; empty: intact
};

const DamageOfData kDamages[] = {
    {"intact", ""},
    {"flipped", "big.txt"},
    {"truncated", "big.txt"},
    {"longer", "holds more data than its stated size"},
    {"shorter", "holds less data than its stated size"},
};

// What the fixture writes: the same 4,000 lines over and over.
std::string textOfSize(size_t size) {
    std::string block;
    char line[64];
    for (size_t i = 0; i < 4000; ++i)
        block.append(line, size_t(std::snprintf(line, sizeof line, "line %zu of the text, %zu\n", i,
                                                i * 7919 % 10007)));
    std::string text;
    while (text.size() < size)
        text += block;
    text.resize(size);
    return text;
}

} // namespace

class DeflatedData : public ::testing::TestWithParam<std::tuple<const char *, DamageOfData>> {};

TEST_P(DeflatedData, GivesTheBytesOrReportsTheEntry) {
    const auto &[size, c] = GetParam();
    TempDir dir;
    const fs::path zip = makeFixture(dir, "decoding", {size, c.damage});
    const Outcome extracted = callEngine({.archive = zip, .extractDir = dir / "out"});
    EXPECT_EQ(readFile(dir / "out/two.txt"), "second entry");
    if (*c.reason == 0) {
        EXPECT_EQ(extracted.code, 0) << extracted.printed;
        EXPECT_TRUE(readFile(dir / "out/big.txt") == textOfSize(std::stoul(size)));
        return;
    }
    EXPECT_EQ(extracted.code, 2) << extracted.printed;
    EXPECT_TRUE(extracted.printedContains(c.reason)) << extracted.printed;
    EXPECT_FALSE(fs::exists(dir / "out/big.txt")) << "a damaged entry leaves no file";
}

INSTANTIATE_TEST_SUITE_P(Ways, DeflatedData,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::ValuesIn(kDamages)),
                         [](const auto &info) {
                             return std::string(std::get<1>(info.param).damage) + "_" +
                                    std::get<0>(info.param);
                         });
