#pragma once
// Readable firmware headers in test failure messages.

#include <ostream>

#include "catalogue/firmware_header.h"

namespace zel {

inline void PrintTo(const TBl3FileHeader& h, std::ostream* os)
{
    *os << "{class " << h.zel_class << ", ver " << h.zel_verH << "." << h.zel_verL << ", platform " << h.zel_platform
        << ", print " << h.zel_print << ", date \"" << h.zel_date << "\", bl " << h.zel_bl << " v" << h.zel_bl_ver
        << "}";
}

} // namespace zel
