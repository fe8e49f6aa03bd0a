/*
 * Builds the JSON objects for a run's events and for its end, without printing them or keeping any
 * state between calls. Both kinds start from common(), so they share the same leading keys;
 * eventJson() then adds a key only where the event has something for it. nlohmann::json sorts an
 * object's keys by name, so the order of the assignments does not show in the output.
 */
#include "cli/json_events.h"

#include "history/run_record.h"
#include "module/event_report.h"

namespace zel::cli {
namespace {

// The image of a check, update or done event; the image being programmed
// adds the size and SHA-256 of its stored bytes.
nlohmann::json imageJson(const DecodedImage& decoded)
{
    const TBl3FileHeader& h = decoded.image.header;
    nlohmann::json object{
        {"class", h.zel_class},
        {"class_name", decoded.className},
        {"version", decoded.version},
        {"platform", h.zel_platform},
        {"platform_name", decoded.platformName},
        {"print", h.zel_print},
        {"print_name", decoded.printName},
        {"date", h.zel_date},
        {"bootloader", h.zel_bl},
        {"bootloader_version", h.zel_bl_ver},
    };
    // A stored size of 0 leaves both keys out, rather than reporting an empty size and hash.
    if (decoded.image.storedSize > 0) {
        object["stored_size"] = decoded.image.storedSize;
        object["sha256"] = decoded.image.sha256;
    }
    return object;
}

// The keys of an identification event's number and name.
struct ValueKeys {
    int code;
    const char* number;
    const char* name;
};

// Two codes share "class_name", so only the number's key tells them apart: value 26145 becomes
// "class":26145 for cEV_CLASS but "update_class":26145 for cEV_UPDATE_CLASS.
constexpr ValueKeys kValueKeys[] = {
    {cEV_CLASS, "class", "class_name"},
    {cEV_UPDATE_CLASS, "update_class", "class_name"},
    {cEV_PLATFORM, "platform", "platform_name"},
    {cEV_PRINT, "print", "print_name"},
};

// The decoded fields of an identification event: a version's text, or the
// number and its name.
void addDecoded(nlohmann::json& object, int code, const DecodedValue& value)
{
    if (code == cEV_VERSION) {
        object["version"] = value.version;
        return;
    }
    // A code without a row adds nothing, so a further identification event needs its row in the
    // table.
    for (const auto& keys : kValueKeys) {
        if (keys.code == code) {
            object[keys.number] = value.number;
            object[keys.name] = value.name;
        }
    }
}

nlohmann::json common(const std::string& port, WallClock::time_point when, const std::string& event)
{
    return {{"schema", kEventsJsonSchema}, {"time", isoUtcText(when)}, {"port", port}, {"event", event}};
}

} // namespace

nlohmann::json eventJson(
    const WorkerEvent& event, const EventReport& report, const std::string& port, WallClock::time_point when)
{
    nlohmann::json object = common(port, when, eventName(event.code));
    object["code"] = event.code;
    object["value"] = event.value;
    object["text"] = report.text;
    if (!report.reason.empty())
        object["reason"] = report.reason;
    if (event.subject != EventSubject::None)
        object["subject"] = subjectName(event.subject);
    if (report.value)
        addDecoded(object, event.code, *report.value);
    if (report.image)
        object["image"] = imageJson(*report.image);
    return object;
}

nlohmann::json resultJson(const RunView& run, WallClock::time_point when)
{
    nlohmann::json object = common(run.port, when, "result");
    // A run that holds no result reports the general failure code, so "code" is present in every
    // closing object.
    object["code"] = run.result.value_or(kGeneralFailureResult);
    object["text"] = run.resultText;
    // Both branches are made json because the conditional needs one common type.
    object["record"] = run.recordId ? nlohmann::json(*run.recordId) : nlohmann::json(nullptr);
    return object;
}

} // namespace zel::cli
