#pragma once
// zel-update-cli --history: the update records, newest first, as text (one
// line per run, which names the record by its UUID's first 8 hex digits, as
// the bench and the records server both know it), as JSON (one object per line) or as CSV (a header line, then
// one row per run); from the bench's own history, or every bench's from the
// records server. JSON and CSV name each value by its column's name
// (history/record_columns.h), as the history file and the records server do.
// An unfinished run, one whose program was killed or lost power, shows
// "unfinished" as its result. With --waiting: the records of the local
// history's outbox, those that wait for the records server and those parked
// there, in the order they are sent, each with the time it was parked and
// the server's reason (parked_at, parked_reason). A listing that finds
// nothing says so in one line on standard error, and its exit status stays
// 0: nothing matched is an answer, and 1 is kept for a history or server
// that could not be read.

#include <cstdio>
#include <string>
#include <vector>

#include "history/record_filter.h"
#include "history/record_json.h"
#include "history/update_history.h"
#include "station/session.h"

namespace zel::cli {

enum class ListingFormat { Text, Json, Csv };

// Prints `records`; the text lines name each record's bench when `benches`.
void printRecords(const std::vector<RunRecord>& records, ListingFormat format, bool benches, std::FILE* out);

// The records of the local history that pass `filter`. Returns 0, or 1 when
// the history cannot be read (its warning goes to `errors`).
int listHistory(
    const UpdateHistory& history, const RecordFilter& filter, ListingFormat format, std::FILE* out, std::FILE* errors);

// The records of the local history's outbox that pass `filter`. Returns 0,
// or 1 when the history cannot be read (its warning goes to `errors`).
int listOutbox(
    const UpdateHistory& history, const RecordFilter& filter, ListingFormat format, std::FILE* out, std::FILE* errors);

// Every bench's records on the records server at `url` that pass `filter`,
// asked through `session` once what waited there has gone out. Returns 0, or
// 1 when the server cannot be read (why goes to `errors`).
int listServerRecords(Session& session, const std::string& url, const RecordFilter& filter, ListingFormat format,
    std::FILE* out, std::FILE* errors);

} // namespace zel::cli
