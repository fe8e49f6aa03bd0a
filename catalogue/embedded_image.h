#pragma once

#include <cstdint>
#include <span>

#include "catalogue/firmware_header.h"

namespace zel {

// A firmware image compiled into the program. The stored bytes are the zlib
// stream exactly as the module's bootloader takes it; the bootloader inflates
// it to imageSize bytes while it writes the module's flash.
struct EmbeddedImage {
    TBl3FileHeader header;
    std::int32_t imageSize; // inflated size in bytes
    std::int32_t storedSize; // size of the zlib stream in bytes
    const std::uint8_t* storedBytes; // the zlib stream, storedSize bytes
};

// The images listed in firmware/manifest.txt, in manifest order. Defined in a
// source that zel-embed generates at build time.
std::span<const EmbeddedImage> embeddedImages();

} // namespace zel
