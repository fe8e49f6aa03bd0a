#include "module/resources.h"

#include <algorithm>
#include <cctype>

namespace zel {

// Generated at build time from the built DFU tool.
std::span<const std::uint8_t> updateProg();

namespace {

std::span<const Resource>& table()
{
    static std::span<const Resource> resources = builtInResources();
    return resources;
}

bool sameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace

std::span<const Resource> builtInResources()
{
    static const Resource builtIn[] = {{"UPDATE_PROG", updateProg()}};
    return builtIn;
}

void setResourceTable(std::span<const Resource> resources)
{
    table() = resources;
}

std::optional<std::span<const std::uint8_t>> findResource(std::string_view name)
{
    for (const Resource& resource : table())
        if (sameName(resource.name, name))
            return resource.bytes;
    return std::nullopt;
}

} // namespace zel
