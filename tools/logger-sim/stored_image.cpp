/*
 * Checks stored bytes in two stages: zlib inflation into memory, then the ESP32 image check on the
 * result. The first fault comes back as text and stops the work, so the image check only sees a
 * buffer of exactly the expected size.
 */
#include "tools/logger-sim/stored_image.h"

#define ZLIB_CONST
#include <zlib.h>

#include <vector>

#include "tools/logger-sim/esp32_image.h"

namespace zel::sim {
namespace {

// Inflates in one go into room for one byte more than the image size, so a
// stream that inflates too far shows in the size.
std::string inflateFault(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& image)
{
    const std::size_t imageSize = image.size() - 1;
    z_stream z{};
    z.next_in = stored.data();
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = image.data();
    z.avail_out = static_cast<uInt>(image.size());
    if (inflateInit(&z) != Z_OK)
        return "cannot inflate";
    const int status = inflate(&z, Z_FINISH);
    const std::string message = z.msg ? z.msg : "";
    const std::size_t inflated = z.total_out;
    const std::size_t leftOver = z.avail_in;
    inflateEnd(&z);
    // Drops the spare byte, so on success the caller's buffer holds just the image.
    image.resize(inflated);
    // Comes before the status checks because running out of room would otherwise read as a short
    // stream: with an image size of 4, a 9-byte result stops at 5.
    if (inflated > imageSize)
        return "inflates to more than " + std::to_string(imageSize) + " bytes";
    if (status == Z_DATA_ERROR || status == Z_STREAM_ERROR || status == Z_NEED_DICT)
        return "no valid zlib stream: " + message;
    if (status != Z_STREAM_END)
        return "the zlib stream is cut short";
    if (inflated != imageSize)
        return "inflates to " + std::to_string(inflated) + " bytes, not " + std::to_string(imageSize);
    // Inflation stops at the stream's own end, leaving trailing input counted in avail_in.
    if (leftOver != 0)
        return std::to_string(leftOver) + " stored bytes after the end of the zlib stream";
    return {};
}

} // namespace

std::string storedImageFault(std::span<const std::uint8_t> stored, std::size_t imageSize)
{
    std::vector<std::uint8_t> image(imageSize + 1);
    if (auto fault = inflateFault(stored, image); !fault.empty())
        return fault;
    return esp32ImageFault(image);
}

} // namespace zel::sim
