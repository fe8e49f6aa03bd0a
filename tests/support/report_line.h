#pragma once
// Report lines as the front ends print them: "hh-nn-ss -> text".

#include <cctype>
#include <string>

namespace zel::test {

inline constexpr std::size_t kStampLength = 12; // "hh-nn-ss -> "

inline bool hasTimeStamp(const std::string& line)
{
    if (line.size() < kStampLength || line.compare(8, 4, " -> ") != 0)
        return false;
    for (std::size_t i = 0; i < 8; ++i) {
        const bool separator = i == 2 || i == 5;
        if (separator ? line[i] != '-' : !std::isdigit(static_cast<unsigned char>(line[i])))
            return false;
    }
    return true;
}

} // namespace zel::test
