#include "history/record_chain.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "catalogue/image_digest.h"

namespace zel {
namespace {

bool signedByItsKey(const ChainLink& link)
{
    return signatureValid(link.publicKey, checkpointText(link.position, link.seal, link.signedAt), link.signature);
}

// Whether each record's checkpoint is signed by the key it names: checked
// once per record, the dearest step of a check.
std::vector<bool> signaturesOf(std::span<const ChainEntry> entries)
{
    std::vector<bool> valid(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i)
        valid[i] = entries[i].link && signedByItsKey(*entries[i].link);
    return valid;
}

// Where each seal was read first, and which record holds each place: the
// first read, unless a later one of the place is signed by the bench's key
// and it is not (a forged record put in before the one it imitates).
struct ChainIndex {
    std::map<std::int64_t, std::size_t> byPosition;
    std::map<std::string, std::size_t> bySeal;
};

ChainIndex indexOf(std::span<const ChainEntry> entries, const std::vector<bool>& signedOk, const std::string& benchKey)
{
    const auto genuine = [&](std::size_t i) { return signedOk[i] && entries[i].link->publicKey == benchKey; };
    ChainIndex index;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& link = entries[i].link;
        if (!link)
            continue;
        index.bySeal.try_emplace(link->seal, i);
        const auto [holder, first] = index.byPosition.try_emplace(link->position, i);
        if (!first && !genuine(holder->second) && genuine(i))
            holder->second = i;
    }
    return index;
}

std::string positionsText(std::int64_t from, std::int64_t to)
{
    return from == to ? "record " + std::to_string(from) : "records " + std::to_string(from) + " to " + std::to_string(to);
}

// The checks of one chain, record by record.
class ChainCheck {
public:
    ChainCheck(std::span<const ChainEntry> entries, const std::string& benchKey)
        : entries_(entries)
        , benchKey_(benchKey)
        , signedOk_(signaturesOf(entries))
        , index_(indexOf(entries, signedOk_, benchKey))
        , laterLowest_(entries.size(), std::numeric_limits<std::int64_t>::max())
    {
        for (std::size_t i = entries.size(); i-- > 1;)
            laterLowest_[i - 1] = holdsItsPlace(i) ? std::min(laterLowest_[i], entries[i].link->position) : laterLowest_[i];
    }

    ChainReport run(const std::optional<Checkpoint>& exit)
    {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            check(i);
        checkTail(exit);
        return std::move(report_);
    }

private:
    // The record is the one of its seal and of its place: no copy, no
    // second record of a place.
    bool holdsItsPlace(std::size_t i) const
    {
        const auto& link = entries_[i].link;
        return link && index_.bySeal.at(link->seal) == i && index_.byPosition.at(link->position) == i;
    }

    void check(std::size_t i)
    {
        const ChainEntry& entry = entries_[i];
        ChainFinding finding{entry.name, std::nullopt, {}, {}};
        if (!entry.link && report_.sealed == 0) {
            ++report_.beforeChain;
            return;
        }
        if (!entry.link) {
            finding.faults.push_back(ChainFault::Unsealed);
            report_.findings.push_back(std::move(finding));
            return;
        }
        const ChainLink& link = *entry.link;
        ++report_.sealed;
        finding.position = link.position;
        checkSignature(link, signedOk_[i], finding);
        if (sealOf(link.previousSeal, entry.content) != link.seal)
            finding.faults.push_back(ChainFault::Changed);
        const bool inChain = checkPlace(i, link, finding);
        if (inChain)
            highest_ = std::max(highest_, link.position);
        if (!finding.faults.empty()) {
            flagged_.insert(link.position);
            report_.findings.push_back(std::move(finding));
        }
    }

    void checkSignature(const ChainLink& link, bool signedOk, ChainFinding& finding)
    {
        if (link.publicKey != benchKey_) {
            finding.faults.push_back(ChainFault::KeyUnknown);
            finding.detail = "signed by key " + keyFingerprint(link.publicKey);
        } else if (!signedOk) {
            finding.faults.push_back(ChainFault::SignatureWrong);
        } else if (!report_.lastCheckpoint || *report_.lastCheckpoint < link.signedAt) {
            report_.lastCheckpoint = link.signedAt;
        }
    }

    // Where the record is against where it was sealed: a second record of a
    // seal or a place is put in, and is no part of the chain; a place lower
    // than one read before, or higher than one read after, is out of order;
    // places nobody holds before it are missing. A link that does not hold
    // is told only where the record before it was found sound.
    bool checkPlace(std::size_t i, const ChainLink& link, ChainFinding& finding)
    {
        const std::size_t first = index_.bySeal.at(link.seal);
        if (first != i) {
            finding.faults.push_back(ChainFault::Inserted);
            finding.detail = "a copy of " + entries_[first].name;
            return false;
        }
        if (index_.byPosition.at(link.position) != i) {
            finding.faults.push_back(ChainFault::Inserted);
            finding.detail = "a second record " + std::to_string(link.position) + " of the chain";
            return false;
        }
        const std::int64_t gapFrom = highest_ + 1;
        if (link.position < highest_ || placedLaterBelow(i, link.position)) {
            finding.faults.push_back(ChainFault::OutOfOrder);
        } else if (link.position > gapFrom && noneHolds(gapFrom, link.position - 1)) {
            finding.faults.push_back(ChainFault::Missing);
            finding.detail = positionsText(gapFrom, link.position - 1) + " of the chain missing before it";
        } else if (!linkHolds(link)) {
            noteBrokenLink(link, finding);
        }
        return true;
    }

    // A record whose link names the seal of another record of the chain
    // was sealed after that one, not where it says; one whose link names no
    // seal at all was changed. Neither is told where the record it follows
    // was found wrong already: the fault is that record's.
    void noteBrokenLink(const ChainLink& link, ChainFinding& finding) const
    {
        const auto named = index_.bySeal.find(link.previousSeal);
        if (named != index_.bySeal.end() && flagged_.contains(entries_[named->second].link->position))
            return;
        if (named != index_.bySeal.end()) {
            finding.faults.push_back(ChainFault::OutOfOrder);
            finding.detail = "sealed after record " + std::to_string(entries_[named->second].link->position);
        } else if (finding.faults.empty() && !flagged_.contains(link.position - 1)) {
            finding.faults.push_back(ChainFault::Changed);
            finding.detail = "its link to record " + std::to_string(link.position - 1) + " does not hold";
        }
    }

    bool placedLaterBelow(std::size_t i, std::int64_t position) const { return laterLowest_[i] < position; }

    bool noneHolds(std::int64_t from, std::int64_t to) const
    {
        const auto found = index_.byPosition.lower_bound(from);
        return found == index_.byPosition.end() || found->first > to;
    }

    // The record names the seal of the record sealed before it.
    bool linkHolds(const ChainLink& link) const
    {
        if (link.position == 1)
            return link.previousSeal == kChainStart;
        const auto before = index_.byPosition.find(link.position - 1);
        return before == index_.byPosition.end() || entries_[before->second].link->seal == link.previousSeal;
    }

    // The checkpoint of the last exit counted records that are gone, or was
    // not signed by the bench's key.
    void checkTail(const std::optional<Checkpoint>& exit)
    {
        if (!exit)
            return;
        ChainFinding finding{"after the last record", exit->count, {}, {}};
        if (exit->publicKey != benchKey_)
            finding.faults.push_back(ChainFault::KeyUnknown);
        else if (!signatureValid(exit->publicKey, checkpointText(exit->count, exit->lastSeal, exit->time), exit->signature))
            finding.faults.push_back(ChainFault::SignatureWrong);
        else if (!report_.lastCheckpoint || *report_.lastCheckpoint < exit->time)
            report_.lastCheckpoint = exit->time;
        const auto counted = index_.byPosition.find(exit->count);
        if (counted != index_.byPosition.end() && entries_[counted->second].link->seal != exit->lastSeal) {
            finding.faults.push_back(ChainFault::Changed);
            finding.detail = "the checkpoint of " + exit->time + " names another seal for record "
                + std::to_string(exit->count);
        }
        if (exit->count > highest_) {
            finding.faults.push_back(ChainFault::Missing);
            finding.detail = positionsText(highest_ + 1, exit->count) + " of the chain missing (the checkpoint of "
                + exit->time + " counted " + std::to_string(exit->count) + ")";
        }
        if (!finding.faults.empty())
            report_.findings.push_back(std::move(finding));
    }

    std::span<const ChainEntry> entries_;
    const std::string& benchKey_;
    std::vector<bool> signedOk_;
    ChainIndex index_;
    std::vector<std::int64_t> laterLowest_; // the lowest place of the records read after each
    std::int64_t highest_ = 0; // the highest place of the chain read so far
    std::set<std::int64_t> flagged_; // the places of records found wrong so far
    ChainReport report_;
};

} // namespace

std::string sealOf(std::string_view previousSeal, std::string_view content)
{
    std::string hashed(previousSeal);
    hashed += '\n';
    hashed += content;
    return sha256Hex({reinterpret_cast<const std::uint8_t*>(hashed.data()), hashed.size()});
}

std::string checkpointText(std::int64_t count, std::string_view lastSeal, std::string_view time)
{
    std::string text = "zel-update checkpoint 1\n";
    text += std::to_string(count);
    text += '\n';
    text += lastSeal;
    text += '\n';
    text += time;
    return text;
}

ChainLink sealNext(const std::optional<ChainLink>& last, std::string_view content, const SigningKey& key, std::string time)
{
    ChainLink link;
    link.position = last ? last->position + 1 : 1;
    link.previousSeal = last ? last->seal : kChainStart;
    link.seal = sealOf(link.previousSeal, content);
    link.signedAt = std::move(time);
    link.publicKey = key.publicKey();
    link.signature = key.sign(checkpointText(link.position, link.seal, link.signedAt));
    return link;
}

Checkpoint signCheckpoint(const ChainLink& last, const SigningKey& key, std::string time)
{
    Checkpoint checkpoint{last.position, last.seal, std::move(time), key.publicKey(), {}};
    checkpoint.signature = key.sign(checkpointText(checkpoint.count, checkpoint.lastSeal, checkpoint.time));
    return checkpoint;
}

const char* chainFaultText(ChainFault fault)
{
    switch (fault) {
    case ChainFault::Changed:
        return "changed";
    case ChainFault::Missing:
        return "missing";
    case ChainFault::Inserted:
        return "inserted";
    case ChainFault::OutOfOrder:
        return "out of order";
    case ChainFault::SignatureWrong:
        return "signature wrong";
    case ChainFault::KeyUnknown:
        return "key unknown";
    case ChainFault::Unsealed:
        return "unsealed";
    case ChainFault::MissingLocally:
        return "missing locally";
    case ChainFault::MissingOnServer:
        return "missing on the server";
    case ChainFault::DiffersFromServer:
        return "differs from the server's copy";
    }
    return "";
}

ChainReport checkChain(
    std::span<const ChainEntry> entries, const std::string& benchKey, const std::optional<Checkpoint>& exit)
{
    return ChainCheck(entries, benchKey).run(exit);
}

namespace {

// How a record's link here differs from the server's: its seal, or, where
// the seals agree, its content or checkpoint.
std::string differenceOf(const ChainLink& here, const ChainLink& there)
{
    if (here.seal == there.seal)
        return "its seal is the same, its content or checkpoint not";
    std::string detail = "its seal is ";
    detail.append(here.seal.substr(0, 16)).append("\u2026 here, ");
    detail.append(there.seal.substr(0, 16)).append("\u2026 on the server");
    return detail;
}

} // namespace

std::vector<ChainFinding> compareWithCopy(std::span<const ChainEntry> local, std::span<const ChainEntry> copy)
{
    const auto sealedByName = [](std::span<const ChainEntry> entries) {
        std::map<std::string, const ChainEntry*> byName;
        for (const auto& entry : entries) {
            if (entry.link)
                byName.try_emplace(entry.name, &entry);
        }
        return byName;
    };
    const auto here = sealedByName(local);
    const auto there = sealedByName(copy);
    std::vector<ChainFinding> findings;
    for (const auto& [name, entry] : here) {
        const auto held = there.find(name);
        if (held == there.end())
            findings.push_back({name, entry->link->position, {ChainFault::MissingOnServer}, {}});
        else if (*held->second != *entry)
            findings.push_back({name, entry->link->position, {ChainFault::DiffersFromServer},
                differenceOf(*entry->link, *held->second->link)});
    }
    for (const auto& [name, entry] : there) {
        if (!here.contains(name))
            findings.push_back({name, entry->link->position, {ChainFault::MissingLocally}, {}});
    }
    std::stable_sort(findings.begin(), findings.end(),
        [](const ChainFinding& a, const ChainFinding& b) { return a.position < b.position; });
    return findings;
}

} // namespace zel
