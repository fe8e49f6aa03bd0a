#pragma once
// The fingerprint of an image's stored bytes: their SHA-256, which names the
// exact bytes a module was given in records and machine-readable output.

#include <cstdint>
#include <span>
#include <string>

namespace zel {

// Lower-case hex SHA-256 of `bytes`.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace zel
