#pragma once
// The bench's chain of sealed records. Each completed record is sealed in
// the order the bench completed them: its seal is the SHA-256 of the seal
// before it and the record's canonical content (the JSON of its columns,
// history/record_columns.h), so that no record can be changed, taken out,
// put in or moved without breaking the links after it. After each record
// the bench signs a checkpoint with its key (history/signing_key.h): how many
// records the chain holds, the last seal and the time. A record carries its
// own checkpoint, so each record's signature names exactly that record; the
// history keeps the checkpoint signed at the program's exit besides, which
// tells a chain whose newest records were taken out.
//
// What a chain proves and what not: without the bench's private key nobody
// can make a checkpoint, so an edited record, one taken out or put in shows.
// Whoever holds the key can seal and sign a history of their own making;
// the copy on the records server and the key registered there are what
// stand against that.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/signing_key.h"

namespace zel {

// The seal before the first record of a chain.
inline const std::string kChainStart(64, '0');

// What a sealed record carries of the chain.
struct ChainLink {
    std::int64_t position = 0; // 1, 2, ... in the order the bench completed its records
    std::string previousSeal; // the seal of the record before it; kChainStart for the first
    std::string seal; // lower-case hex SHA-256
    // The checkpoint signed after the record: its time (UTC, as records
    // write it), the public key that signed it, and the signature.
    std::string signedAt;
    std::string publicKey;
    std::string signature;

    bool operator==(const ChainLink&) const = default;
};

// A checkpoint: `count` records, the last one's seal, signed at `time`.
struct Checkpoint {
    std::int64_t count = 0;
    std::string lastSeal;
    std::string time;
    std::string publicKey;
    std::string signature;

    bool operator==(const Checkpoint&) const = default;
};

// SHA-256 (hex) of `previousSeal`, a line feed and `content`.
std::string sealOf(std::string_view previousSeal, std::string_view content);

// The text a checkpoint's signature is made over.
std::string checkpointText(std::int64_t count, std::string_view lastSeal, std::string_view time);

// Seals `content` after `last` (none: the chain's first record) and signs
// its checkpoint at `time` with `key`.
ChainLink sealNext(const std::optional<ChainLink>& last, std::string_view content, const SigningKey& key, std::string time);

// The checkpoint of a chain whose last record is `last`, signed at `time`.
Checkpoint signCheckpoint(const ChainLink& last, const SigningKey& key, std::string time);

// What is wrong with a record of a chain.
enum class ChainFault {
    Changed, // its content or seal is not what was sealed
    Missing, // records before it (or after the last) are gone
    Inserted, // it was put in: a copy of another, or the chain is whole without it
    OutOfOrder, // it is not where it was sealed
    SignatureWrong, // its checkpoint's signature is not the key's
    KeyUnknown, // another key than the bench's signed it
    Unsealed, // written without a seal after the chain began (the key could not be read)
    // A bench's history against the records server's copy of its chain
    // (compareWithCopy): what one of the two holds sealed and the other not,
    // or holds otherwise.
    MissingLocally, // the server holds it, the bench's history does not
    MissingOnServer, // the bench's history holds it sealed, the server does not
    DiffersFromServer, // its seal or content is not the server's
};

// "changed", "missing", "inserted", "out of order", "signature wrong",
// "key unknown", "unsealed", "missing locally", "missing on the server",
// "differs from the server's copy".
const char* chainFaultText(ChainFault fault);

// A record as the chain's check reads it: its name for a person (its
// uuid), its canonical content and its link, none where it has no seal.
struct ChainEntry {
    std::string name;
    std::string content;
    std::optional<ChainLink> link;

    bool operator==(const ChainEntry&) const = default;
};

// One record that is not as it was sealed, with every fault found in it.
struct ChainFinding {
    std::string record; // the record's name; for records gone after the last, "after the last record"
    std::optional<std::int64_t> position; // where it says it is in the chain
    std::vector<ChainFault> faults;
    std::string detail; // what is missing, whom it copies; empty where the faults say it all

    bool operator==(const ChainFinding&) const = default;
};

struct ChainReport {
    std::int64_t sealed = 0; // the records that carry a seal
    // Records without a seal read before the first sealed one: written
    // before the bench sealed its records.
    std::int64_t beforeChain = 0;
    std::vector<ChainFinding> findings; // in the order the records were read; none: the chain is whole
    std::optional<std::string> lastCheckpoint; // the time of the newest valid checkpoint
};

// Checks a chain read in the order its records were stored, against the
// bench's public key `benchKey` and the checkpoint of the last exit, if any.
ChainReport checkChain(
    std::span<const ChainEntry> entries, const std::string& benchKey, const std::optional<Checkpoint>& exit);

// The sealed records of a bench's history (`local`) against the records
// server's copy of the same bench's chain (`copy`), matched by name: one
// finding per record that one of the two lacks or holds otherwise, by place
// in the chain. Unsealed records are no part of the comparison.
std::vector<ChainFinding> compareWithCopy(std::span<const ChainEntry> local, std::span<const ChainEntry> copy);

} // namespace zel
