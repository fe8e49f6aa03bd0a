/*
 * Turns one worker event into the text and flags a front end acts on. describeEvent first decodes
 * the event's number and image through the naming tables, hands both to shown, which picks the
 * wording and flags by event code, and then moves the decoded parts into the report. runEnd takes
 * the same path for an end event, so its result line matches the displayed one. Nothing is kept
 * between calls.
 */
#include "module/event_report.h"

#include <cstdio>
#include <ctime>

#include "catalogue/firmware_version.h"
#include "catalogue/naming_tables.h"
#include "link/failure_codes.h"

namespace zel {
namespace {

// snprintf into a string; only ever called with this file's own formats.
template <typename... Args> std::string format(const char* pattern, Args... args)
{
    // snprintf ends the text within the buffer, so a line of more than 511 characters is cut short
    // rather than written past the end.
    char line[512];
    std::snprintf(line, sizeof line, pattern, args...);
    return line;
}

std::uint16_t low16(std::int32_t value)
{
    // The mask drops the upper half, so -1 becomes 65535 and 65537 becomes 1.
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

DecodedImage decodedImage(const EventImage& image)
{
    const TBl3FileHeader& h = image.header;
    return {image, getClassName(h.zel_class, h.zel_print), getPlatformName(h.zel_platform), getPrintName(h.zel_print),
        versionText(versionWord(h))};
}

// The image an event names; an event without one names no device.
DecodedImage namedImage(const std::optional<DecodedImage>& image)
{
    if (image)
        return *image;
    // imageLine and successLine need an image to read from, so an event without one gets a header
    // whose class, platform and print are all kNoValue.
    EventImage none;
    none.header.zel_class = none.header.zel_platform = none.header.zel_print = kNoValue;
    return decodedImage(none);
}

std::optional<DecodedValue> decodedValue(const WorkerEvent& event)
{
    const std::uint16_t number = low16(event.value);
    // shown dereferences the result without a test for class, update class, platform and print.
    // Each of those codes must keep a case here, because reading an empty optional is undefined
    // behaviour.
    switch (event.code) {
    case cEV_CLASS:
    case cEV_UPDATE_CLASS:
        // The event carries a class number but no print, so the name is looked up with kNoValue in
        // the print's place.
        return DecodedValue{number, getClassName(number, kNoValue)};
    case cEV_PLATFORM:
        return DecodedValue{number, getPlatformName(number)};
    case cEV_PRINT:
        return DecodedValue{number, getPrintName(number)};
    case cEV_VERSION:
        return DecodedValue{number, {}, versionText(number)};
    default:
        return std::nullopt;
    }
}

// "<class name> V<major>.<minor, two digits>, <print name>, BL<kind>.<version>"
std::string imageLine(const char* verb, const DecodedImage& image)
{
    const TBl3FileHeader& h = image.image.header;
    // "%.2d" pads the minor number to two digits: version 2, minor 5 gives "V2.05". The bootloader
    // version after "BL" is not padded.
    return format("%s %s V%d.%.2d, %s, BL%d.%d", verb, image.className.c_str(), h.zel_verH, h.zel_verL,
        image.printName.c_str(), h.zel_bl, h.zel_bl_ver);
}

// "Update ... succesfully completed.", or for a module that already ran the
// image "... already up to date.".
std::string successLine(const WorkerEvent& done, const DecodedImage& image)
{
    const TBl3FileHeader& h = image.image.header;
    // A done event tells the two outcomes apart by its text alone: the worker puts
    // kAlreadyUpToDate there when it skipped programming, and the same constant then ends the
    // line.
    if (done.text == kAlreadyUpToDate)
        return format("%s V%d.%.2d %s.", image.className.c_str(), h.zel_verH, h.zel_verL, kAlreadyUpToDate);
    return format("Update %s V%d.%.2d succesfully completed.", image.className.c_str(), h.zel_verH, h.zel_verL);
}

// A run with a limit of repeats that the logger never answered. The failure
// table's text for this code announces a repeat; this one says the run ends.
constexpr const char* kGaveUpText = "Aborted because the logger did not answer, also after the automatic repeats!";

EventReport line(std::string text)
{
    // Flags not named here keep their default of false, so such a line goes to the report only and
    // leaves the run going.
    return {.text = std::move(text), .toReport = true};
}

std::string valueLine(const char* label, std::int32_t value, const DecodedValue& decoded)
{
    return format("%s %d [%s]", label, value, decoded.name.c_str());
}

// The texts of an event and what it does to the run, made from the event
// and its decoded value and image.
EventReport shown(const WorkerEvent& event, const std::string& portText, const std::optional<DecodedValue>& value,
    const std::optional<DecodedImage>& image)
{
    const std::int32_t v = event.value;
    switch (event.code) {
    case cEV_START:
        return {.text = startLine(portText), .toReport = true, .toStatus = true};
    case cEV_DONE:
        return {.text = successLine(event, namedImage(image)),
            .toReport = true,
            .toStatus = true,
            .toMessage = true,
            .endsRun = true};
    case cEV_PROGRESS:
        return line(format("Progress %d%%", v));
    case cEV_FAILED:
        // The same code without an answer has two wordings: here the run is over, while cEV_RETRY
        // uses the table's text that announces the repeat.
        return {.text = v == cEX_NO_ANSWER ? kGaveUpText : failureText(v, portText),
            .toReport = true,
            .toStatus = true,
            .toMessage = true,
            .endsRun = true,
            .failed = true,
            .reason = event.text};
    case cEV_RETRY:
        // The event's own value is not used for the text. endsRun stays false, so the front end
        // starts the job again instead of going idle.
        return {.text = failureText(cEX_NO_ANSWER, portText),
            .toReport = true,
            .toStatus = true,
            .restarts = true,
            .reason = event.text};
    case cEV_CLASS:
        return line(valueLine("Class", v, *value));
    case cEV_VERSION:
        // The high byte is the major number and the low byte the minor, without padding: 0x0205
        // gives "Version 2.5", while the decoded value carries the text from versionText.
        return line(format("Version %d.%d", (v >> 8) & 0xFF, v & 0xFF));
    case cEV_PLATFORM:
        return line(valueLine("Platform", v, *value));
    case cEV_PRINT:
        return line(valueLine("Print", v, *value));
    case cEV_UPDATE_CLASS:
        return line(valueLine("Update class", v, *value));
    case cEV_UPDATE:
        return {.text = imageLine("Update", namedImage(image)), .toReport = true, .toStatus = true};
    case cEV_CHECK:
        return line(imageLine("Check", namedImage(image)));
    case cEV_UNKNOWN_MODULE:
        return line("Unknown version of radio module.");
    case cEV_TEXT:
        return line(event.text);
    default:
        return {};
    }
}

} // namespace

EventReport describeEvent(const WorkerEvent& event, const std::string& portText)
{
    std::optional<DecodedValue> value = decodedValue(event);
    std::optional<DecodedImage> image;
    if (event.image)
        image = decodedImage(*event.image);
    EventReport report = shown(event, portText, value, image);
    // Moved only now, because shown reads both by reference.
    report.value = std::move(value);
    report.image = std::move(image);
    return report;
}

RunEnd runEnd(const WorkerEvent& end, const std::string& portText)
{
    EventReport report = describeEvent(end, portText);
    // Both tests are needed: the text marks a kept image only on a done event.
    return {runResult(end), std::move(report.text), std::move(report.reason),
        end.code == cEV_DONE && end.text == kAlreadyUpToDate};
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
    // The stamp is local time and takes eight characters and the terminator, as in "09-05-07".
    std::strftime(stamp, sizeof stamp, "%H-%M-%S", &local);
    return std::string(stamp) + " -> " + text;
}

} // namespace zel
