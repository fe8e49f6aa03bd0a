/*
 * Copies bytes one by one while a seeded generator, kept in the object, decides which are flipped,
 * dropped or doubled, so successive calls continue one random sequence.
 */
#include "tools/logger-sim/line_noise.h"

namespace zel::sim {

LineNoise::LineNoise(double rate, std::uint32_t seed)
    : rate_(rate)
    , random_(seed)
{
}

std::vector<std::uint8_t> LineNoise::carry(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + 1);
    if (rate_ <= 0) {
        out.assign(bytes.begin(), bytes.end());
        return out;
    }
    // The distribution requires a probability of at most 1; rates of 0 or less have returned above
    // without a draw.
    std::bernoulli_distribution strikes(rate_);
    std::uniform_int_distribution<int> what(0, 2);
    std::uniform_int_distribution<int> bit(0, 7);
    for (const std::uint8_t b : bytes) {
        if (!strikes(random_)) {
            out.push_back(b);
            continue;
        }
        ++struck_;
        switch (what(random_)) {
        case 0: // a bit read wrong
            // Exactly one bit changes: 0x41 struck at bit 3 arrives as 0x49.
            out.push_back(static_cast<std::uint8_t>(b ^ (1U << bit(random_))));
            break;
        case 1: // the byte lost
            break;
        default: // the byte seen twice
            out.push_back(b);
            out.push_back(b);
            break;
        }
    }
    return out;
}

} // namespace zel::sim
