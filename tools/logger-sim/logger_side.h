#pragma once
// What the logger's firmware does with the 8-byte frames that reach it at 9600
// baud: the reset frame, command 1 (logger identity), command 3 (the radio
// module's identities, by information index) and command 2 (pass the line
// through to the module). Pure logic: no line, no thread, no clock.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zel::sim {

using LoggerFrame = std::array<std::uint8_t, 8>;

struct LoggerIdentity {
    std::uint16_t loggerClass = 26145; // the logger model that carries the module
    std::uint16_t loggerVersion = 0x0205; // logger firmware 2.5
    std::uint16_t updateClass = 26153; // information index 2: which updates the module takes
    std::uint16_t modulePlatform = 18;
    std::uint16_t modulePrint = 31;
    std::uint16_t firmwareClass = 26153; // information index 0: the firmware the module runs
    std::uint16_t firmwareVersion = 0x0109;
};

struct AnswerFaults {
    static constexpr int kAll = -1;
    bool silent = false; // never answers
    int silentFromAnswer = 0; // >0: falls silent at its N-th answer: answers neither that frame nor any after
    int badChecksumAnswers = 0; // the first N answers carry a wrong checksum; kAll: every one
    int errorBitCommand = -1; // answers this command number with the error bit set
};

class LoggerSide {
public:
    LoggerSide(LoggerIdentity identity, AnswerFaults faults);

    // The answer to one frame, or nothing. `note` says what the logger made of it.
    std::optional<LoggerFrame> onFrame(const LoggerFrame& frame, std::string& note);

    // Command 2 was answered: from now on the line belongs to the module.
    bool passThrough() const { return passThrough_; }
    // The module restarted: the logger takes the line back.
    void endPassThrough() { passThrough_ = false; }
    // After an update the module reports the firmware it now runs.
    void setFirmware(std::uint16_t firmwareClass, std::uint16_t firmwareVersion);
    const LoggerIdentity& identity() const { return identity_; }

private:
    struct Values {
        std::uint8_t status;
        std::array<std::uint8_t, 6> bytes;
    };
    std::optional<Values> answerValues(const LoggerFrame& frame, std::string& note) const;
    Values moduleInfo(std::uint8_t index, std::string& note) const;
    LoggerFrame seal(Values values);

    LoggerIdentity identity_;
    AnswerFaults faults_;
    int answersSent_ = 0;
    int framesToAnswer_ = 0; // command frames it took, counted for silentFromAnswer
    bool passThrough_ = false;
};

} // namespace zel::sim
