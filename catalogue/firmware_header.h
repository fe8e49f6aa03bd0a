#pragma once

#include <cstdint>
#include <string>

namespace zel {

// The header record of a module firmware: which device class and platform the
// firmware is for, its version and build date, and which bootloader takes it.
// It comes either from a firmware header text or with an image compiled into
// the program.
struct TBl3FileHeader {
    std::uint16_t zel_class = 0; // device class the firmware belongs to
    std::uint16_t zel_verH = 0; // version, major part
    std::uint16_t zel_verL = 0; // version, minor part
    std::uint16_t zel_platform = 0; // hardware platform
    std::uint16_t zel_print = 0; // circuit board ("print") variant
    std::string zel_date; // build date, "dd.mm.yyyy hh:mm:ss"
    std::uint16_t zel_bl = 0; // bootloader kind that installs it
    std::uint16_t zel_bl_ver = 0; // version of that bootloader

    friend bool operator==(const TBl3FileHeader&, const TBl3FileHeader&) = default;
};

} // namespace zel
