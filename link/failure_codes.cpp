/*
 * Maps a numeric failure code to the fixed text and the plain advice shown for it. Both lookups
 * search one constant table, and a code that isn't listed falls back to the generic fatal text and
 * to the reason of code 0. The table doesn't change at run time, so the lookups need no lock.
 */
#include "link/failure_codes.h"

#include <algorithm>
#include <array>

namespace zel {
namespace {

// Shared by the entries for codes 0, 103 and 104 and by failureText for an unlisted code, which
// therefore reads the same as code 0.
constexpr const char* kFatal = "Fatal Exception has occurred!";

// The size must match the list: a sixteenth entry doesn't compile until 15 is raised, while too
// large a number would add entries with code 0 and null texts, which failureTable would hand out.
// A code must stand here only once, since find takes the first match.
constexpr std::array<FailureInfo, 15> kFailures{{
    {cEX_OTHER, "cEX_OTHER", kFatal,
        "Something unexpected stopped the update. Start it again; if it stops again, keep the report and call "
        "service."},
    {cEX_PORT_NOT_READY, "cEX_PORT_NOT_READY", "Aborted because serial port \"%s\" is not ready!",
        "The logger's serial port could not be opened: check that the logger is plugged in and that no other "
        "program uses the port."},
    {cEX_PORT_IO, "cEX_PORT_IO", "Aborted because error when reading/writing to serial port!",
        "Reading or writing the serial port failed, as when the logger's USB cable is pulled: plug it in firmly "
        "and start again."},
    {cEX_CANCELLED, "cEX_CANCELLED", "Process cancelled!",
        "The update was cancelled before the module was touched: it runs its firmware as before."},
    {cEX_NO_ANSWER, "cEX_NO_ANSWER", "Repeat update because communication error!",
        "The logger did not answer: check its USB cable and that it is switched on."},
    {cEX_NO_UPDATE, "cEX_NO_UPDATE", "Aborted because no update is available for this logger!",
        "This logger is not one this program updates, or its own firmware is older than 2.00: update the "
        "logger's firmware first."},
    {cEX_LOGGER_NOT_READY, "cEX_LOGGER_NOT_READY", "Aborted because the logger is not ready!",
        "The logger refused the command because it is busy: stop its measurement or wait until it is idle, "
        "then start again."},
    {cEX_UPDATE_FAILED, "cEX_UPDATE_FAILED", "Update was not successfull!",
        "The module still reports its old firmware after its restart: the new firmware did not take. Start the "
        "update again."},
    {cEX_NO_IMAGE, "cEX_NO_IMAGE", "There is no update available or the logger has another update ID!",
        "None of the firmware images in this program fits this module's class, platform and print: it needs "
        "another update program."},
    {cEX_INFO_ONLY, "cEX_INFO_ONLY", "Only read update info!",
        "Only the information was read, as asked: nothing was programmed."},
    {cEX_KE_TIMEOUT, "cEX_KE_TIMEOUT", "cEX_KE_TIMEOUT",
        "No answer from the module's bootloader within 10 s."},
    {cEX_KE_CRC, "cEX_KE_CRC", "cEX_KE_CRC",
        "A frame from the module's bootloader arrived damaged (wrong checksum)."},
    {cEX_KE_POR, "cEX_KE_POR", "cEX_KE_POR",
        "The module's start message was damaged or said that its bootloader is not ready."},
    {cEX_KE_STATUS11, "cEX_KE_STATUS11", kFatal, "The module rejected the image: its bootloader answered fatal."},
    {cEX_KE_STATUS, "cEX_KE_STATUS", kFatal, "The module's bootloader refused a command of the transfer."},
}};

// Replaces the one %s of a table text; the port name is inserted as it stands,
// so a name holding a percent sign cannot act as a format directive.
std::string fillPort(const std::string& text, const std::string& portText)
{
    const auto at = text.find("%s");
    if (at == std::string::npos)
        return text;
    // The text on both sides of the two characters is kept, so an empty portText leaves an empty
    // pair of quotes in the message of code 10.
    return text.substr(0, at) + portText + text.substr(at + 2);
}

// Null when the code isn't listed. Otherwise the pointer leads into the constant table and stays
// valid after the call.
const FailureInfo* find(std::int32_t code)
{
    const auto entry = std::find_if(
        kFailures.begin(), kFailures.end(), [code](const FailureInfo& info) { return info.code == code; });
    return entry == kFailures.end() ? nullptr : &*entry;
}

} // namespace

std::span<const FailureInfo> failureTable()
{
    // The span refers to kFailures itself, which has static storage, so a caller may keep it.
    return kFailures;
}

std::string failureText(std::int32_t code, const std::string& portText)
{
    const FailureInfo* entry = find(code);
    // A listed text goes through fillPort whatever its code; those without %s come back unchanged
    // and portText is ignored.
    return entry == nullptr ? kFatal : fillPort(entry->text, portText);
}

std::string failureReason(std::int32_t code)
{
    const FailureInfo* entry = find(code);
    // Code 0 must stay in the table, because the result of this second search is dereferenced
    // without a test.
    return (entry != nullptr ? entry : find(cEX_OTHER))->reason;
}

} // namespace zel
