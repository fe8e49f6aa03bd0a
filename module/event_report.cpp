#include "module/event_report.h"

#include <cstdio>
#include <ctime>

#include "catalogue/naming_tables.h"
#include "link/failure_codes.h"

namespace zel {
namespace {

// snprintf into a string; only ever called with this file's own formats.
template <typename... Args> std::string format(const char* pattern, Args... args)
{
    char line[512];
    std::snprintf(line, sizeof line, pattern, args...);
    return line;
}

std::uint16_t low16(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// "<class name> V<major>.<minor, two digits>, <print name>, BL<kind>.<version>"
std::string imageLine(const char* verb, const TBl3FileHeader& h)
{
    return format("%s %s V%d.%.2d, %s, BL%d.%d", verb, getClassName(h.zel_class, h.zel_print).c_str(), h.zel_verH,
        h.zel_verL, getPrintName(h.zel_print).c_str(), h.zel_bl, h.zel_bl_ver);
}

// "Update ... succesfully completed.", or for a module that already ran the
// image "... already up to date.".
std::string successLine(const WorkerEvent& done, const TBl3FileHeader& h)
{
    const std::string name = getClassName(h.zel_class, h.zel_print);
    if (done.text == kAlreadyUpToDate)
        return format("%s V%d.%.2d %s.", name.c_str(), h.zel_verH, h.zel_verL, kAlreadyUpToDate);
    return format("Update %s V%d.%.2d succesfully completed.", name.c_str(), h.zel_verH, h.zel_verL);
}

// A run with a limit of repeats that the logger never answered. The failure
// table's text for this code announces a repeat; this one says the run ends.
constexpr const char* kGaveUpText = "Aborted because the logger did not answer, also after the automatic repeats!";

EventReport line(std::string text)
{
    return {.text = std::move(text), .toReport = true};
}

std::string valueLine(const char* label, std::int32_t value, const std::string& name)
{
    return format("%s %d [%s]", label, value, name.c_str());
}

// The image an event names; an event without one names no device.
TBl3FileHeader imageOf(const WorkerEvent& event)
{
    if (event.image)
        return event.image->header;
    TBl3FileHeader none;
    none.zel_class = none.zel_platform = none.zel_print = kNoValue;
    return none;
}

} // namespace

EventReport describeEvent(const WorkerEvent& event, const std::string& portText)
{
    const std::int32_t v = event.value;
    switch (event.code) {
    case cEV_START:
        return {.text = startLine(portText), .toReport = true, .toStatus = true};
    case cEV_DONE:
        return {.text = successLine(event, imageOf(event)), .toReport = true, .toStatus = true, .toMessage = true, .endsRun = true};
    case cEV_PROGRESS:
        return line(format("Progress %d%%", v));
    case cEV_FAILED:
        return {.text = v == cEX_NO_ANSWER ? kGaveUpText : failureText(v, portText),
            .toReport = true,
            .toStatus = true,
            .toMessage = true,
            .endsRun = true,
            .failed = true,
            .reason = event.text};
    case cEV_RETRY:
        return {.text = failureText(cEX_NO_ANSWER, portText),
            .toReport = true,
            .toStatus = true,
            .restarts = true,
            .reason = event.text};
    case cEV_CLASS:
        return line(valueLine("Class", v, getClassName(low16(v), kNoValue)));
    case cEV_VERSION:
        return line(format("Version %d.%d", (v >> 8) & 0xFF, v & 0xFF));
    case cEV_PLATFORM:
        return line(valueLine("Platform", v, getPlatformName(low16(v))));
    case cEV_PRINT:
        return line(valueLine("Print", v, getPrintName(low16(v))));
    case cEV_UPDATE_CLASS:
        return line(valueLine("Update class", v, getClassName(low16(v), kNoValue)));
    case cEV_UPDATE:
        return {.text = imageLine("Update", imageOf(event)), .toReport = true, .toStatus = true};
    case cEV_CHECK:
        return line(imageLine("Check", imageOf(event)));
    case cEV_UNKNOWN_MODULE:
        return line("Unknown version of radio module.");
    case cEV_TEXT:
        return line(event.text);
    default:
        return {};
    }
}

std::string startLine(const std::string& portText)
{
    return "Start at serial port \"" + portText + "\"";
}

std::string timestampedLine(const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H-%M-%S", &local);
    return std::string(stamp) + " -> " + text;
}

} // namespace zel
