#pragma once
// The zlib stream of some bytes, as the image store keeps an image.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zel::test {

inline std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& plain)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

} // namespace zel::test
