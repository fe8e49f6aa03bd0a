#include "cli/chain_report.h"

#include <string>

#include "catalogue/wire_text.h"

namespace zel::cli {

std::string chainFindingLine(const ChainFinding& finding)
{
    std::string line = "record " + finding.record;
    if (finding.position)
        line += " (" + std::to_string(*finding.position) + " in the chain)";
    line += ": ";
    for (const ChainFault fault : finding.faults) {
        if (fault != finding.faults.front())
            line += ", ";
        line += chainFaultText(fault);
    }
    if (!finding.detail.empty())
        line += " \u2014 " + finding.detail;
    return wireText(line);
}

namespace {

std::string wholeLine(const ChainReport& report, const SigningKey& key)
{
    std::string line = "Update history verified: " + std::to_string(report.sealed) + " records sealed, none changed, "
        + "taken out, put in or moved; bench key " + keyFingerprint(key.publicKey()) + "; last checkpoint "
        + report.lastCheckpoint.value_or("none");
    if (report.beforeChain > 0)
        line += "; " + std::to_string(report.beforeChain) + " older records from before sealing began";
    return line + ".";
}

} // namespace

int verifyHistory(Session& session, std::FILE* out, std::FILE* errors)
{
    const UpdateHistory& history = session.history();
    const SigningKey* key = history.key();
    if (!key) {
        std::fprintf(errors, "zel-update-cli: the update history %s cannot be verified without the bench's key\n",
            history.path().c_str());
        return 1;
    }
    const auto chain = history.chain();
    if (!chain) {
        std::fprintf(errors, "zel-update-cli: %s\n", chain.error().warning.c_str());
        return 1;
    }
    const ChainReport report = checkChain(chain->entries, key->publicKey(), chain->exit);
    if (report.findings.empty()) {
        std::fprintf(out, "%s\n", wholeLine(report, *key).c_str());
        return 0;
    }
    for (const auto& finding : report.findings)
        std::fprintf(out, "%s\n", chainFindingLine(finding).c_str());
    std::fprintf(errors, "zel-update-cli: %zu records of %s are not as they were sealed (bench key %s)\n",
        report.findings.size(), history.path().c_str(), keyFingerprint(key->publicKey()).c_str());
    return 1;
}

} // namespace zel::cli
