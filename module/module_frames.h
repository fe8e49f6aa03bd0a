#pragma once
// Frames of the link to the radio module's bootloader, spoken through the
// logger's pass-through at 57600 baud.
//
//   short frame (types 0..14):  first byte, n (0..100), n data bytes, CRC-8
//   long frame (type 15):       first byte, n low, n high (0..1500), n data bytes,
//                               CRC-16 low, CRC-16 high
//
// The type is bits 3..6 of the first byte; frames we build carry type * 8.
// The CRC covers every byte before it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

inline constexpr std::uint8_t kPorFrameType = 1; // the bootloader's greeting after it starts
inline constexpr std::uint8_t kLongFrameType = 15; // transfer commands and their answers
inline constexpr std::size_t kShortFrameMaxData = 100;
inline constexpr std::size_t kLongFrameMaxData = 1500;

std::uint8_t frameType(std::uint8_t firstByte);
bool isLongFrame(std::uint8_t firstByte);
// The first byte of a frame we build: the type in bits 3..6, all else 0.
std::uint8_t frameFirstByte(std::uint8_t type);

// Bytes before the data (first byte and length field): 3 for a long frame, 2 for a short one.
std::size_t frameHeaderSize(std::uint8_t firstByte);
// Bytes after the data (the checksum): 2 for a long frame, 1 for a short one.
std::size_t frameTrailerSize(std::uint8_t firstByte);

// CRC-16/X-25 (IBM-SDLC): reflected polynomial 0x8408, initial 0xFFFF, final XOR 0xFFFF.
std::uint16_t frameCRC16(const std::uint8_t* data, std::size_t count);
// CRC-8 with reflected polynomial 0xE0 (0x07), initial 0xFF, final XOR 0xFF. "abc" gives 0xDB.
std::uint8_t frameCRC8(const std::uint8_t* data, std::size_t count);

// Lays out a frame in `buffer` around data bytes that already stand at their
// place (from byte 3 of a long frame, byte 2 of a short one): first byte,
// length field, checksum. The data length is cut to the frame kind's limit and
// to what the buffer holds. Returns the frame's total length.
std::size_t buildFrame(std::span<std::uint8_t> buffer, std::uint8_t firstByte, std::size_t dataLength);

// The data length a complete header announces.
std::size_t frameDataLength(const std::uint8_t* header);

// Whether the checksum of the complete frame `frame` (header, data, checksum) is right.
bool frameChecksumOk(std::span<const std::uint8_t> frame);

} // namespace zel
