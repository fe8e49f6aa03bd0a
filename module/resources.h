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

std::optional<std::span<const std::uint8_t>> findResource(std::string_view name);

// The resources compiled into the program.
std::span<const Resource> builtInResources();

// Test seam: makes findResource look in `resources` until called again;
// setResourceTable(builtInResources()) restores the built-in ones. The table
// must outlive its use. The program itself never calls this.
void setResourceTable(std::span<const Resource> resources);

} // namespace zel
