#pragma once
// The words every listing, window and document uses of an update record:
// its short name, the module after its update, its result with its reason.

#include <string>

#include "history/run_record.h"

namespace zel {

// A module left with part of the image, and one that ran the image already.
inline constexpr const char* kIncompleteMark = " incomplete";
inline constexpr const char* kKeptMark = ", kept";

// What an update record holds of the module after its update, in the words
// of moduleText: the version it reported after its restart; "1.10
// incomplete" when the run failed after part of the image was sent and the
// module never reported again; "1.10, kept" when the module ran the image
// already and was not programmed. Empty where the record has none of these.
std::string moduleAfterText(const RunRecord& record);

// How listings and the window name a record: by the id the bench made for it,
// which the bench and the records server share (the store's ids differ), its
// first 8 hex digits as short hashes are shown ("0f8fad5b"); the whole id where
// it does not start with 8 hex digits; a record of the first schema, which
// has none, by the store's id.
std::string recordName(const RunRecord& record);

// A result's text with its reason, as every front end and listing joins
// them: the plain reason first, since it says what to do, and the result's
// designed text after it: "The logger did not answer: check its USB cable …
// — Aborted because …". Either alone where the other is empty.
std::string reasonAndResult(const std::string& reason, const std::string& resultText);

} // namespace zel
