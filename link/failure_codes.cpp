#include "link/failure_codes.h"

#include <algorithm>
#include <array>

namespace zel {
namespace {

constexpr const char* kFatal = "Fatal Exception has occurred!";

constexpr std::array<FailureInfo, 15> kFailures{{
    {cEX_OTHER, "cEX_OTHER", kFatal},
    {cEX_PORT_NOT_READY, "cEX_PORT_NOT_READY", "Aborted because serial port \"%s\" is not ready!"},
    {cEX_PORT_IO, "cEX_PORT_IO", "Aborted because error when reading/writing to serial port!"},
    {cEX_CANCELLED, "cEX_CANCELLED", "Process cancelled!"},
    {cEX_NO_ANSWER, "cEX_NO_ANSWER", "Repeat update because communication error!"},
    {cEX_NO_UPDATE, "cEX_NO_UPDATE", "Aborted because no update is available for this logger!"},
    {cEX_LOGGER_NOT_READY, "cEX_LOGGER_NOT_READY", "Aborted because the logger is not ready!"},
    {cEX_UPDATE_FAILED, "cEX_UPDATE_FAILED", "Update was not successfull!"},
    {cEX_NO_IMAGE, "cEX_NO_IMAGE", "There is no update available or the logger has another update ID!"},
    {cEX_INFO_ONLY, "cEX_INFO_ONLY", "Only read update info!"},
    {cEX_KE_TIMEOUT, "cEX_KE_TIMEOUT", "cEX_KE_TIMEOUT"},
    {cEX_KE_CRC, "cEX_KE_CRC", "cEX_KE_CRC"},
    {cEX_KE_POR, "cEX_KE_POR", "cEX_KE_POR"},
    {cEX_KE_STATUS11, "cEX_KE_STATUS11", kFatal},
    {cEX_KE_STATUS, "cEX_KE_STATUS", kFatal},
}};

// Replaces the one %s of a table text; the port name is inserted as it stands,
// so a name holding a percent sign cannot act as a format directive.
std::string fillPort(const std::string& text, const std::string& portText)
{
    const auto at = text.find("%s");
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + portText + text.substr(at + 2);
}

} // namespace

std::span<const FailureInfo> failureTable()
{
    return kFailures;
}

std::string failureText(std::int32_t code, const std::string& portText)
{
    const auto entry = std::find_if(
        kFailures.begin(), kFailures.end(), [code](const FailureInfo& info) { return info.code == code; });
    if (entry == kFailures.end())
        return kFatal;
    return fillPort(entry->text, portText);
}

} // namespace zel
