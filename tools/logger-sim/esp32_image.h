#pragma once
// Espressif's ESP32 application image, as the radio module's bootloader checks
// it before it starts a new firmware:
//
//   0..7    header: magic 0xE9, segment count, SPI mode, SPI speed and size,
//           entry point (u32)
//   8..23   extended header: WP pin, SPI drive strengths, chip id (u16 at 12,
//           0 = ESP32), minimum chip revision, reserved, and at 23 whether a
//           SHA-256 digest follows the image (1)
//   24..    the segments, each a load address (u32), a data length (u32, a
//           multiple of 4) and the data
//   then    zero padding up to the last byte of a 16-byte block, which holds
//           the checksum: 0xEF xor every segment data byte
//   then    the SHA-256 digest of everything before it
//
// Whatever follows the digest, up to the image size, is erased flash (0xFF).

#include <cstdint>
#include <span>
#include <string>

namespace zel::sim {

// Empty for a valid image, otherwise what is wrong with it.
std::string esp32ImageFault(std::span<const std::uint8_t> image);

} // namespace zel::sim
