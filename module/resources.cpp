/*
 * Finds embedded files by a linear search in which the first matching name wins; the built-in
 * table holds views of the bytes, not copies.
 */
#include "module/resources.h"

#include <algorithm>
#include <cctype>

namespace zel {

// Generated at build time from the built DFU tool.
std::span<const std::uint8_t> updateProg();

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // toupper is undefined for negative values other than EOF, hence the casts.
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace

std::span<const Resource> builtInResources()
{
    // Static, because the returned span still points into this array after the call.
    static const Resource builtIn[] = {{"UPDATE_PROG", updateProg()}};
    return builtIn;
}

std::optional<std::span<const std::uint8_t>> findResource(std::span<const Resource> resources, std::string_view name)
{
    for (const Resource& resource : resources)
        if (sameName(resource.name, name))
            return resource.bytes;
    return std::nullopt;
}

} // namespace zel
