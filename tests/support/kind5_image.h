#pragma once
// An image of bootloader kind 5 for the simulated module, as the image store
// keeps one: the header the module takes (class 26153, V1.10, platform 18,
// print 31) with the sizes of a DFU package and its deflated bytes.

#include <cstdint>
#include <vector>

#include "catalogue/embedded_image.h"

namespace zel::test {

inline TBl3FileHeader kind5Header()
{
    return {.zel_class = 26153,
        .zel_verH = 1,
        .zel_verL = 10,
        .zel_platform = 18,
        .zel_print = 31,
        .zel_date = "15.12.2026 10:00:00",
        .zel_bl = 5,
        .zel_bl_ver = 1};
}

// `stored` is the deflated `package` and must outlive the image;
// `imageSizeDelta` makes the header's image size lie by so many bytes.
inline EmbeddedImage kind5Image(
    const std::vector<std::uint8_t>& package, const std::vector<std::uint8_t>& stored, std::int32_t imageSizeDelta = 0)
{
    return {kind5Header(), static_cast<std::int32_t>(package.size()) + imageSizeDelta,
        static_cast<std::int32_t>(stored.size()), stored.data()};
}

} // namespace zel::test
