#pragma once
// A firmware version as the devices report it: one 16-bit word, the major
// number in the high byte and the minor number in the low byte. Records and
// machine-readable output write it one way, "major.minor" with the minor
// number in two digits ("1.10", "2.05"), the way the images name their own.

#include <cstdint>
#include <string>

#include "catalogue/firmware_header.h"

namespace zel {

// "1.10" for 0x010A.
std::string versionText(std::uint16_t word);

// The version word a module reports once it runs this image: the low bytes
// of the header's major and minor parts.
std::uint16_t versionWord(const TBl3FileHeader& header);

} // namespace zel
