/*
 * Turns an end event into a run's result, and codes and subjects into the fixed words of
 * machine-readable output.
 */
#include "link/worker_events.h"

#include <algorithm>
#include <array>

#include "link/failure_codes.h"

namespace zel {
namespace {

struct EventName {
    int code;
    const char* name;
};

// A new event code needs a row here and a higher count; without a row it comes out as "event".
constexpr std::array<EventName, 16> kEventNames{{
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
    {cEV_SETTLE, "settle"},
    {cEV_PROGRAMMING, "programming"},
}};

} // namespace

int runResult(const WorkerEvent& end)
{
    if (end.code == cEV_DONE)
        return 0;
    // Meant for cEV_FAILED only: a cEV_RETRY would return its job code as the result.
    return end.value == cEX_OTHER ? kGeneralFailureResult : end.value;
}

const char* eventName(int code)
{
    const auto entry = std::find_if(
        kEventNames.begin(), kEventNames.end(), [code](const EventName& e) { return e.code == code; });
    // Either way a string literal, so never null and valid for the whole run.
    return entry == kEventNames.end() ? "event" : entry->name;
}

const char* subjectName(EventSubject subject)
{
    // No default label, so a compiler can warn when a new subject lacks a case.
    switch (subject) {
    case EventSubject::Logger:
        return "logger";
    case EventSubject::Module:
        return "module";
    case EventSubject::ModuleAfterRestart:
        return "module_after";
    case EventSubject::None:
        break;
    }
    return "";
}

} // namespace zel
