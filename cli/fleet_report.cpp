#include "cli/fleet_report.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "catalogue/wire_text.h"
#include "cli/history_listing.h"
#include "link/failure_codes.h"
#include "station/run_texts.h"

namespace zel::cli {
namespace {

// An empty text counts as missing, so that the column still shows something.
std::string orDash(const std::optional<std::string>& text)
{
    return text && !text->empty() ? *text : "-";
}

// Its adapter's serial number; without one, the port it was on.
const std::string& loggerName(const FleetLogger& logger)
{
    return logger.adapter.empty() ? logger.port : logger.adapter;
}

// Why runs failed with `code`: their record's reason; a record of an older
// program, which kept none, gets the code's from the reason table the runs
// take theirs from (link/failure_codes.h).
std::string reasonOf(std::int64_t code, const std::optional<std::string>& recorded)
{
    return recorded && !recorded->empty() ? *recorded : failureReason(static_cast<std::int32_t>(code));
}

// "0 Update WLAN ZEL5x0R2 V1.10 succesfully completed.", a failure's reason
// before its text (station/run_texts.h): "45 After its restart … — Update
// was not successfull!"; or "unfinished".
std::string resultText(const FleetLogger& logger)
{
    if (!logger.resultCode)
        return "unfinished";
    const std::string reason = *logger.resultCode != 0 ? reasonOf(*logger.resultCode, logger.reason) : std::string();
    return std::to_string(*logger.resultCode) + " " + reasonAndResult(reason, logger.result.value_or(""));
}

// "45: 2", the runs of one code and reason.
std::string failureCount(const FleetFailure& failure)
{
    return std::to_string(failure.code) + ": " + std::to_string(failure.runs);
}

std::string imageName(const FleetImage& image)
{
    return (image.imageClass ? std::to_string(*image.imageClass) + " " : std::string()) + "V" + image.version;
}

// A table of text: each column but the last as wide as its widest cell (at
// least its `narrowest`), so that the columns stay in line whatever the
// records hold; the last column's lines stand under each other. Cells are
// made text (catalogue/wire_text.h), as JSON escapes them: nothing the
// records hold breaks a line or acts on the terminal.
class TextTable {
public:
    struct Column {
        std::size_t narrowest;
        bool rightAligned = false;
    };

    // `columns` but the last; `gap` spaces before the last.
    TextTable(std::vector<Column> columns, std::size_t gap)
        : columns_(std::move(columns))
        , gap_(gap)
    {
    }

    void add(std::vector<std::string> cells, std::vector<std::string> last)
    {
        for (auto& cell : cells)
            cell = wireText(cell);
        for (auto& line : last)
            line = wireText(line);
        for (std::size_t c = 0; c < columns_.size(); ++c)
            columns_[c].narrowest = std::max(columns_[c].narrowest, characterCount(cells[c]));
        rows_.push_back({std::move(cells), std::move(last)});
    }

    void print(std::FILE* out) const
    {
        std::size_t lastColumn = gap_;
        for (const auto& column : columns_)
            lastColumn += column.narrowest + 1;
        lastColumn -= 1;
        for (const auto& [cells, last] : rows_) {
            std::string line;
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                const std::string pad(columns_[c].narrowest - characterCount(cells[c]), ' ');
                line += c > 0 ? " " : "";
                line += columns_[c].rightAligned ? pad + cells[c] : cells[c] + pad;
            }
            line += std::string(gap_, ' ');
            for (const auto& part : last) {
                if (&part != &last.front()) {
                    line += '\n';
                    line.append(lastColumn, ' ');
                }
                line += part;
            }
            std::fprintf(out, "%s\n", line.c_str());
        }
    }

private:
    struct Row {
        std::vector<std::string> cells;
        std::vector<std::string> last;
    };
    std::vector<Column> columns_;
    std::size_t gap_;
    std::vector<Row> rows_;
};

void printLoggers(const Fleet& fleet, std::FILE* out)
{
    TextTable table({{24}, {8}, {24}, {26}}, 1);
    table.add({"logger (adapter or port)", "module", "bench", "latest run"}, {"result"});
    for (const auto& logger : fleet.loggers)
        table.add(
            {loggerName(logger), orDash(logger.moduleVersion), logger.bench, logger.lastRun}, {resultText(logger)});
    table.print(out);
}

// "45: 2   The module still reports its old firmware ...", one line for
// each failure code and reason, the later ones under the first; or "-".
void printImages(const Fleet& fleet, std::FILE* out)
{
    std::size_t countWidth = 7;
    for (const auto& image : fleet.images) {
        for (const auto& failure : image.failures)
            countWidth = std::max(countWidth, failureCount(failure).size());
    }
    TextTable table({{16}, {16}, {6, true}, {10, true}}, 2);
    table.add({"image", "sha256", "runs", "successes"}, {"failures by code"});
    for (const auto& image : fleet.images) {
        std::vector<std::string> failures;
        for (const auto& failure : image.failures) {
            std::string count = failureCount(failure);
            count.resize(countWidth + 1, ' ');
            failures.push_back(count + reasonOf(failure.code, failure.reason));
        }
        if (failures.empty())
            failures.emplace_back("-");
        table.add({imageName(image), orDash(image.sha256).substr(0, 12), std::to_string(image.runs),
                      std::to_string(image.successes)},
            failures);
    }
    table.print(out);
}

void printText(const Fleet& fleet, std::FILE* out)
{
    printLoggers(fleet, out);
    std::fputc('\n', out);
    printImages(fleet, out);
}

// Both arms are made json so that the conditional has one type for every T.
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
        // Runs by code; each code's reason that of most of its runs.
        nlohmann::json failures = nlohmann::json::object();
        nlohmann::json reasons = nlohmann::json::object();
        for (const auto& failure : image.failures) {
            const std::string code = std::to_string(failure.code);
            failures[code] = failures.value(code, std::int64_t{0}) + failure.runs;
            if (!reasons.contains(code))
                reasons[code] = reasonOf(failure.code, failure.reason);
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
