/*
 * Packs a header's two version parts into one word and formats such a word; a part above 255 loses
 * its high byte.
 */
#include "catalogue/firmware_version.h"

#include <cstdio>

namespace zel {

std::string versionText(std::uint16_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", unsigned{word} >> 8, unsigned{word} & 0xFFU);
    return text;
}

std::uint16_t versionWord(const TBl3FileHeader& header)
{
    return static_cast<std::uint16_t>(((header.zel_verH & 0xFFU) << 8) | (header.zel_verL & 0xFFU));
}

} // namespace zel
