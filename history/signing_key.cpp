/*
 * Keeps an Ed25519 key in a small text file, and signs and checks messages with keys and
 * signatures written as lower-case hex. SigningKey::open and SigningKey::read both go through
 * keyAt, which tells a usable key, a refused file and a missing file apart. Only a missing file
 * lets open make a key, and the new file is then read back through the same checks as an old one.
 * The file holds just the secret seed; the constructor derives the public half from it.
 * signatureValid and keyFingerprint work from the public key's hex alone and touch no file.
 */
#include "history/signing_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nettle/eddsa.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "catalogue/image_digest.h"
#include "history/private_folders.h"
#include "history/update_history.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// nettle's functions take bare pointers without lengths, so an array of another size would be
// overrun silently; this stops the build instead.
static_assert(kBenchKeyBytes == ED25519_KEY_SIZE && kSignatureBytes == ED25519_SIGNATURE_SIZE);

// A key file holds this line, then the secret seed in hex on a line of its own.
constexpr std::string_view kKeyFileMark = "zel-update bench key 1\n";
constexpr std::size_t kFingerprintDigits = 16;

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high half comes first: 0xA7 gives "a", then "7".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Capitals give -1 like any other character, so a key has one spelling in hex and two hex texts
// can be compared as they are.
int digitOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of lower-case hex text of exactly `out.size()` bytes; false for
// anything else.
bool bytesOfHex(std::string_view text, std::span<std::uint8_t> out)
{
    // Checking the length first keeps the index 2 * i + 1 inside the text below.
    if (text.size() != out.size() * 2)
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digitOf(text[2 * i]);
        const int low = digitOf(text[2 * i + 1]);
        // `out` may be partly filled by now, so callers use it only after true.
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Reads errno as it stands, so call it before anything that may overwrite it.
std::string errnoText()
{
    return std::strerror(errno);
}

std::string keyFileText(const std::array<std::uint8_t, kBenchKeyBytes>& seed)
{
    std::string text(kKeyFileMark);
    text += hexOf(seed);
    text += '\n';
    return text;
}

// A descriptor that closes itself.
class Descriptor {
public:
    // A failed open's -1 is held too: callers test get(), and the destructor skips it.
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it may belong to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A key file must be a regular file of this user (or root's, in /etc) that
// no other user can change and none but its owner's group can read.
std::optional<std::string> unsafeKeyFile(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file";
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return "it belongs to another user";
    // Mode 0600 and 0640 pass; 0660 fails on the group's write bit and 0604 on the others' read
    // bit.
    if ((status.st_mode & (S_IWGRP | S_IRWXO)) != 0)
        return "other users can read or change it (chmod 600 it, or remove it to make a new key)";
    return std::nullopt;
}

HistoryResult<SigningKey> readKey(const fs::path& path, int fd)
{
    const auto refused = [&path](const std::string& why) {
        return HistoryError{"The bench's key " + path.string() + " cannot be used: " + why + "."};
    };
    struct stat status { };
    // Asks the open descriptor, not the path, so the file judged is the file read even if the path
    // is given to another meanwhile.
    if (::fstat(fd, &status) != 0)
        return refused(errnoText());
    if (auto unsafe = unsafeKeyFile(status))
        return refused(*unsafe);
    // A key file is 88 bytes: 23 of mark, 64 hex digits and a line end. The buffer is larger so
    // that a file with something after the key shows a different size and is refused.
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text);
    if (got < 0)
        return refused(errnoText());
    const std::string_view content(text, static_cast<std::size_t>(got));
    std::array<std::uint8_t, kBenchKeyBytes> seed{};
    // The order matters: mark and size are settled before back() and substr() look into the text,
    // so an empty or cut file is refused without reading past its end.
    if (!content.starts_with(kKeyFileMark) || content.size() != kKeyFileMark.size() + 2 * kBenchKeyBytes + 1
        || content.back() != '\n' || !bytesOfHex(content.substr(kKeyFileMark.size(), 2 * kBenchKeyBytes), seed))
        return refused("it holds no key of this program");
    return SigningKey(seed);
}

// The key in its file; none where there is no file.
std::optional<HistoryResult<SigningKey>> keyAt(const fs::path& path)
{
    // With O_NOFOLLOW a symbolic link as the last part of the path is an error, not a missing
    // file, so open() makes no key for it.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0)
        return readKey(path, fd.get());
    // A missing folder gives ENOENT as well; makeKey creates it.
    if (errno == ENOENT)
        return std::nullopt;
    return HistoryError{"The bench's key " + path.string() + " cannot be read: " + errnoText() + "."};
}

// A new key is written under a temporary name beside its place and linked
// there, which never replaces a file: of two programs that make the key at
// once, one wins, and the other reads the winner's.
std::optional<std::string> makeKey(const fs::path& path)
{
    if (auto why = makePrivateFolders(path.parent_path()))
        return why;
    std::array<std::uint8_t, kBenchKeyBytes> seed{};
    // With no flags the call waits until the kernel's generator is ready. A shorter answer than
    // asked counts as a failure, as the rest of the seed would be zeros.
    if (::getrandom(seed.data(), seed.size(), 0) != static_cast<ssize_t>(seed.size()))
        return "no random numbers: " + errnoText();
    // mkostemp writes the chosen name over the X's, so from then on this string is the temporary
    // file's real path. It lies in the key's own folder because a hard link cannot cross file
    // systems.
    std::string pattern = path.string();
    pattern += ".new-XXXXXX";
    const Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText();
    const std::string text = keyFileText(seed);
    // Mode, content and fsync all come before the link, so a program that opens the key's path
    // cannot meet half a key.
    const bool written = ::fchmod(fd.get(), 0600) == 0
        && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd.get()) == 0;
    std::optional<std::string> trouble = written ? std::nullopt : std::optional(errnoText());
    // EEXIST means another program linked its key first. That is no trouble: this seed is dropped
    // and open() reads the other's file in its second round.
    if (written && ::link(pattern.c_str(), path.c_str()) != 0 && errno != EEXIST)
        trouble = errnoText();
    ::unlink(pattern.c_str());
    return trouble;
}

} // namespace

SigningKey::SigningKey(const std::array<std::uint8_t, kBenchKeyBytes>& seed)
    : seed_(seed)
{
    ed25519_sha512_public_key(public_.data(), seed_.data());
    publicHex_ = hexOf(public_);
}

HistoryResult<SigningKey> SigningKey::open(const fs::path& path)
{
    // The first round may find no file and make one; the second reads what is there then, this
    // program's key or another's. The loop runs out only if the file is missing again after both
    // rounds.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto found = keyAt(path))
            return std::move(*found);
        if (auto why = makeKey(path))
            return HistoryError{"The bench's key " + path.string() + " cannot be made: " + *why + "."};
    }
    return HistoryError{"The bench's key " + path.string() + " vanished as it was made."};
}

HistoryResult<SigningKey> SigningKey::read(const fs::path& path)
{
    if (auto found = keyAt(path))
        return std::move(*found);
    return HistoryError{"The bench's key " + path.string() + " cannot be read: there is none yet."};
}

std::string SigningKey::sign(std::string_view message) const
{
    std::array<std::uint8_t, kSignatureBytes> signature{};
    ed25519_sha512_sign(public_.data(), seed_.data(), message.size(),
        reinterpret_cast<const std::uint8_t*>(message.data()), signature.data());
    return hexOf(signature);
}

fs::path benchKeyPath(const fs::path& dataFolder, const fs::path& etc)
{
    const fs::path shared = etc / "zel-update" / "bench.key";
    // An error while looking counts as "not there", so the key in the data folder is used.
    std::error_code ignored;
    return fs::exists(shared, ignored) ? shared : dataFolder / "bench.key";
}

fs::path defaultBenchKeyPath()
{
    return benchKeyPath(defaultHistoryPath().parent_path());
}

bool signatureValid(const std::string& publicKey, std::string_view message, const std::string& signature)
{
    // The array sizes set the lengths bytesOfHex accepts: 64 digits for the key, 128 for the
    // signature. Anything else is false before nettle is asked.
    std::array<std::uint8_t, kBenchKeyBytes> key{};
    std::array<std::uint8_t, kSignatureBytes> bytes{};
    return bytesOfHex(publicKey, key) && bytesOfHex(signature, bytes)
        && ed25519_sha512_verify(
               key.data(), message.size(), reinterpret_cast<const std::uint8_t*>(message.data()), bytes.data())
        == 1;
}

std::string keyFingerprint(const std::string& publicKey)
{
    std::array<std::uint8_t, kBenchKeyBytes> key{};
    if (!bytesOfHex(publicKey, key))
        return "?";
    // The hash is taken over the 32 raw bytes, not over their hex text.
    const std::string digest = sha256Hex(key);
    std::string grouped;
    for (std::size_t i = 0; i < kFingerprintDigits; ++i) {
        // Spaces go before digits 4, 8 and 12, so 16 digits become 19 characters.
        if (i > 0 && i % 4 == 0)
            grouped += ' ';
        grouped += digest[i];
    }
    return grouped;
}

} // namespace zel
