#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/firmware_header.h"

namespace zel::embed {

// One [image] block of the firmware manifest (firmware/manifest.txt):
//
//   [image]
//   file              = zel5x0r2-wlan-1.10.zlib
//   class             = 26153
//   versionH          = 1
//   versionL          = 10
//   platform          = 18
//   print             = 31
//   date              = 01.07.2021 11:50:27
//   bootloader        = 4
//   bootloaderVersion = 0
//   imageSize         = 784724
//
// Every key is required once per block. Blanks around "=" are dropped, the
// value runs to the end of the line. Numbers are decimal, header values
// 0..65535, imageSize 1..2^31-1. Blank lines and lines starting with "#" are
// ignored.
struct ManifestImage {
    std::string file; // the stored zlib stream, relative to the manifest
    TBl3FileHeader header;
    std::int32_t imageSize = 0;
};

class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a manifest of at least one image. Throws ManifestError, naming the
// line, for anything it does not understand.
std::vector<ManifestImage> parseManifest(std::string_view text);

} // namespace zel::embed
