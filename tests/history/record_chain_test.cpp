// The bench's chain of sealed records: a whole chain checks clean, and every
// way of tampering with one is named at the record it touched.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "history/record_chain.h"
#include "tests/history/chain_findings.h"
#include "history/record_content.h"
#include "tests/history/run_samples.h"

namespace zel::test {
namespace {

// Builds a chain of twenty records in memory, each sealed onto the link before it, with a
// checkpoint signed after the last. Each test takes a fresh chain, leaves it whole or damages it,
// and compares what checkChain finds with what it expects. Records count from 1: record n stands
// at index n - 1 and has position n until a test moves it. Two fixed keys stand for the bench and
// a stranger.
constexpr int kChainRecords = 20;

const SigningKey& benchKey()
{
    static const SigningKey key(std::array<std::uint8_t, kBenchKeyBytes>{7, 7, 7});
    return key;
}

const SigningKey& strangersKey()
{
    static const SigningKey key(std::array<std::uint8_t, kBenchKeyBytes>{9, 9, 9});
    return key;
}

// n is the minute and must stay below 60 to give a real time: timeOf(7) is
// 2026-11-02T08:07:00.000Z. The chain itself uses 1 to 21; the tests take 30, 40 and 50 for times
// no genuine link has.
std::string timeOf(int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "2026-11-02T08:%02d:00.000Z", n);
    return text;
}

std::string nameOf(int n)
{
    return "record-" + std::to_string(n);
}

// A bench's chain of twenty records and the checkpoint signed at its exit.
struct Chain {
    std::vector<ChainEntry> entries;
    std::optional<Checkpoint> exit;
};

Chain sealedChain()
{
    Chain chain;
    // Empty for the first record, which therefore links to kChainStart; after that it carries each
    // link into the next sealNext.
    std::optional<ChainLink> last;
    for (int n = 1; n <= kChainRecords; ++n) {
        RunRecord record = finished(started("/dev/ttyUSB0", timeOf(n)));
        record.uuid = nameOf(n);
        const std::string content = canonicalContent(record);
        last = sealNext(last, content, benchKey(), timeOf(n));
        chain.entries.push_back({nameOf(n), content, last});
    }
    // Minute 21, one past record 20's own, so lastCheckpoint in a report tells the exit's
    // checkpoint from the last record's.
    chain.exit = signCheckpoint(*last, benchKey(), timeOf(kChainRecords + 1));
    return chain;
}

ChainReport checked(const Chain& chain, const std::string& key = benchKey().publicKey())
{
    return checkChain(chain.entries, key, chain.exit);
}


void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. An empty from would match without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// n counts slots, so after an insert or erase it may no longer match the record's name. at()
// throws for a slot that does not exist.
ChainEntry& entry(Chain& chain, int n)
{
    return chain.entries.at(static_cast<std::size_t>(n - 1));
}

TEST(RecordChain, AWholeChainChecksCleanWithItsLastCheckpoint)
{
    const ChainReport report = checked(sealedChain());
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ(report.sealed, kChainRecords);
    EXPECT_EQ(report.lastCheckpoint, timeOf(kChainRecords + 1));
}

TEST(RecordChain, EachRecordIsLinkedToTheOneBefore)
{
    const Chain chain = sealedChain();
    EXPECT_EQ(chain.entries.front().link->previousSeal, kChainStart);
    for (int n = 2; n <= kChainRecords; ++n) {
        const auto& link = *chain.entries[static_cast<std::size_t>(n - 1)].link;
        EXPECT_EQ(link.position, n);
        EXPECT_EQ(link.previousSeal, chain.entries[static_cast<std::size_t>(n - 2)].link->seal);
    }
}

TEST(RecordChain, EveryWayOfTamperingIsNamedAtTheRecordItTouched)
{
    using F = ChainFault;
    struct Case {
        const char* name;
        std::function<void(Chain&)> tamper;
        NamedFindings expected;
    };
    // Seals a new record onto a made-up link, so its seal fits its content and only its key, its
    // place or later damage is at fault. sealNext counts one up: for position 6 the link before
    // gets 5.
    const auto forged = [](int position, const std::string& previousSeal, const SigningKey& key) {
        RunRecord record = finished(started("/dev/ttyUSB9", timeOf(50)));
        record.uuid = "forged";
        const std::string content = canonicalContent(record);
        ChainLink before;
        before.position = position - 1;
        before.seal = previousSeal;
        return ChainEntry{"forged", content, sealNext(before, content, key, timeOf(50))};
    };
    // The expected faults follow from what a change breaks. Altered content no longer gives its
    // seal: Changed. Seal, position and time are signed, so altering one gives SignatureWrong. A
    // foreign public key gives KeyUnknown alone. Position 17 for record 7 also leaves a gap, which
    // record 8 reports as Missing.
    const Case cases[] = {
        {"a failure changed to a success", [](Chain& c) { replaceAll(entry(c, 7).content, "\"failed\"", "\"succeeded\""); },
            {{nameOf(7), {F::Changed}}}},
        {"a seal changed", [](Chain& c) { entry(c, 7).link->seal[0] ^= 1; },
            {{nameOf(7), {F::SignatureWrong, F::Changed}}}},
        {"resealed after a change, without the key",
            [](Chain& c) {
                auto& e = entry(c, 7);
                replaceAll(e.content, "\"failed\"", "\"succeeded\"");
                // The new seal fits the altered content, so Changed does not appear, but the
                // signature still belongs to the old seal. Record 8 goes on naming that old seal,
                // yet only record 7 is to be reported.
                e.link->seal = sealOf(e.link->previousSeal, e.content);
            },
            {{nameOf(7), {F::SignatureWrong}}}},
        {"its place changed", [](Chain& c) { entry(c, 7).link->position = 17; },
            {{nameOf(7), {F::SignatureWrong, F::Inserted}}, {nameOf(8), {F::Missing}}}},
        {"its checkpoint's time changed", [](Chain& c) { entry(c, 7).link->signedAt = timeOf(40); },
            {{nameOf(7), {F::SignatureWrong}}}},
        {"its signature changed", [](Chain& c) { entry(c, 7).link->signature[5] ^= 1; },
            {{nameOf(7), {F::SignatureWrong}}}},
        {"signed by another key", [](Chain& c) { entry(c, 7).link->publicKey = strangersKey().publicKey(); },
            {{nameOf(7), {F::KeyUnknown}}}},
        {"the first deleted", [](Chain& c) { c.entries.erase(c.entries.begin()); }, {{nameOf(2), {F::Missing}}}},
        {"a middle one deleted", [](Chain& c) { c.entries.erase(c.entries.begin() + 9); },
            {{nameOf(11), {F::Missing}}}},
        {"the last deleted", [](Chain& c) { c.entries.pop_back(); }, {{"after the last record", {F::Missing}}}},
        {"a copy put in", [](Chain& c) { c.entries.insert(c.entries.begin() + 12, entry(c, 3)); },
            {{nameOf(3), {F::Inserted}}}},
        {"a forged one put in with a place of its own",
            [&](Chain& c) {
                // Lands between records 5 and 6 and claims position 6, as the genuine record 6
                // does, hence Inserted.
                c.entries.insert(c.entries.begin() + 5, forged(6, entry(c, 5).link->seal, strangersKey()));
            },
            {{"forged", {F::KeyUnknown, F::Inserted}}}},
        {"a forged one put in, signed with nothing",
            [&](Chain& c) {
                ChainEntry e = forged(6, entry(c, 5).link->seal, benchKey());
                // The link keeps the bench's public key, so the fault is SignatureWrong and not
                // KeyUnknown.
                e.link->signature = std::string(128, '0');
                c.entries.insert(c.entries.begin() + 5, e);
            },
            {{"forged", {F::SignatureWrong, F::Inserted}}}},
        {"two read in each other's place", [](Chain& c) { std::swap(c.entries[4], c.entries[5]); },
            {{nameOf(6), {F::OutOfOrder}}, {nameOf(5), {F::OutOfOrder}}}},
        {"two given each other's place",
            [](Chain& c) {
                std::swap(entry(c, 5).link->position, entry(c, 6).link->position);
                // With positions and slots both swapped, record 6 is read first with position 5,
                // then record 5 with 6: the numbers rise without a gap, so they alone do not show
                // the exchange.
                std::swap(c.entries[4], c.entries[5]);
            },
            {{nameOf(6), {F::SignatureWrong, F::OutOfOrder}}, {nameOf(5), {F::SignatureWrong, F::OutOfOrder}}}},
        {"the exit's checkpoint forged",
            [](Chain& c) { c.exit = signCheckpoint(*entry(c, 20).link, strangersKey(), timeOf(30)); },
            {{"after the last record", {F::KeyUnknown}}}},
        {"a record written without a seal", [](Chain& c) { entry(c, 20).link.reset(); c.exit.reset(); },
            {{nameOf(20), {F::Unsealed}}}},
        {"records from before the chain began", [](Chain& c) { c.entries.insert(c.entries.begin(), ChainEntry{"older", "{}", {}}); },
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain = sealedChain();
        c.tamper(chain);
        EXPECT_EQ(namedFindings(checked(chain)), c.expected);
    }
}

TEST(RecordChain, AKeyThatReplacedTheBenchsIsNamedAtEveryRecord)
{
    const ChainReport report = checked(sealedChain(), strangersKey().publicKey());
    // One finding for each of the twenty records and one for the exit's checkpoint.
    ASSERT_EQ(report.findings.size(), static_cast<std::size_t>(kChainRecords + 1));
    for (const auto& finding : report.findings)
        EXPECT_EQ(finding.faults, std::vector<ChainFault>{ChainFault::KeyUnknown}) << finding.record;
    EXPECT_NE(report.findings.front().detail.find(keyFingerprint(benchKey().publicKey())), std::string::npos);
    EXPECT_FALSE(report.lastCheckpoint);
}

TEST(RecordChain, WhatIsMissingSaysWhichRecordsOfTheChain)
{
    Chain chain = sealedChain();
    chain.entries.erase(chain.entries.begin() + 9, chain.entries.begin() + 12);
    // Takes records 19 and 20, so the chain now ends at 18 without a gap inside its tail; the loss
    // shows through the checkpoint's count of 20.
    chain.entries.erase(chain.entries.end() - 2, chain.entries.end());
    const ChainReport report = checked(chain);
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(report.findings[0].detail, "records 10 to 12 of the chain missing before it");
    EXPECT_EQ(report.findings[1].detail,
        "records 19 to 20 of the chain missing (the checkpoint of " + timeOf(kChainRecords + 1) + " counted 20)");
}

} // namespace
} // namespace zel::test
