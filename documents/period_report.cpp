/*
 * Turns the update records that pass a filter into a report PDF and puts it in place as a file.
 * writePeriodReport lists the records, has the chain checked and hands both to periodReportPdf,
 * which sorts the records, fills a TableDocument and has tablePdf draw it. The small text
 * functions each make one cell or one line, with a dash or a phrase where a record has no value.
 * The table and the attached JSON are made from the same sorted list, so their order agrees.
 */
#include "documents/period_report.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>

#include "catalogue/wire_text.h"
#include "documents/pdf_document.h"
#include "documents/placed_file.h"
#include "history/record_json.h"
#include "history/record_texts.h"

namespace zel::documents {
namespace {

// The chain's lines the first page shows at the most; --history --verify
// lists every one.
constexpr std::size_t kFindingsShown = 10;
// A seal is named by this many of its hex digits.
constexpr std::size_t kShortSeal = 12;

// A value that is present but empty is shown like a missing one, so no cell looks forgotten.
std::string orDash(const std::optional<std::string>& value)
{
    return value && !value->empty() ? *value : "-";
}

// "2026-12-16 09:02:14.120": the time a record writes, its date and time
// apart so that a narrow cell breaks it between them.
std::string startText(const std::string& time)
{
    std::string text = time;
    std::replace(text.begin(), text.end(), 'T', ' ');
    // Only a final Z goes; the column's title says that the times are UTC.
    if (!text.empty() && text.back() == 'Z')
        text.pop_back();
    return text;
}

std::string portText(const RunRecord& record)
{
    std::string text = record.port;
    text += record.adapter.serial.empty() ? ", no adapter serial" : ", adapter " + record.adapter.serial;
    return text;
}

std::string loggerText(const RunRecord& record)
{
    if (!record.loggerClass)
        return "-";
    // A class without a version still shows, as in "2 V-".
    return std::to_string(*record.loggerClass) + " V" + orDash(record.loggerVersion);
}

std::string moduleText(const RunRecord& record)
{
    const std::string after = moduleAfterText(record);
    return orDash(record.moduleVersion) + " \u2192 " + (after.empty() ? "-" : after);
}

std::string resultText(const RunRecord& record)
{
    // Asked first, so a run that has not finished is not shown with an empty reason and result.
    if (!record.finished())
        return "unfinished";
    return reasonAndResult(record.resultReason.value_or(""), record.resultText.value_or(""));
}

// The login is added only where there is one; a missing name reads "not given".
std::string operatorText(const RunRecord& record)
{
    std::string text = record.account.operatorName.value_or("not given");
    if (!record.account.login.empty())
        text.append(" (login ").append(record.account.login).append(")");
    return text;
}

// The seal's first digits, "unsealed", and where the chain's check found
// the record not as it was sealed, so.
std::string sealText(const RunRecord& record, const ChainVerdict& chain)
{
    // substr takes what there is if the seal is shorter than kShortSeal.
    std::string text = record.seal.seal ? record.seal.seal->substr(0, kShortSeal) : "unsealed";
    // Looked up by uuid and independent of the seal, so an unsealed record that the check found is
    // marked too.
    if (chain.foundRecords.contains(record.uuid))
        text += ", not as it was sealed";
    return text;
}

// The widths add up to 770 points, which is the landscape page's 841.89 less two margins of 36, to
// the nearest point. Widening one column therefore means narrowing another. The order is the one
// rowOf fills.
const std::vector<TableColumn>& reportColumns()
{
    static const std::vector<TableColumn> columns{{"Record", 44}, {"Started (UTC)", 58}, {"Bench", 62},
        {"Port and adapter", 92}, {"Logger", 48}, {"Module before \u2192 after", 58}, {"Image", 34},
        {"Result and reason", 150}, {"Operator", 72}, {"Reason for update", 90}, {"Seal", 62}};
    return columns;
}

// The cells must stand in the order of reportColumns: all are plain strings, so a swapped pair
// would compile and appear under the wrong title.
std::vector<std::string> rowOf(const RunRecord& r, const ChainVerdict& chain)
{
    return {recordName(r), startText(r.startTime), r.bench, portText(r), loggerText(r), moduleText(r),
        orDash(r.imageVersion), resultText(r), operatorText(r), r.account.reason.value_or("not given"),
        sealText(r, chain)};
}

// Oldest first, as a period is read.
std::vector<RunRecord> inOrder(std::vector<RunRecord> records)
{
    // Compares the times as text, which is their order in time as long as they are all written in
    // one fixed-width UTC form. The sort is stable, so records with equal times keep the order
    // they came in.
    std::stable_sort(records.begin(), records.end(),
        [](const RunRecord& a, const RunRecord& b) { return a.startTime < b.startTime; });
    return records;
}

// "bench north, port /dev/ttyUSB0"; empty where only the period chooses.
std::string narrowedText(const RecordFilter& filter)
{
    // The pairs hold references into `filter` and copy nothing; the order here is the order in the
    // text.
    const std::pair<const char*, const std::optional<std::string>&> filters[] = {
        {"bench ", filter.bench}, {"port ", filter.port}, {"adapter ", filter.adapter}};
    std::string text;
    for (const auto& [name, value] : filters) {
        if (value)
            text.append(text.empty() ? "" : ", ").append(name).append(wireText(*value));
    }
    return text;
}

std::string benchesText(const std::vector<RunRecord>& records)
{
    // The set drops repeated names and sorts them, so the line does not depend on the order of the
    // records.
    std::set<std::string> benches;
    for (const auto& record : records)
        benches.insert(record.bench.empty() ? "unnamed" : record.bench);
    std::string text;
    for (const auto& bench : benches)
        text.append(text.empty() ? "" : ", ").append(bench);
    return text.empty() ? "none: no update record in this period" : text;
}

// The chain's check as --history --verify words it, a broken chain's
// first findings and how many more.
std::vector<DocumentLine> chainLines(const ChainVerdict& chain)
{
    const char* const label = "Chain of this bench";
    // With trouble, its text stands alone and the chain's lines are not looked at.
    if (chain.trouble)
        return {{label, *chain.trouble}};
    std::vector<DocumentLine> lines;
    for (const auto& line : chain.lines) {
        // Only the first line carries the label; the others continue below it with an empty one.
        DocumentLine shown{lines.empty() ? label : "", line};
        // With 25 lines, ten are shown as they are and the eleventh becomes "and 15 more", after
        // which the loop ends. With exactly ten, no such line is added.
        if (lines.size() == kFindingsShown) {
            shown.value = "and ";
            shown.value.append(std::to_string(chain.lines.size() - kFindingsShown))
                .append(" more records not as they were sealed: zel-update-cli --history --verify lists every one");
        }
        lines.push_back(std::move(shown));
        if (lines.size() > kFindingsShown)
            break;
    }
    return lines;
}

std::string periodText(const RecordFilter& filter)
{
    return "the runs started from " + filter.since.value_or("-") + " and before " + filter.until.value_or("-");
}

std::string recordsJson(const std::vector<RunRecord>& records)
{
    std::string json = "[";
    // Comparing addresses finds the first record, which has no comma before it. Two records give
    // "[", A, ",", B, "]" on lines of their own; none gives an empty array, and front() is then
    // not called.
    for (const auto& record : records)
        json.append(&record == &records.front() ? "\n" : ",\n").append(recordJson(record));
    return json + "\n]\n";
}

std::string programText(const std::string& program)
{
    return program + " " + ZEL_VERSION;
}

} // namespace

// Builds the whole document in memory and touches no file.
std::string periodReportPdf(const PeriodReport& report)
{
    // Everything below uses this sorted copy, not report.records, which may be in any order.
    const auto records = inOrder(report.records);
    TableDocument document;
    document.title = "Report of radio module updates";
    const std::string narrowed = narrowedText(report.filter);
    document.lines = {
        {"Period (UTC)", periodText(report.filter)},
        {"Records of", narrowed.empty() ? "every port, adapter and bench of this history" : narrowed},
        {"Benches", benchesText(records)},
        {"Update records", std::to_string(records.size())},
        {"Made (UTC)", report.madeAt + " by " + programText(report.program)},
    };
    // The temporary vector lives until the loop ends, so its lines can be moved out.
    for (auto& line : chainLines(report.chain))
        document.lines.push_back(std::move(line));
    DocumentLine attached{"Attached", kRecordsFile};
    attached.value.append(": these records as zel-update-cli --history --json gives them, in an array, oldest first");
    document.lines.push_back(std::move(attached));
    document.columns = reportColumns();
    for (const auto& record : records)
        document.rows.push_back(rowOf(record, report.chain));
    document.noRows = "No update record of this history was started in this period.";
    document.footer = document.title + ", " + periodText(report.filter);
    document.subject = "Period report, " + periodText(report.filter);
    document.creator = programText(report.program);
    return tablePdf(document,
        {{kRecordsFile, "application/json", "The update records of the report, as zel-update-cli --history --json gives them",
            recordsJson(records)}});
}

std::size_t writePeriodReport(
    const UpdateHistory& history, const RecordFilter& filter, const std::filesystem::path& target, const std::string& program)
{
    auto records = history.list(filter);
    // A history that cannot be read ends here, before anything is written, with the reason that
    // list gave.
    if (!records)
        throw std::runtime_error(records.error().warning);
    PeriodReport report{filter, *records, chainVerdict(history),
        isoUtcText(std::chrono::system_clock::now()), program};
    // The PDF is complete before placeFile is entered, so a failure while drawing leaves an
    // existing target as it was.
    placeFile(target, periodReportPdf(report), Placing::Replace);
    return report.records.size();
}

std::string reportWrittenLine(std::size_t records, const RecordFilter& filter, const std::filesystem::path& target)
{
    // Only one record takes the singular; none reads "0 update records".
    std::string line = "Report of " + std::to_string(records) + (records == 1 ? " update record" : " update records");
    line.append(" from ").append(filter.since.value_or("-")).append(" to ").append(filter.until.value_or("-"));
    line.append(" written to ").append(wireText(target.string()));
    return line;
}

} // namespace zel::documents
