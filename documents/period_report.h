#pragma once
// The report of a period an inspector is handed: the update records of
// this bench's history started in a period (and, where asked, of one port,
// adapter or bench), as landscape A4 pages of a PDF (documents/pdf_document.h).
// Its first page names the period (UTC), the benches, when and by which
// program it was made, how many records it holds and the check of this
// bench's whole chain of sealed records in the words of zel-update-cli
// --history --verify (history/chain_verdict.h); below it and on as many
// pages as they need, the records in a table, oldest first. The records are
// attached as records.json: an array of the objects --history --json prints
// for them (history/record_json.h), in the table's order, so that a program
// reads what a person reads. A period without records makes a report that
// says so: that nothing was updated is an answer too.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "history/chain_verdict.h"
#include "history/record_filter.h"
#include "history/run_record.h"
#include "history/update_history.h"

namespace zel::documents {

// The attached file's name.
inline constexpr const char* kRecordsFile = "records.json";

struct PeriodReport {
    RecordFilter filter; // its since and until are the period; the other filters narrow it
    std::vector<RunRecord> records; // those that pass the filter, in any order
    ChainVerdict chain; // of the bench's whole history
    std::string madeAt; // UTC, as records write a time
    std::string program; // the program that made it: "zel-update-cli", "zel-update"
};

// The report's PDF. Throws std::runtime_error when a library fails.
std::string periodReportPdf(const PeriodReport& report);

// The report of the records of `history` that pass `filter` (whose since
// and until are given), made now by `program`, as the file `target`,
// replaced in one step. Gives how many records it holds. Throws
// std::runtime_error with why (a PlacingError where the file cannot be
// placed) when the history cannot be read or the file not written.
std::size_t writePeriodReport(const UpdateHistory& history, const RecordFilter& filter,
    const std::filesystem::path& target, const std::string& program);

// "Report of 3 update records from 2026-12-01T00:00:00.000Z to
// 2027-01-01T00:00:00.000Z written to december.pdf".
std::string reportWrittenLine(std::size_t records, const RecordFilter& filter, const std::filesystem::path& target);

} // namespace zel::documents
