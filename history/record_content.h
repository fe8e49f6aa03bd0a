#pragma once
// A record's canonical content: the one text of it that is sealed
// (history/record_chain.h), the same on every bench and server that holds the
// record. It is the JSON object of the record's columns as the history file
// keeps them (history/record_columns.h), but for the store's own id, which
// differs between the bench and the server, and the seal itself: keys sorted, no spaces, text as
// UTF-8, whole numbers as JSON numbers, real numbers as text with six
// decimals (so that no reader's rounding can change the content), a missing
// value as null.

#include <optional>
#include <string>

#include "history/record_chain.h"
#include "history/run_record.h"

namespace zel {

std::string canonicalContent(const RunRecord& record);

// The record's link in its chain; none unless every seal column is there.
std::optional<ChainLink> linkOf(const RecordSeal& seal);

// The record as the chain's check reads it, wherever it was read from (the
// bench's history, the records server): named by its uuid (without one, by
// the store's id), with its canonical content and its link.
ChainEntry chainEntryOf(const RunRecord& record);

} // namespace zel
