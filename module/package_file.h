#pragma once
// The image package a DFU tool reads. An image of bootloader kind 5 is stored
// like every image, as a zlib stream of its package (a DFU package zip), so
// the package file receives the inflated stream: exactly the image size, the
// stream ending with its last stored byte.

#include <cstdint>
#include <filesystem>

namespace zel {

// Inflates the stored bytes into `file` (created or replaced). Reads no byte
// beyond storedSize. Throws std::runtime_error when the stream is damaged,
// inflates to another size than imageSize, ends early or runs on past its
// end, and std::system_error with the system's reason when the file can't be
// written.
void writeInflatedImage(const std::uint8_t* storedBytes, std::int32_t storedSize, std::int32_t imageSize,
    const std::filesystem::path& file);

} // namespace zel
