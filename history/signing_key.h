#pragma once
// The bench's own signing key: an Ed25519 key pair (nettle) that signs the
// checkpoints of the bench's chain of records (history/record_chain.h), so
// that whoever holds only the records cannot make a checkpoint of their own.
//
// The key is made at its first use, in a file only its owner may read: the
// user's own (beside the history, $XDG_DATA_HOME/zel-update/bench.key) or a
// bench-wide one that an administrator put in /etc/zel-update/bench.key for
// a bench several technicians share, which is used where it exists. A key
// file that others may read, that is not a regular file, or whose content is
// not a key is refused with a plain reason and never replaced: the records
// then go unsealed, and verifying says so.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "history/history_result.h"

namespace zel {

inline constexpr std::size_t kBenchKeyBytes = 32; // an Ed25519 public key and secret seed
inline constexpr std::size_t kSignatureBytes = 64;

class SigningKey {
public:
    // The key from its file, made there (mode 0600, folders 0700) where there
    // is none; the reason in one line when it cannot be read or made.
    static HistoryResult<SigningKey> open(const std::filesystem::path& path);
    // The key from its file, without making one where there is none.
    static HistoryResult<SigningKey> read(const std::filesystem::path& path);
    // A key of `seed`, as a file would hold it.
    explicit SigningKey(const std::array<std::uint8_t, kBenchKeyBytes>& seed);

    // Lower-case hex of the public key: what the records and the records
    // server name the key by.
    const std::string& publicKey() const { return publicHex_; }
    // Lower-case hex signature of `message`.
    std::string sign(std::string_view message) const;

private:
    std::array<std::uint8_t, kBenchKeyBytes> seed_;
    std::array<std::uint8_t, kBenchKeyBytes> public_;
    std::string publicHex_;
};

// Where the bench's key is: /etc/zel-update/bench.key where an administrator
// put one (`etc` in tests), else bench.key in `dataFolder`.
std::filesystem::path benchKeyPath(const std::filesystem::path& dataFolder, const std::filesystem::path& etc = "/etc");

// The bench's key where this user's is: in the folder of the default history
// (history/update_history.h defaultHistoryPath), unless /etc has one.
std::filesystem::path defaultBenchKeyPath();

// Whether `signature` (hex) is the signature of `message` by the public key
// `publicKey` (hex). Text that is not hex of the right length is no signature.
bool signatureValid(const std::string& publicKey, std::string_view message, const std::string& signature);

// The key's short name for a person: the first 16 hex digits of the public
// key's SHA-256 in groups of four, "3f2a 9c1e 07b4 d5e8"; "?" for text that
// is no public key.
std::string keyFingerprint(const std::string& publicKey);

} // namespace zel
