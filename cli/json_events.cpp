#include "cli/json_events.h"

#include <array>
#include <cstdio>

#include "catalogue/naming_tables.h"
#include "history/run_record.h"
#include "module/event_report.h"

namespace zel::cli {
namespace {

struct EventName {
    int code;
    const char* name;
};

constexpr std::array<EventName, 14> kEventNames{{
    {cEV_DONE, "done"},
    {cEV_PROGRESS, "progress"},
    {cEV_FAILED, "failed"},
    {cEV_RETRY, "retry"},
    {cEV_CLASS, "class"},
    {cEV_VERSION, "version"},
    {cEV_PLATFORM, "platform"},
    {cEV_PRINT, "print"},
    {cEV_UPDATE_CLASS, "update_class"},
    {cEV_UPDATE, "update"},
    {cEV_CHECK, "check"},
    {cEV_UNKNOWN_MODULE, "unknown_module"},
    {cEV_TEXT, "text"},
    {cEV_START, "start"},
}};

std::string eventName(int code)
{
    for (const auto& entry : kEventNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "event";
}

std::uint16_t low16(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// "1.10": the version as the report lines show an image's.
std::string versionText(unsigned major, unsigned minor, const char* pattern)
{
    char text[16];
    std::snprintf(text, sizeof text, pattern, major, minor);
    return text;
}

nlohmann::json imageJson(const TBl3FileHeader& h)
{
    return {
        {"class", h.zel_class},
        {"class_name", getClassName(h.zel_class, h.zel_print)},
        {"version", versionText(h.zel_verH, h.zel_verL, "%u.%.2u")},
        {"platform", h.zel_platform},
        {"platform_name", getPlatformName(h.zel_platform)},
        {"print", h.zel_print},
        {"print_name", getPrintName(h.zel_print)},
        {"date", h.zel_date},
        {"bootloader", h.zel_bl},
        {"bootloader_version", h.zel_bl_ver},
    };
}

// The decoded fields of an identification event.
void addDecoded(nlohmann::json& object, const WorkerEvent& event)
{
    const std::uint16_t v = low16(event.value);
    switch (event.code) {
    case cEV_CLASS:
        object["class"] = v;
        object["class_name"] = getClassName(v, kNoValue);
        break;
    case cEV_UPDATE_CLASS:
        object["update_class"] = v;
        object["class_name"] = getClassName(v, kNoValue);
        break;
    case cEV_VERSION:
        object["version"] = versionText((v >> 8) & 0xFFU, v & 0xFFU, "%u.%u");
        break;
    case cEV_PLATFORM:
        object["platform"] = v;
        object["platform_name"] = getPlatformName(v);
        break;
    case cEV_PRINT:
        object["print"] = v;
        object["print_name"] = getPrintName(v);
        break;
    default:
        break;
    }
}

nlohmann::json common(const std::string& port, WallClock::time_point when, const std::string& event)
{
    return {{"time", isoUtcText(when)}, {"port", port}, {"event", event}};
}

} // namespace

nlohmann::json eventJson(const WorkerEvent& event, const std::string& port, WallClock::time_point when)
{
    nlohmann::json object = common(port, when, eventName(event.code));
    object["code"] = event.code;
    object["value"] = event.value;
    const EventReport report = describeEvent(event, port);
    object["text"] = report.text;
    if (!report.reason.empty())
        object["reason"] = report.reason;
    addDecoded(object, event);
    if (event.image)
        object["image"] = imageJson(*event.image);
    return object;
}

nlohmann::json resultJson(
    const WorkerEvent& end, const std::string& port, WallClock::time_point when, std::optional<long long> recordId)
{
    nlohmann::json object = common(port, when, "result");
    object["code"] = end.code == cEV_DONE ? 0 : end.value;
    object["text"] = describeEvent(end, port).text;
    object["record"] = recordId ? nlohmann::json(*recordId) : nlohmann::json(nullptr);
    return object;
}

} // namespace zel::cli
