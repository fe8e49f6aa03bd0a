#pragma once
// The DFU tool reports its progress as lines of two whole numbers, done and
// total, separated by a slash ("40960/196608"), or by blanks only.

#include <cstdint>
#include <string_view>

namespace zel {

// True when `line` is a progress line; it then yields the two numbers.
//
// The line is split into fields at every run of slashes, blanks or control
// characters; those at the start and end are ignored. A field that
// begins with a double quotation mark runs to the closing one and keeps its
// blanks and slashes. A progress line has exactly two fields, both whole
// numbers in the signed 32-bit range.
bool parseProgress(std::string_view line, std::int32_t& done, std::int32_t& total);

} // namespace zel
