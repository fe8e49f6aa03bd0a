#pragma once
// A bench's chain of sealed records (history/record_chain.h) checked
// against the bench's key, in the words zel-update-cli --history --verify
// prints and the period's report shows (documents/period_report.h): a whole
// chain is one line, with how many records, the key's fingerprint and the
// last checkpoint's time; a broken one is one line per record that is not
// as it was sealed, saying which record and what is wrong with it.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "history/record_chain.h"
#include "history/update_history.h"

namespace zel {

// One record that is not as it was sealed: "record 0f8f… (7 in the chain):
// changed, signature wrong — its link to record 6 does not hold".
std::string chainFindingLine(const ChainFinding& finding);

// What checking a history's chain found.
struct ChainVerdict {
    // Why the chain could not be checked (no key, the file unreadable);
    // none where it was.
    std::optional<std::string> trouble;
    std::vector<std::string> lines; // the whole chain's line, or one per record found not as it was sealed
    std::size_t findings = 0; // the records found not as they were sealed; 0: the chain is whole
    std::set<std::string> foundRecords; // their names (UUIDs)
    std::string fingerprint; // the bench key's, where there is one

    bool whole() const { return !trouble && findings == 0; }
};

// `history`'s chain checked against its key.
ChainVerdict chainVerdict(const UpdateHistory& history);

} // namespace zel
