#pragma once
// Noise on the simulated line: a USB serial adapter on a long cable next to a
// switching power supply loses a byte now and then, sees one twice, or reads
// a bit wrong. Each byte that crosses the line is struck with the given
// probability by one of the three, chosen at random. The generator is seeded,
// so the same bytes in the same order meet the same noise.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace zel::sim {

class LineNoise {
public:
    // `rate`: the chance of each byte to be struck; 0: a clean line.
    LineNoise(double rate, std::uint32_t seed);

    // The bytes as they arrive at the far end of the line.
    std::vector<std::uint8_t> carry(std::span<const std::uint8_t> bytes);
    // How many bytes the noise struck so far.
    std::uint64_t struck() const { return struck_; }

private:
    double rate_;
    std::mt19937 random_;
    std::uint64_t struck_ = 0;
};

} // namespace zel::sim
