#pragma once

#include <cstdint>
#include <span>

#include "catalogue/embedded_image.h"
#include "catalogue/firmware_header.h"

// The image store: the firmware images one job may choose from, by index.
//
//   index 0       the file slot: the header record read from a firmware header
//                 text (fileHeader). It has no image bytes of its own.
//   index 1..n    the images compiled into the program (firmware/manifest.txt),
//                 n = getImageCount(), or the images a test hands in.
//
// The stored bytes of an image are a zlib stream. The updater sends them to
// the module's bootloader unchanged and the bootloader inflates them, so the
// store never copies or inflates them.

namespace zel {

class ImageStore {
public:
    // The file slot's header is all zero with an empty date unless given.
    explicit ImageStore(std::span<const EmbeddedImage> images = embeddedImages(), TBl3FileHeader fileHeader = {});

    // Number of embedded images.
    int getImageCount() const;

    // Fills in the image at index and returns true; returns false for an index
    // that names no image. Before looking at index it resets header to a
    // default record with class, platform and print set to 0xFFFF (matches no
    // device), both sizes to 0 and storedBytes to nullptr, which is what an
    // unknown index yields. The file slot yields fileHeader and no bytes.
    bool getImage(int index, TBl3FileHeader& header, std::int32_t& imageSize, std::int32_t& storedSize,
        const std::uint8_t*& storedBytes) const;

    // The header record getImage yields for index.
    TBl3FileHeader getImageHeader(int index) const;

    std::span<const EmbeddedImage> images() const { return images_; }
    const TBl3FileHeader& fileHeader() const { return fileHeader_; }
    void setFileHeader(const TBl3FileHeader& header) { fileHeader_ = header; }

private:
    std::span<const EmbeddedImage> images_;
    TBl3FileHeader fileHeader_;
};

} // namespace zel
