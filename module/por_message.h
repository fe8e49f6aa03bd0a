#pragma once
// The POR message: the greeting a module's bootloader sends when it starts,
// a short frame of type 1. Bit 0 of its first data byte says the bootloader is
// ready. From 12 bytes on it carries the module's identity: class, platform
// and print (16 bits each, low byte first) at bytes 4..9, the bootloader's
// version and build at bytes 10 and 11, and the module's name up to the
// checksum.

#include <cstdint>
#include <span>
#include <string>

namespace zel {

// A frame that is a POR message of a ready bootloader.
bool isPorMessage(std::span<const std::uint8_t> frame);

// "POR<length>: " followed by every byte of the frame as two hex digits and a blank.
std::string porLine(std::span<const std::uint8_t> frame);

// Whether the frame carries the module-information part.
bool hasModuleInformation(std::span<const std::uint8_t> frame);
// "CL<class> PF<platform> PR<print> V<version> B<build> [<name>]", the name's
// bytes made text (catalogue/wire_text.h).
std::string moduleInformationLine(std::span<const std::uint8_t> frame);

} // namespace zel
