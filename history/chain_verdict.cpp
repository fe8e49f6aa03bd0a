/*
 * Puts the outcome of checkChain into words. chainVerdict stops early, with trouble set, when the
 * history has no key or its chain cannot be read; otherwise it checks the entries against the
 * public key and words the report. A report without findings gives one line for the whole chain,
 * any other gives one line per finding.
 */
#include "history/chain_verdict.h"

#include "catalogue/wire_text.h"
#include "history/signing_key.h"

namespace zel {
namespace {

std::string wholeLine(const ChainReport& report, const std::string& fingerprint)
{
    std::string line = "Update history verified: " + std::to_string(report.sealed) + " records sealed, none changed, "
        + "taken out, put in or moved; bench key " + fingerprint + "; last checkpoint "
        + report.lastCheckpoint.value_or("none");
    if (report.beforeChain > 0)
        line += "; " + std::to_string(report.beforeChain) + " older records from before sealing began";
    return line + ".";
}

} // namespace

std::string chainFindingLine(const ChainFinding& finding)
{
    std::string line = "record " + finding.record;
    if (finding.position)
        line += " (" + std::to_string(*finding.position) + " in the chain)";
    line += ": ";
    for (const ChainFault fault : finding.faults) {
        // The comma goes before each fault that differs from the first, so two faults read "a, b".
        if (fault != finding.faults.front())
            line += ", ";
        line += chainFaultText(fault);
    }
    if (!finding.detail.empty())
        line += " \u2014 " + finding.detail;
    return wireText(line);
}

ChainVerdict chainVerdict(const UpdateHistory& history)
{
    ChainVerdict verdict;
    const SigningKey* key = history.key();
    if (!key) {
        verdict.trouble = "the update history " + history.path().string() + " cannot be verified without the bench's key";
        return verdict;
    }
    // Set before the chain is read, so a verdict whose trouble is an unreadable chain still
    // carries the fingerprint.
    verdict.fingerprint = keyFingerprint(key->publicKey());
    const auto chain = history.chain();
    if (!chain) {
        verdict.trouble = chain.error().warning;
        return verdict;
    }
    const ChainReport report = checkChain(chain->entries, key->publicKey(), chain->exit);
    verdict.findings = report.findings.size();
    if (report.findings.empty())
        verdict.lines.push_back(wholeLine(report, verdict.fingerprint));
    for (const auto& finding : report.findings) {
        verdict.lines.push_back(chainFindingLine(finding));
        // A set: two findings under one record name count as two in findings but once here.
        verdict.foundRecords.insert(finding.record);
    }
    return verdict;
}

} // namespace zel
