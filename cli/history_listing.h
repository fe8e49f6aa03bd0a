#pragma once
// zel-update-cli --history: the update records, newest first, as text (one
// line per run), as JSON (one object per line) or as CSV (a header line, then
// one row per run); from the bench's own history, or every bench's from the
// records server. An unfinished run, one whose program was killed or lost
// power, shows "unfinished" as its result.

#include <cstdio>
#include <string>
#include <vector>

#include "history/record_filter.h"
#include "history/update_history.h"

namespace zel::cli {

enum class ListingFormat { Text, Json, Csv };

// Prints `records`; the text lines name each record's bench when `benches`.
void printRecords(const std::vector<RunRecord>& records, ListingFormat format, bool benches, std::FILE* out);

// The records of the local history that pass `filter`. Returns 0, or 1 when
// the history cannot be read (its warning goes to `errors`).
int listHistory(
    const UpdateHistory& history, const RecordFilter& filter, ListingFormat format, std::FILE* out, std::FILE* errors);

// Every bench's records on the records server at `url` that pass `filter`.
// Returns 0, or 1 when the server cannot be read (why goes to `errors`).
int listServerRecords(
    const std::string& url, const RecordFilter& filter, ListingFormat format, std::FILE* out, std::FILE* errors);

} // namespace zel::cli
