#include "cli/fleet_verify.h"

#include <algorithm>
#include <vector>

#include "catalogue/wire_text.h"
#include "history/chain_verdict.h"

namespace zel::cli {
namespace {

// "bench north: " and `text`, made text as a bench's name from the server
// must be.
void printFor(const std::string& bench, const std::string& text, std::FILE* out)
{
    std::string line = "bench ";
    line.append(bench).append(": ").append(text);
    std::fprintf(out, "%s\n", wireText(line).c_str());
}

// The key a bench's chain is checked against: the registered one; where
// the server registered none (records sent before it kept keys), that of the
// bench's first sealed record.
std::optional<std::string> keyOf(const ServerChain& chain)
{
    if (chain.registeredKey)
        return chain.registeredKey;
    for (const auto& entry : chain.entries) {
        if (entry.link)
            return entry.link->publicKey;
    }
    return std::nullopt;
}

// The keys other than `key` that signed records of the chain, each once.
std::vector<std::string> otherKeys(const ServerChain& chain, const std::string& key)
{
    std::vector<std::string> keys;
    for (const auto& entry : chain.entries) {
        if (entry.link && entry.link->publicKey != key
            && std::find(keys.begin(), keys.end(), entry.link->publicKey) == keys.end())
            keys.push_back(entry.link->publicKey);
    }
    return keys;
}

std::size_t printFindings(const std::string& bench, const std::vector<ChainFinding>& findings, std::FILE* out)
{
    for (const auto& finding : findings)
        printFor(bench, chainFindingLine(finding), out);
    return findings.size();
}

std::string wholeText(const ChainReport& report, const ServerChain& chain, const std::string& key)
{
    std::string text = std::to_string(report.sealed);
    text.append(" records sealed, whole, key ").append(keyFingerprint(key));
    if (!chain.registeredKey)
        text.append(" (not registered on the server)");
    if (report.beforeChain > 0)
        text.append("; ").append(std::to_string(report.beforeChain)).append(" older records from before sealing began");
    return text;
}

// The bench's chain checked against its key; how many lines say it is not
// whole.
std::size_t verifyChain(const ServerChain& chain, std::FILE* out)
{
    const auto key = keyOf(chain);
    if (!key) {
        std::string text = chain.entries.size() == 1 ? "1 record" : std::to_string(chain.entries.size()) + " records";
        text.append(", none sealed (stored by a program that did not seal its records)");
        printFor(chain.bench, text, out);
        return 0;
    }
    const ChainReport report = checkChain(chain.entries, *key, std::nullopt);
    if (report.sealed == 0) {
        std::string text = "no sealed record on the server, though its key ";
        text.append(keyFingerprint(*key)).append(" was registered with its first");
        printFor(chain.bench, text, out);
        return 1;
    }
    const auto others = otherKeys(chain, *key);
    for (const auto& other : others) {
        std::string text = "key changed: registered ";
        text.append(keyFingerprint(*key)).append(", records signed with ").append(keyFingerprint(other));
        printFor(chain.bench, text, out);
    }
    if (others.empty() && report.findings.empty()) {
        printFor(chain.bench, wholeText(report, chain, *key), out);
        return 0;
    }
    return others.size() + printFindings(chain.bench, report.findings, out);
}

// Whether the server's chain is this bench's: named as the bench names its
// records now, or signed with its key (its records may name it otherwise,
// given --bench-name when they were made).
bool isOwn(const ServerChain& chain, const std::string& bench, const SigningKey* key)
{
    if (chain.bench == bench)
        return true;
    if (!key)
        return false;
    return chain.registeredKey == key->publicKey()
        || std::any_of(chain.entries.begin(), chain.entries.end(),
            [key](const ChainEntry& entry) { return entry.link && entry.link->publicKey == key->publicKey(); });
}

} // namespace

int verifyFleet(Session& session, const std::string& url, std::FILE* out, std::FILE* errors)
{
    const auto chains = session.serverChains(url);
    if (const auto* trouble = std::get_if<ServerTrouble>(&chains)) {
        std::fprintf(errors, "zel-update-cli: records server %s not read: %s.\n", shownAddress(url).c_str(),
            trouble->why.c_str());
        return 1;
    }
    const auto local = session.history().chain();
    if (!local) {
        std::fprintf(errors, "zel-update-cli: %s\n", local.error().warning.c_str());
        return 1;
    }
    // This bench is named as the server names its chain, where it has one.
    std::optional<std::string> here;
    std::vector<ChainEntry> copyHere;
    std::size_t broken = 0;
    for (const auto& chain : std::get<std::vector<ServerChain>>(chains)) {
        broken += verifyChain(chain, out);
        if (isOwn(chain, session.bench(), session.history().key())) {
            here = here.value_or(chain.bench);
            copyHere.insert(copyHere.end(), chain.entries.begin(), chain.entries.end());
        }
    }
    broken += printFindings(here.value_or(session.bench()), compareWithCopy(local->entries, copyHere), out);
    if (std::get<std::vector<ServerChain>>(chains).empty())
        std::fprintf(errors, "zel-update-cli: no update records on the records server\n");
    if (broken == 0)
        return 0;
    std::fprintf(errors,
        "zel-update-cli: not every chain on the records server %s is whole, or this bench's update history %s"
        " is not as the server holds it: %zu findings\n",
        shownAddress(url).c_str(), session.history().path().c_str(), broken);
    return 1;
}

} // namespace zel::cli
