#include "module/por_message.h"

#include <cstdio>
#include <string_view>

#include "catalogue/wire_text.h"
#include "module/module_frames.h"

namespace zel {
namespace {

constexpr std::size_t kMinimumLength = 10;
constexpr std::size_t kInformationLength = 12;
constexpr std::size_t kNameAt = 12;

std::string littleEndianWord(std::span<const std::uint8_t> frame, std::size_t at)
{
    return std::to_string(frame[at] + 256U * frame[at + 1]);
}

} // namespace

bool isPorMessage(std::span<const std::uint8_t> frame)
{
    return frame.size() >= kMinimumLength && frameType(frame[0]) == kPorFrameType && (frame[2] & 0x01U);
}

std::string porLine(std::span<const std::uint8_t> frame)
{
    std::string line = "POR" + std::to_string(frame.size()) + ": ";
    char hex[4];
    for (const auto byte : frame) {
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        line += hex;
    }
    return line;
}

bool hasModuleInformation(std::span<const std::uint8_t> frame)
{
    return frame.size() >= kInformationLength;
}

std::string moduleInformationLine(std::span<const std::uint8_t> frame)
{
    // The name runs from byte 12 up to the byte before the checksum (none in a
    // 12-byte message). A module names itself in ASCII, but nothing on the
    // line holds it to that: its bytes are made text here, once.
    const std::size_t checksumAt = frame.size() - 1;
    const std::string_view name = checksumAt > kNameAt
        ? std::string_view(reinterpret_cast<const char*>(frame.data()) + kNameAt, checksumAt - kNameAt)
        : std::string_view();
    return "CL" + littleEndianWord(frame, 4) + " PF" + littleEndianWord(frame, 6) + " PR" + littleEndianWord(frame, 8)
        + " V" + std::to_string(frame[10]) + " B" + std::to_string(frame[11]) + " [" + wireText(name) + "]";
}

} // namespace zel
