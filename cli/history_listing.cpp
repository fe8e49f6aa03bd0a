#include "cli/history_listing.h"

#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::cli {
namespace {

template <class T> std::string text(const std::optional<T>& value)
{
    if (!value)
        return {};
    if constexpr (std::is_same_v<T, std::string>)
        return *value;
    else
        return std::to_string(*value);
}

std::string result(const RunRecord& r)
{
    return r.finished() ? text(r.resultText) : "unfinished";
}

// The columns of the listing, in order: name and value.
std::vector<std::pair<const char*, std::string>> columns(const RunRecord& r)
{
    return {
        {"id", text(r.id)},
        {"start", r.startTime},
        {"end", text(r.endTime)},
        {"port", r.port},
        {"adapter_serial", r.adapter.serial},
        {"adapter_vendor", r.adapter.vendorId},
        {"adapter_product", r.adapter.productId},
        {"logger_class", text(r.loggerClass)},
        {"logger_version", text(r.loggerVersion)},
        {"module_class", text(r.moduleClass)},
        {"module_version", text(r.moduleVersion)},
        {"module_platform", text(r.modulePlatform)},
        {"module_print", text(r.modulePrint)},
        {"image_class", text(r.imageClass)},
        {"image_version", text(r.imageVersion)},
        {"image_date", text(r.imageDate)},
        {"image_sha256", text(r.imageSha256)},
        {"module_class_after", text(r.moduleClassAfter)},
        {"module_version_after", text(r.moduleVersionAfter)},
        {"result_code", text(r.resultCode)},
        {"result", result(r)},
        {"reason", text(r.resultReason)},
        {"repeats", std::to_string(r.repeats)},
        {"bytes_sent", text(r.bytesSent)},
        {"transfer_seconds", text(r.transferSeconds)},
    };
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(const std::string& value)
{
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// One CSV line of fields, separated by commas.
void printCsvLine(const std::vector<std::string>& fields, std::FILE* out)
{
    std::string line;
    for (const auto& field : fields) {
        if (!line.empty() || &field != &fields.front())
            line += ',';
        line += csvField(field);
    }
    std::fprintf(out, "%s\n", line.c_str());
}

void printCsv(const std::vector<RunRecord>& records, std::FILE* out)
{
    std::vector<std::string> header;
    for (const auto& column : columns(RunRecord{}))
        header.emplace_back(column.first);
    printCsvLine(header, out);
    for (const auto& record : records) {
        std::vector<std::string> row;
        for (auto& column : columns(record))
            row.push_back(std::move(column.second));
        printCsvLine(row, out);
    }
}

void printJson(const std::vector<RunRecord>& records, std::FILE* out)
{
    for (const auto& record : records) {
        nlohmann::json object;
        for (const auto& [name, value] : columns(record))
            object[name] = value;
        std::fprintf(out, "%s\n", object.dump().c_str());
    }
}

// "12  2026-12-16T09:02:14.120Z  /dev/ttyUSB0  FT4XYZ  logger 26145 V2.5  module V1.09 -> V1.10  <result>"
void printText(const std::vector<RunRecord>& records, std::FILE* out)
{
    for (const auto& r : records) {
        std::fprintf(out, "%s  %s  %s  %s  logger %s V%s  module V%s -> V%s  %s\n", text(r.id).c_str(),
            r.startTime.c_str(), r.port.c_str(), r.adapter.serial.empty() ? "-" : r.adapter.serial.c_str(),
            text(r.loggerClass).c_str(), text(r.loggerVersion).c_str(), text(r.moduleVersion).c_str(),
            text(r.moduleVersionAfter).c_str(), result(r).c_str());
    }
}

} // namespace

int listHistory(const UpdateHistory& history, const std::optional<std::string>& port, ListingFormat format,
    std::FILE* out, std::FILE* errors)
{
    const auto records = history.list(port);
    if (!records) {
        std::fprintf(errors, "zel-update-cli: %s\n", records.error().warning.c_str());
        return 1;
    }
    switch (format) {
    case ListingFormat::Csv:
        printCsv(*records, out);
        break;
    case ListingFormat::Json:
        printJson(*records, out);
        break;
    case ListingFormat::Text:
        printText(*records, out);
        break;
    }
    return 0;
}

} // namespace zel::cli
