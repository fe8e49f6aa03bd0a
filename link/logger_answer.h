#pragma once
// What the worker makes of the bytes that came back for one logger command:
// an 8-byte answer frame whose byte 7 is the CRC-8/MAXIM of bytes 0..6. The
// checksum comes first, so an error bit in a damaged frame means nothing.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr std::size_t kLoggerFrameSize = 8;

// A validated answer: status, the six values, the CRC-8.
using LoggerAnswer = std::array<std::uint8_t, kLoggerFrameSize>;

enum class AnswerVerdict {
    NoFrame, // fewer than 8 bytes arrived within the read time-out: try again
    BadChecksum, // a damaged frame: try again
    LoggerNotReady, // a sound frame with the error bit (bit 5 of byte 0) set
    Answer, // the answer; its values are bytes 1..6
};

// `frame` holds at least kLoggerFrameSize bytes, of which `received` arrived.
AnswerVerdict checkAnswer(const std::uint8_t* frame, std::size_t received);

} // namespace zel
