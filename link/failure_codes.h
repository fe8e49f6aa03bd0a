#pragma once
// Why a job ended: the one table of failure codes, the exception that carries
// a code from wherever a job step fails up to the worker body, and the fixed
// English text that every front end shows for a code.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace zel {

enum FailureCode : int {
    cEX_OTHER = 0, // any failure that is not an EZel
    cEX_PORT_NOT_READY = 10, // port can't be opened or configured
    cEX_PORT_IO = 11, // a serial call failed during an exchange
    cEX_CANCELLED = 20, // the user pressed Cancel
    cEX_NO_ANSWER = 30, // five attempts without a valid answer: the job is repeated
    cEX_NO_UPDATE = 40, // logger class or firmware version not updatable
    cEX_LOGGER_NOT_READY = 41, // the logger answered with its error bit set
    cEX_UPDATE_FAILED = 45, // after programming the module reports other firmware
    cEX_NO_IMAGE = 47, // no image fits the module, or it can't be taken from the store
    cEX_INFO_ONLY = 70, // "read info only": stopped before programming
    cEX_KE_TIMEOUT = 100, // no complete module frame within 10 s
    cEX_KE_CRC = 101, // module frame with a wrong checksum
    cEX_KE_POR = 102, // the bootloader's first message is not a POR message
    cEX_KE_STATUS11 = 103, // the bootloader answered a command with 11
    cEX_KE_STATUS = 104, // the bootloader answered a command with another error
};

// A job step that cannot go on throws this. Only the worker body catches it.
// The message is for whoever debugs (the failed call's name); the user sees
// the fixed text of the code and, where the step knows it, the reason: one
// line in plain words that says what went wrong and what to do about it.
class EZel : public std::runtime_error {
public:
    explicit EZel(std::int32_t code, const std::string& message = {}, std::string why = {})
        : std::runtime_error(message)
        , iException(code)
        , reason(std::move(why))
    {
    }

    std::int32_t iException;
    std::string reason;
};

struct FailureInfo {
    int code;
    const char* name;
    const char* text; // code 10's text holds %s for the port name
    // What happened and what to do, in plain words, where the step that
    // failed knows nothing more particular.
    const char* reason;
};

std::span<const FailureInfo> failureTable();

// The plain reason of the table for a failure code; a code without an entry
// of its own gives that of code 0.
std::string failureReason(std::int32_t code);

// The text the user sees for a failure code; a code without an entry of its own
// gives "Fatal Exception has occurred!". For code 10 `portText` (what the port
// field shows, possibly empty) takes the place of %s.
std::string failureText(std::int32_t code, const std::string& portText);

} // namespace zel
