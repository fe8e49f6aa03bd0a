#pragma once
// zel-update-cli --history: the update records, newest first, as text (one
// line per run), as JSON (one object per line) or as CSV (a header line, then
// one row per run). An unfinished run, one whose program was killed or lost
// power, shows "unfinished" as its result.

#include <cstdio>
#include <optional>
#include <string>

#include "history/update_history.h"

namespace zel::cli {

enum class ListingFormat { Text, Json, Csv };

// Returns 0, or 1 when the history cannot be read (its warning goes to `errors`).
int listHistory(const UpdateHistory& history, const std::optional<std::string>& port, ListingFormat format,
    std::FILE* out, std::FILE* errors);

} // namespace zel::cli
