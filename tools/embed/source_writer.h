#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "tools/embed/manifest.h"

namespace zel::embed {

// A manifest entry together with the contents of its file.
struct StoredImage {
    ManifestImage image;
    std::vector<std::uint8_t> bytes;
};

// Writes the C++ source that defines zel::embeddedImages() (see
// catalogue/embedded_image.h) over the given images, in the given order.
void writeCatalogueSource(std::ostream& out, std::span<const StoredImage> images);

// Writes a C++ source that defines `std::span<const std::uint8_t> zel::NAME()`
// over the bytes. Throws std::invalid_argument if name is not an identifier.
void writeResourceSource(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes);

} // namespace zel::embed
