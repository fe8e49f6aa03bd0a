#include "cli/json_events.h"

#include "catalogue/firmware_version.h"
#include "catalogue/naming_tables.h"
#include "history/run_record.h"
#include "module/event_report.h"

namespace zel::cli {
namespace {

std::uint16_t low16(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// The image of a check, update or done event; the image being programmed
// adds the size and SHA-256 of its stored bytes.
nlohmann::json imageJson(const EventImage& image)
{
    const TBl3FileHeader& h = image.header;
    nlohmann::json object{
        {"class", h.zel_class},
        {"class_name", getClassName(h.zel_class, h.zel_print)},
        {"version", versionText(versionWord(h))},
        {"platform", h.zel_platform},
        {"platform_name", getPlatformName(h.zel_platform)},
        {"print", h.zel_print},
        {"print_name", getPrintName(h.zel_print)},
        {"date", h.zel_date},
        {"bootloader", h.zel_bl},
        {"bootloader_version", h.zel_bl_ver},
    };
    if (image.storedSize > 0) {
        object["stored_size"] = image.storedSize;
        object["sha256"] = image.sha256;
    }
    return object;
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
        object["version"] = versionText(v);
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
    if (event.subject != EventSubject::None)
        object["subject"] = subjectName(event.subject);
    addDecoded(object, event);
    if (event.image)
        object["image"] = imageJson(*event.image);
    return object;
}

nlohmann::json resultJson(
    const WorkerEvent& end, const std::string& port, WallClock::time_point when, std::optional<long long> recordId)
{
    nlohmann::json object = common(port, when, "result");
    object["code"] = runResult(end);
    object["text"] = describeEvent(end, port).text;
    object["record"] = recordId ? nlohmann::json(*recordId) : nlohmann::json(nullptr);
    return object;
}

} // namespace zel::cli
