#include "cli/chain_report.h"

#include "history/chain_verdict.h"

namespace zel::cli {

int verifyHistory(Session& session, std::FILE* out, std::FILE* errors)
{
    const UpdateHistory& history = session.history();
    const ChainVerdict verdict = chainVerdict(history);
    if (verdict.trouble) {
        std::fprintf(errors, "zel-update-cli: %s\n", verdict.trouble->c_str());
        return 1;
    }
    for (const auto& line : verdict.lines)
        std::fprintf(out, "%s\n", line.c_str());
    if (verdict.whole())
        return 0;
    std::fprintf(errors, "zel-update-cli: %zu records of %s are not as they were sealed (bench key %s)\n",
        verdict.findings, history.path().c_str(), verdict.fingerprint.c_str());
    return 1;
}

} // namespace zel::cli
