/*
 * Fetches the state of the fleet from the records server and prints it, loggers first and then
 * images, as two tables or as JSON lines. showFleet asks the server and turns trouble into an
 * error line and status 1, before anything has gone to the output. printFleet only formats the
 * Fleet it is given and needs no server.
 */
#include "cli/fleet_report.h"

#include <nlohmann/json.hpp>

#include "records_server/records_address.h"

namespace zel::cli {
namespace {

// An empty text counts as missing, so that the column still shows something.
std::string orDash(const std::optional<std::string>& text)
{
    return text && !text->empty() ? *text : "-";
}

// "0 Update WLAN ZEL5x0R2 V1.10 succesfully completed.", or "unfinished".
std::string resultText(const FleetLogger& logger)
{
    // The code decides, not the text: without a code the run is unfinished even if a result text
    // is present. printJson applies the same test.
    if (!logger.resultCode)
        return "unfinished";
    return std::to_string(*logger.resultCode) + " " + logger.result.value_or("");
}

// "45: 2, 100: 1", or "-".
std::string failuresText(const FleetImage& image)
{
    std::string text;
    for (const auto& [code, runs] : image.failures) {
        text += text.empty() ? "" : ", ";
        text.append(std::to_string(code)).append(": ").append(std::to_string(runs));
    }
    return text.empty() ? "-" : text;
}

std::string imageName(const FleetImage& image)
{
    return (image.imageClass ? std::to_string(*image.imageClass) + " " : std::string()) + "V" + image.version;
}

void printText(const Fleet& fleet, std::FILE* out)
{
    std::fprintf(out, "%-16s %-8s %-24s %-26s %s\n", "logger (adapter)", "module", "bench", "latest run", "result");
    // The widths are minimums: a longer value shifts the rest of its line and is not cut.
    for (const auto& logger : fleet.loggers)
        std::fprintf(out, "%-16s %-8s %-24s %-26s %s\n", logger.adapter.c_str(), orDash(logger.moduleVersion).c_str(),
            logger.bench.c_str(), logger.lastRun.c_str(), resultText(logger).c_str());
    std::fprintf(out, "\n%-16s %-16s %6s %10s  %s\n", "image", "sha256", "runs", "successes", "failures by code");
    // The SHA-256 is shortened to 12 characters here, while the JSON has it whole; substr leaves
    // the shorter "-" as it is. The casts make the counts match %lld whatever their integer type.
    for (const auto& image : fleet.images)
        std::fprintf(out, "%-16s %-16s %6lld %10lld  %s\n", imageName(image).c_str(),
            orDash(image.sha256).substr(0, 12).c_str(), static_cast<long long>(image.runs),
            static_cast<long long>(image.successes), failuresText(image).c_str());
}

// Both arms are made json so that the conditional has one type for every T.
template <typename T> nlohmann::json jsonOf(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void printJson(const Fleet& fleet, std::FILE* out)
{
    for (const auto& logger : fleet.loggers) {
        // A finished run without a text gets null as its result, an unfinished one the word
        // "unfinished" and a null code.
        const nlohmann::json object = {{"kind", "logger"}, {"adapter_serial", logger.adapter},
            {"module_version", jsonOf(logger.moduleVersion)}, {"result_code", jsonOf(logger.resultCode)},
            {"result", logger.resultCode ? jsonOf(logger.result) : nlohmann::json("unfinished")},
            {"bench", logger.bench}, {"start", logger.lastRun}};
        std::fprintf(out, "%s\n", object.dump().c_str());
    }
    for (const auto& image : fleet.images) {
        // Starts as an empty object, because a default json would print null for an image without
        // failures. JSON keys are text, so the codes are converted.
        nlohmann::json failures = nlohmann::json::object();
        for (const auto& [code, runs] : image.failures)
            failures[std::to_string(code)] = runs;
        const nlohmann::json object = {{"kind", "image"}, {"image_class", jsonOf(image.imageClass)},
            {"image_version", image.version}, {"image_sha256", jsonOf(image.sha256)}, {"runs", image.runs},
            {"successes", image.successes}, {"failures", failures}};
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

int showFleet(const std::string& url, bool json, std::FILE* out, std::FILE* errors)
{
    const auto fleet = askRecordsServer(url, [](RecordsServer& server) { return server.fleet(); });
    if (const auto* trouble = std::get_if<ServerTrouble>(&fleet)) {
        // The address goes through shownAddress and is not printed as given, since a libpq
        // connection string can contain a password.
        std::fprintf(errors, "zel-update-cli: records server %s not read: %s.\n", shownAddress(url).c_str(),
            trouble->why.c_str());
        return 1;
    }
    printFleet(std::get<Fleet>(fleet), json, out);
    return 0;
}

} // namespace zel::cli
