/*
 * Sorts the received bytes into a verdict by testing length, checksum and error bit in that order,
 * each test relying on the one before.
 */
#include "link/logger_answer.h"

#include "link/crc8.h"

namespace zel {
namespace {

constexpr std::uint8_t kErrorBit = 0x20;

} // namespace

AnswerVerdict checkAnswer(const std::uint8_t* frame, std::size_t received)
{
    if (received < kLoggerFrameSize)
        return AnswerVerdict::NoFrame;
    if (calcCRC8(frame, kLoggerFrameSize - 1) != frame[kLoggerFrameSize - 1])
        return AnswerVerdict::BadChecksum;
    // Eight zero bytes get this far and, with bit 5 clear, count as Answer.
    if (frame[0] & kErrorBit)
        return AnswerVerdict::LoggerNotReady;
    return AnswerVerdict::Answer;
}

} // namespace zel
