/*
 * Sorts runs into four counters by their phase and words the counters as one line.
 */
#include "station/run_tally.h"

namespace zel {

void RunTally::count(const RunView& run)
{
    switch (run.phase) {
    case RunPhase::Succeeded:
        ++succeeded;
        break;
    case RunPhase::Failed:
        ++failed;
        break;
    case RunPhase::Cancelled:
        ++cancelled;
        break;
    // Every phase before an end counts as running.
    default:
        ++running;
        break;
    }
}

std::string RunTally::text() const
{
    // The comma belongs to this part, so an empty tally reads "0 updated".
    std::string text = running > 0 ? std::to_string(running) + " running, " : "";
    text += std::to_string(succeeded) + " updated";
    if (failed > 0)
        text += ", " + std::to_string(failed) + " failed";
    if (cancelled > 0)
        text += ", " + std::to_string(cancelled) + " cancelled";
    return text;
}

} // namespace zel
