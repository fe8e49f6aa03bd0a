/*
 * Groups the runs that did not succeed by how they ended, and writes them below the tally. add()
 * keeps a limited number of groups and ports, and text() works out from the tally how many runs
 * the groups leave out.
 */
#include "cli/run_summary.h"

#include <algorithm>
#include <numeric>

#include "catalogue/wire_text.h"
#include "station/run_texts.h"

namespace zel::cli {

void RunSummary::add(const RunView& run)
{
    if (run.phase == RunPhase::Succeeded)
        return;
    // Made text (catalogue/wire_text.h), as the live table's cells are.
    const std::string word = phaseText(run.phase);
    const std::string why = wireText(outcomeText(run));
    const std::string port = wireText(run.port);
    auto outcome = std::find_if(
        outcomes_.begin(), outcomes_.end(), [&](const Outcome& o) { return o.word == word && o.why == why; });
    if (outcome == outcomes_.end()) {
        // A new way of failing beyond the tenth is dropped here, while further runs of a known one
        // still count.
        if (outcomes_.size() == kNamedOutcomes)
            return;
        outcome = outcomes_.insert(outcomes_.end(), Outcome{word, why, {}, 0});
    }
    ++outcome->runs;
    // The ports in their order by name, as a list of ports is read.
    auto& ports = outcome->ports;
    const auto at = std::lower_bound(ports.begin(), ports.end(), port);
    // A port already listed, or a fifth one, adds to the runs only.
    if (ports.size() < kNamedPorts && (at == ports.end() || *at != port))
        ports.insert(at, port);
}

std::string RunSummary::line(const Outcome& outcome)
{
    std::string text = "  ";
    for (std::size_t i = 0; i < outcome.ports.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += outcome.ports[i];
    }
    text += ' ';
    text += outcome.word;
    // Five ports failing once each give four names and "failed 5 times", just as a repeated port
    // does.
    if (outcome.runs > static_cast<int>(outcome.ports.size())) {
        text += ' ';
        text += std::to_string(outcome.runs);
        text += " times";
    }
    text += ": ";
    text += outcome.why;
    return text;
}

std::string RunSummary::text(const RunTally& tally) const
{
    std::string text = tally.text();
    for (const auto& outcome : outcomes_) {
        text += '\n';
        text += line(outcome);
    }
    const int named = std::accumulate(
        outcomes_.begin(), outcomes_.end(), 0, [](int runs, const Outcome& outcome) { return runs + outcome.runs; });
    // With 12 failed, 1 cancelled and 10 runs in the groups, the last line reads "and 3 more".
    const int unnamed = tally.failed + tally.cancelled - named;
    if (unnamed > 0) {
        text += "\n  and ";
        text += std::to_string(unnamed);
        text += " more";
    }
    return text;
}

} // namespace zel::cli
