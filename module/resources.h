#pragma once
// Files the program carries inside itself, found by name regardless of case.
// UPDATE_PROG is the DFU tool for modules of bootloader kind 5 (zel-ble-dfu,
// compiled in at build time).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zel {

struct Resource {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};

// The bytes of the resource `name` in `resources`.
std::optional<std::span<const std::uint8_t>> findResource(std::span<const Resource> resources, std::string_view name);

// The resources compiled into the program.
std::span<const Resource> builtInResources();

} // namespace zel
