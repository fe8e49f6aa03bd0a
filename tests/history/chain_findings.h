#pragma once
// What a check of a chain of sealed records found, as the tests compare it:
// which record each finding names, with its faults.

#include <string>
#include <utility>
#include <vector>

#include "history/record_chain.h"

namespace zel::test {

using NamedFindings = std::vector<std::pair<std::string, std::vector<ChainFault>>>;

inline NamedFindings namedFindings(const std::vector<ChainFinding>& findings)
{
    NamedFindings found;
    for (const auto& finding : findings)
        found.emplace_back(finding.record, finding.faults);
    return found;
}

inline NamedFindings namedFindings(const ChainReport& report)
{
    return namedFindings(report.findings);
}

} // namespace zel::test
