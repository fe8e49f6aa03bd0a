#include "cli/fleet_report.h"

#include <nlohmann/json.hpp>

#include "catalogue/wire_text.h"
#include "cli/history_listing.h"
#include "link/failure_codes.h"

namespace zel::cli {
namespace {

// The table's column where the failures of an image start.
constexpr int kFailuresColumn = 53;

std::string orDash(const std::optional<std::string>& text)
{
    return text && !text->empty() ? *text : "-";
}

// Its adapter's serial number; without one, the port it was on.
const std::string& loggerName(const FleetLogger& logger)
{
    return logger.adapter.empty() ? logger.port : logger.adapter;
}

// Why its latest run failed: its record's reason, else its code's.
std::string reasonOf(const FleetLogger& logger)
{
    if (logger.reason && !logger.reason->empty())
        return *logger.reason;
    return logger.resultCode && *logger.resultCode != 0 ? failureReason(static_cast<std::int32_t>(*logger.resultCode))
                                                        : std::string();
}

// "0 Update WLAN ZEL5x0R2 V1.10 succesfully completed.", a failure's reason
// after it; or "unfinished".
std::string resultText(const FleetLogger& logger)
{
    if (!logger.resultCode)
        return "unfinished";
    return resultWithReason(std::to_string(*logger.resultCode) + " " + logger.result.value_or(""), reasonOf(logger));
}

// "45: 2   The module still reports its old firmware ...", one line for
// each failure code, the later ones under the first; or "-".
std::string failuresText(const FleetImage& image)
{
    std::string text;
    for (const auto& [code, runs] : image.failures) {
        char count[32];
        std::snprintf(count, sizeof count, "%-7s ", (std::to_string(code) + ": " + std::to_string(runs)).c_str());
        text += text.empty() ? "" : "\n" + std::string(kFailuresColumn, ' ');
        text.append(count).append(failureReason(static_cast<std::int32_t>(code)));
    }
    return text.empty() ? "-" : text;
}

std::string imageName(const FleetImage& image)
{
    return (image.imageClass ? std::to_string(*image.imageClass) + " " : std::string()) + "V" + image.version;
}

// Each text field made text (catalogue/wire_text.h), as JSON escapes it:
// nothing the records hold breaks a line or acts on the terminal.
void printText(const Fleet& fleet, std::FILE* out)
{
    std::fprintf(
        out, "%-24s %-8s %-24s %-26s %s\n", "logger (adapter or port)", "module", "bench", "latest run", "result");
    for (const auto& logger : fleet.loggers)
        std::fprintf(out, "%-24s %-8s %-24s %-26s %s\n", wireText(loggerName(logger)).c_str(),
            wireText(orDash(logger.moduleVersion)).c_str(), wireText(logger.bench).c_str(),
            wireText(logger.lastRun).c_str(), wireText(resultText(logger)).c_str());
    std::fprintf(out, "\n%-16s %-16s %6s %10s  %s\n", "image", "sha256", "runs", "successes", "failures by code");
    for (const auto& image : fleet.images)
        std::fprintf(out, "%-16s %-16s %6lld %10lld  %s\n", wireText(imageName(image)).c_str(),
            wireText(orDash(image.sha256).substr(0, 12)).c_str(), static_cast<long long>(image.runs),
            static_cast<long long>(image.successes), failuresText(image).c_str());
}

template <typename T> nlohmann::json jsonOf(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The fleet's objects are named as the records' columns are, and carry the
// records' schema version.
void printJson(const Fleet& fleet, std::FILE* out)
{
    for (const auto& logger : fleet.loggers) {
        const nlohmann::json object = {{"schema", kRecordsJsonSchema}, {"kind", "logger"},
            {"adapter_serial", logger.adapter}, {"port", logger.port}, {"module_version", jsonOf(logger.moduleVersion)},
            {"result_code", jsonOf(logger.resultCode)},
            {"result_text", logger.resultCode ? jsonOf(logger.result) : nlohmann::json("unfinished")},
            {"result_reason", jsonOf(logger.reason)}, {"bench", logger.bench}, {"start_time", logger.lastRun}};
        std::fprintf(out, "%s\n", object.dump().c_str());
    }
    for (const auto& image : fleet.images) {
        nlohmann::json failures = nlohmann::json::object();
        nlohmann::json reasons = nlohmann::json::object();
        for (const auto& [code, runs] : image.failures) {
            failures[std::to_string(code)] = runs;
            reasons[std::to_string(code)] = failureReason(static_cast<std::int32_t>(code));
        }
        const nlohmann::json object
            = {{"schema", kRecordsJsonSchema}, {"kind", "image"}, {"image_class", jsonOf(image.imageClass)},
                {"image_version", image.version}, {"image_sha256", jsonOf(image.sha256)}, {"runs", image.runs},
                {"successes", image.successes}, {"failures", failures}, {"failure_reasons", reasons}};
        std::fprintf(out, "%s\n", object.dump().c_str());
    }
}

} // namespace

void printFleet(const Fleet& fleet, bool json, std::FILE* out)
{
    if (json)
        printJson(fleet, out);
    else
        printText(fleet, out);
}

int showFleet(Session& session, const std::string& url, bool json, std::FILE* out, std::FILE* errors)
{
    const auto fleet = session.fleet(url);
    if (const auto* trouble = std::get_if<ServerTrouble>(&fleet)) {
        std::fprintf(errors, "zel-update-cli: records server %s not read: %s.\n", shownAddress(url).c_str(),
            trouble->why.c_str());
        return 1;
    }
    const auto& overview = std::get<Fleet>(fleet);
    printFleet(overview, json, out);
    if (overview.loggers.empty() && overview.images.empty())
        std::fprintf(errors, "zel-update-cli: no update records on the records server\n");
    return 0;
}

} // namespace zel::cli
