/*
 * Turns one 8-byte frame into at most one 8-byte answer. A frame passes the checksum and reset
 * tests, answerValues picks status and data, the fault switches may silence it or mark it as an
 * error, and seal lays out the answer with its checksum. The counters for the fault switches and
 * the pass-through flag persist between frames, so an answer depends on the frames before it.
 */
#include "tools/logger-sim/logger_side.h"

#include <algorithm>

#include "link/crc8.h"

namespace zel::sim {
namespace {

constexpr std::uint8_t kErrorBit = 0x20;
constexpr std::uint8_t kModuleSelector = 0x30; // parameter 1 of commands 2 and 3: the radio module

std::array<std::uint8_t, 6> littleEndian(std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFFU); };
    auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    return {lo(a), hi(a), lo(b), hi(b), lo(c), hi(c)};
}

} // namespace

LoggerSide::LoggerSide(LoggerIdentity identity, AnswerFaults faults)
    : identity_(identity)
    , faults_(faults)
{
}

void LoggerSide::setFirmware(std::uint16_t firmwareClass, std::uint16_t firmwareVersion)
{
    identity_.firmwareClass = firmwareClass;
    identity_.firmwareVersion = firmwareVersion;
}

std::optional<LoggerFrame> LoggerSide::onFrame(const LoggerFrame& frame, std::string& note)
{
    if (calcCRC8(frame.data(), 7) != frame[7]) {
        note = "bad checksum, ignored";
        return std::nullopt;
    }
    // Tested before answerValues, which would note an all-zero frame as one without a command bit.
    if (std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0; })) {
        note = "reset";
        return std::nullopt;
    }
    auto values = answerValues(frame, note);
    if (!values)
        return std::nullopt;
    // Error answers count too, but ignored and reset frames do not. With silentFromAnswer = 3, the
    // first two are answered and the third and later ones are not.
    ++framesToAnswer_;
    if (faults_.silent || (faults_.silentFromAnswer > 0 && framesToAnswer_ >= faults_.silentFromAnswer)) {
        note += ", silent";
        return std::nullopt;
    }
    // The default of -1 matches no command, as the masked number lies between 0 and 127.
    if (static_cast<int>(frame[0] & 0x7FU) == faults_.errorBitCommand)
        values->status |= kErrorBit;
    const LoggerFrame answer = seal(*values);
    // Only a command 2 that is really answered without the error bit hands over the line: a
    // silenced one has returned above, and a wrong selector carries the bit. A deliberately wrong
    // checksum does not prevent it.
    if ((frame[0] & 0x7FU) == 2 && !(values->status & kErrorBit))
        passThrough_ = true;
    return answer;
}

std::optional<LoggerSide::Values> LoggerSide::answerValues(const LoggerFrame& frame, std::string& note) const
{
    if (!(frame[0] & 0x80U)) {
        note = "no command bit, ignored";
        return std::nullopt;
    }
    const std::uint8_t command = frame[0] & 0x7FU;
    switch (command) {
    case 1:
        note = "command 1: logger identity";
        // The identity goes out high byte first, unlike the module information: class 26145
        // (0x6621) and version 0x0205 give the data bytes 00 66 21 02 05 00.
        return Values{command,
            {0, static_cast<std::uint8_t>(identity_.loggerClass >> 8),
                static_cast<std::uint8_t>(identity_.loggerClass & 0xFFU),
                static_cast<std::uint8_t>(identity_.loggerVersion >> 8),
                static_cast<std::uint8_t>(identity_.loggerVersion & 0xFFU), 0}};
    case 2:
        note = "command 2: pass-through to the module";
        if (frame[1] != kModuleSelector)
            return Values{static_cast<std::uint8_t>(command | kErrorBit), {}};
        return Values{command, {}};
    case 3:
        if (frame[1] != kModuleSelector) {
            note = "command 3 for another device";
            return Values{static_cast<std::uint8_t>(command | kErrorBit), {}};
        }
        return moduleInfo(frame[2], note);
    default:
        note = "unknown command " + std::to_string(command);
        return Values{static_cast<std::uint8_t>(command | kErrorBit), {}};
    }
}

LoggerSide::Values LoggerSide::moduleInfo(std::uint8_t index, std::string& note) const
{
    note = "command 3: module information " + std::to_string(index);
    const auto& id = identity_;
    switch (index) {
    case 0:
        // Low byte first: the default identity gives 29 66 09 01 1F 00.
        return {3, littleEndian(id.firmwareClass, id.firmwareVersion, id.modulePrint)};
    case 1:
        return {3, littleEndian(id.modulePlatform, 0, 0)};
    case 2:
        return {3, littleEndian(id.updateClass, id.modulePlatform, id.modulePrint)};
    default:
        return {static_cast<std::uint8_t>(3 | kErrorBit), {}};
    }
}

LoggerFrame LoggerSide::seal(Values values)
{
    LoggerFrame answer{};
    answer[0] = values.status;
    std::copy(values.bytes.begin(), values.bytes.end(), answer.begin() + 1);
    answer[7] = calcCRC8(answer.data(), 7);
    // With badChecksumAnswers = 2, the answers sent at counts 0 and 1 are corrupted. kAll is
    // negative, so the comparison alone would never catch it.
    const bool corrupt = faults_.badChecksumAnswers == AnswerFaults::kAll || answersSent_ < faults_.badChecksumAnswers;
    if (corrupt)
        answer[7] = static_cast<std::uint8_t>(answer[7] ^ 0xFFU);
    ++answersSent_;
    return answer;
}

} // namespace zel::sim
