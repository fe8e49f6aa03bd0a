// The simulated line's noise: seeded, at its rate, and only ever a lost, a
// doubled or a changed byte.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <numeric>
#include <vector>

#include "tools/logger-sim/line_noise.h"

namespace zel::sim {
namespace {

std::vector<std::uint8_t> countingBytes(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(LineNoise, ACleanLineCarriesEveryByte)
{
    LineNoise noise(0, 7);
    const auto bytes = countingBytes(1000);
    EXPECT_EQ(noise.carry(bytes), bytes);
    EXPECT_EQ(noise.struck(), 0U);
}

TEST(LineNoise, TheSameSeedGivesTheSameNoise)
{
    const auto bytes = countingBytes(5000);
    LineNoise a(0.01, 42);
    LineNoise b(0.01, 42);
    LineNoise other(0.01, 43);
    const auto fromA = a.carry(bytes);
    EXPECT_EQ(fromA, b.carry(bytes));
    EXPECT_NE(fromA, other.carry(bytes));
    EXPECT_NE(fromA, bytes);
}

TEST(LineNoise, StrikesAboutTheRateAskedFor)
{
    LineNoise noise(0.01, 3);
    noise.carry(countingBytes(100000));
    EXPECT_GT(noise.struck(), 800U);
    EXPECT_LT(noise.struck(), 1200U);
}

// With every byte struck, each comes out changed in one bit, lost or doubled:
// the output is read back against the input under those three. The input is
// the 16 words of a Hamming (7,4) code, three bits apart from each other, so a
// byte with one bit wrong is still told from its neighbours.
TEST(LineNoise, EveryStrikeIsALostDoubledOrChangedByte)
{
    const std::vector<std::uint8_t> bytes{
        0x00, 0x69, 0x2A, 0x43, 0x4C, 0x25, 0x66, 0x0F, 0x70, 0x19, 0x5A, 0x33, 0x3C, 0x55, 0x16, 0x7F};
    LineNoise noise(1, 11);
    const auto out = noise.carry(bytes);
    EXPECT_EQ(noise.struck(), bytes.size());
    std::size_t at = 0;
    int lost = 0, doubled = 0, changed = 0;
    for (const std::uint8_t b : bytes) {
        if (at + 1 < out.size() && out[at] == b && out[at + 1] == b) {
            ++doubled;
            at += 2;
        } else if (at < out.size() && std::popcount(static_cast<unsigned>(out[at] ^ b)) == 1) {
            ++changed;
            at += 1;
        } else {
            ++lost;
        }
    }
    EXPECT_EQ(at, out.size());
    EXPECT_GT(lost, 0);
    EXPECT_GT(doubled, 0);
    EXPECT_GT(changed, 0);
}

} // namespace
} // namespace zel::sim
