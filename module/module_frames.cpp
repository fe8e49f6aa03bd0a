/*
 * Builds and checks the frames of the bootloader link. The first byte alone decides the layout:
 * its type selects header size, trailer size and checksum, so building, measuring and checking all
 * go through the same helpers and cannot disagree. Both checksums run over tables worked out at
 * compile time.
 */
#include "module/module_frames.h"

#include <algorithm>
#include <array>

namespace zel {
namespace {

// Each entry is the remainder of one byte, taken lowest bit first. Entry 128 shifts down to 1 in
// seven steps, and the eighth turns it into the polynomial itself.
template <typename T> constexpr std::array<T, 256> reflectedTable(T polynomial)
{
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) ? (crc >> 1) ^ polynomial : crc >> 1;
        table[i] = static_cast<T>(crc);
    }
    return table;
}

constexpr auto kCrc16Table = reflectedTable<std::uint16_t>(0x8408);
constexpr auto kCrc8Table = reflectedTable<std::uint8_t>(0xE0);

} // namespace

std::uint8_t frameType(std::uint8_t firstByte)
{
    // The other four bits are dropped, so 0x78 and 0xFF both give type 15.
    return static_cast<std::uint8_t>((firstByte >> 3) & 0x0FU);
}

bool isLongFrame(std::uint8_t firstByte)
{
    return frameType(firstByte) == kLongFrameType;
}

std::uint8_t frameFirstByte(std::uint8_t type)
{
    return static_cast<std::uint8_t>((type & 0x0FU) << 3);
}

std::size_t frameHeaderSize(std::uint8_t firstByte)
{
    return isLongFrame(firstByte) ? 3 : 2;
}

std::size_t frameTrailerSize(std::uint8_t firstByte)
{
    return isLongFrame(firstByte) ? 2 : 1;
}

std::uint16_t frameCRC16(const std::uint8_t* data, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ data[i]) & 0xFFU]);
    return static_cast<std::uint16_t>(crc ^ 0xFFFFU);
}

std::uint8_t frameCRC8(const std::uint8_t* data, std::size_t count)
{
    std::uint8_t crc = 0xFF;
    // The whole 8-bit remainder goes into the index, so no shifted part is left to combine as
    // there is in the 16-bit loop.
    for (std::size_t i = 0; i < count; ++i)
        crc = kCrc8Table[crc ^ data[i]];
    return static_cast<std::uint8_t>(crc ^ 0xFFU);
}

// 300 data bytes in a long frame give the length bytes 0x2C and 0x01, the checksum at 303 and 304,
// and a total of 305. A short frame asked for 150 is cut to 100 and totals 103, given enough
// buffer.
std::size_t buildFrame(std::span<std::uint8_t> buffer, std::uint8_t firstByte, std::size_t dataLength)
{
    const std::size_t header = frameHeaderSize(firstByte);
    const std::size_t trailer = frameTrailerSize(firstByte);
    const std::size_t limit = isLongFrame(firstByte) ? kLongFrameMaxData : kShortFrameMaxData;
    const std::size_t n = std::min({dataLength, limit, buffer.size() - header - trailer});
    buffer[0] = firstByte;
    buffer[1] = static_cast<std::uint8_t>(n & 0xFFU);
    if (isLongFrame(firstByte)) {
        buffer[2] = static_cast<std::uint8_t>(n >> 8);
        // Computed after the first byte and the length field are written, because it covers them
        // too.
        const std::uint16_t crc = frameCRC16(buffer.data(), header + n);
        buffer[header + n] = static_cast<std::uint8_t>(crc & 0xFFU);
        buffer[header + n + 1] = static_cast<std::uint8_t>(crc >> 8);
    } else {
        buffer[header + n] = frameCRC8(buffer.data(), header + n);
    }
    return header + n + trailer;
}

std::size_t frameDataLength(const std::uint8_t* header)
{
    if (isLongFrame(header[0]))
        return header[1] + 256U * header[2];
    return header[1];
}

bool frameChecksumOk(std::span<const std::uint8_t> frame)
{
    // The frame must span exactly header, data and checksum, since the checksum is located from
    // its end.
    const std::size_t body = frame.size() - frameTrailerSize(frame[0]);
    if (isLongFrame(frame[0]))
        return frameCRC16(frame.data(), body) == frame[body] + 256U * frame[body + 1];
    return frameCRC8(frame.data(), body) == frame[body];
}

} // namespace zel
