#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "catalogue/embedded_image.h"
#include "catalogue/firmware_header.h"

// The image store: the firmware images the updater can offer, by index.
//
//   index 0       the file slot: the header record read from a firmware header
//                 text (fileHeader). It has no image bytes of its own.
//   index 1..n    the images compiled into the program (firmware/manifest.txt),
//                 n = getImageCount().
//
// The stored bytes of an image are a zlib stream. The updater sends them to
// the module's bootloader unchanged and the bootloader inflates them, so the
// store never copies or inflates them.

namespace zel {

// The file slot's header record, all zero with an empty date at start. Only
// the header text reader writes it, and only while no update job runs.
extern TBl3FileHeader fileHeader;

// The image chosen for the next update: -1 none, 0 the file slot, 1..n an
// embedded image.
extern std::atomic<int> selectedImage;

// Number of embedded images.
int getImageCount();

// Fills in the image at index and returns true; returns false for an index
// that names no image. Before looking at index it resets header to a default
// record with class, platform and print set to 0xFFFF (matches no device),
// both sizes to 0 and storedBytes to nullptr, which is what an unknown index
// yields. The file slot yields fileHeader and no bytes.
bool getImage(int index, TBl3FileHeader& header, std::int32_t& imageSize, std::int32_t& storedSize,
    const std::uint8_t*& storedBytes);

// The header record getImage yields for index.
TBl3FileHeader getImageHeader(int index);

// Test seam: makes the store serve the given images instead of the embedded
// ones until called again; setImageCatalogue(embeddedImages()) restores them.
// The images must outlive their use. The program itself never calls this.
void setImageCatalogue(std::span<const EmbeddedImage> images);

} // namespace zel
