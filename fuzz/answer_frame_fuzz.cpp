// Feeds arbitrary bytes to the check the worker makes of every logger answer
// (checkAnswer, link/logger_answer.h, as TCommThread::sendCommand and
// transferFrame use it): up to five attempts, each reading at most one 8-byte
// frame from the line; an attempt that got fewer than 8 bytes or a frame
// whose byte 7 is not the CRC-8/MAXIM of bytes 0..6 is repeated; a frame with
// the error bit (bit 5 of byte 0) set means the logger is not ready; any
// other frame is the answer, whose values the worker reads as 16-bit words,
// each from two of bytes 1..6. Besides never reading outside the frame, it
// checks calcCRC8 against a bit-by-bit CRC-8/MAXIM over the whole input, and
// that every accepted frame is one a correct logger sends.
//
// The first input byte chooses how many bytes each read returns at most, so
// that answers arrive cut short, as a read time-out leaves them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "link/byte_convert.h"
#include "link/crc8.h"
#include "link/logger_answer.h"

namespace {

constexpr std::size_t kFrameSize = zel::kLoggerFrameSize;
constexpr std::uint8_t kErrorBit = 0x20;
constexpr int kAttempts = 5;

using Verdict = zel::AnswerVerdict;

// CRC-8/MAXIM one bit at a time: polynomial 0x31 reflected, initial value 0.
std::uint8_t crc8BitByBit(std::span<const std::uint8_t> data)
{
    std::uint8_t crc = 0;
    for (std::uint8_t byte : data) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1U) != 0;
            crc = static_cast<std::uint8_t>(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return crc;
}

void readAnswerValues(const std::array<std::uint8_t, kFrameSize>& frame)
{
    // Every pair of value bytes, in both orders: the logger's own values come
    // high byte first, the module's low byte first.
    for (std::size_t high = 1; high < kFrameSize - 1; ++high) {
        for (std::size_t low = 1; low < kFrameSize - 1; ++low) {
            const std::uint16_t word = zel::bytesToWord(frame[high], frame[low]);
            if (word != (frame[high] << 8 | frame[low]))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The whole input, as calcCRC8 takes it (its length is 16 bits).
    const std::span<const std::uint8_t> all(data, std::min<std::size_t>(size, 0xFFFF));
    if (zel::calcCRC8(all.data(), static_cast<std::uint16_t>(all.size())) != crc8BitByBit(all))
        __builtin_trap();

    const std::size_t piece = data[0] % kFrameSize + 1;
    std::span<const std::uint8_t> line(data + 1, size - 1);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // A fresh read into the worker's buffer; what a short read leaves
        // behind is never looked at.
        std::array<std::uint8_t, kFrameSize> frame{};
        const std::size_t received = std::min(piece, line.size());
        std::memcpy(frame.data(), line.data(), received);
        line = line.subspan(received);
        switch (zel::checkAnswer(frame.data(), received)) {
        case Verdict::NoFrame:
        case Verdict::BadChecksum:
            continue;
        case Verdict::LoggerNotReady:
            return 0;
        case Verdict::Answer:
            // A correct logger's frame: the CRC over all eight bytes leaves no remainder.
            if (crc8BitByBit(frame) != 0 || (frame[0] & kErrorBit) != 0)
                __builtin_trap();
            readAnswerValues(frame);
            return 0;
        }
    }
    return 0;
}
