// The bench's key: made once, read back, refused when others could read or
// change it or when it holds no key, and its signatures.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "history/signing_key.h"
#include "tests/support/temp_dir.h"

namespace zel::test {
namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    // The unnamed stream is destroyed at the end of this statement, so the bytes are on file and
    // the file is closed before chmod runs. chmod then sets the mode exactly, whatever the umask
    // took away when the file was made.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

TEST(BenchSigningKey, IsMadeAtFirstUseInAPrivateFileAndReadBackTheSame)
{
    const TempDir dir;
    const std::string path = dir.file("data/zel-update/bench.key");
    const auto made = SigningKey::open(path);
    ASSERT_TRUE(made) << made.error().warning;
    // The word struct is needed here: stat is also the name of a function, which would hide the
    // type.
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // st_mode holds the file's type as well as its permissions; the mask 0777 keeps the permission
    // bits for the comparison.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("data").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Two things show that the second open() reads the key rather than making a new one: the
    // public key is the same, and so are the file's bytes.
    const std::string firstContent = contentOf(path);
    const auto again = SigningKey::open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKey(), made->publicKey());
    EXPECT_EQ(contentOf(path), firstContent);
    EXPECT_EQ(made->publicKey().size(), 2 * kBenchKeyBytes);
}

TEST(BenchSigningKey, TwoBenchesHaveTwoKeys)
{
    const TempDir dir;
    const auto one = SigningKey::open(dir.file("one.key"));
    const auto two = SigningKey::open(dir.file("two.key"));
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->publicKey(), two->publicKey());
}

TEST(BenchSigningKey, AKeyFileThatCannotBeTrustedIsRefusedAndLeftAsItIs)
{
    // The accepted form: a header line, then 64 lower-case hex digits and a line end. The first
    // two cases below use it unchanged, so that their mode alone can be the cause of the refusal.
    // The header takes 23 characters, so substr(0, 40) keeps just 17 of the 64 digits.
    const std::string goodKey = "zel-update bench key 1\n" + std::string(64, 'a') + "\n";
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        const char* said;
    };
    const Case cases[] = {
        {"readable by others", goodKey, 0644, "other users can read or change it"},
        {"writable by the group", goodKey, 0620, "other users can read or change it"},
        {"not a key", "a note to self\n", 0600, "it holds no key of this program"},
        {"a key cut short", goodKey.substr(0, 40), 0600, "it holds no key of this program"},
        {"upper-case hex", "zel-update bench key 1\n" + std::string(64, 'A') + "\n", 0600,
            "it holds no key of this program"},
        {"empty", "", 0600, "it holds no key of this program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir.file("bench.key");
        writeFile(path, c.content, c.mode);
        const auto opened = SigningKey::open(path);
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().warning.find("The bench's key " + path + " cannot be used: "), std::string::npos)
            << opened.error().warning;
        EXPECT_NE(opened.error().warning.find(c.said), std::string::npos) << opened.error().warning;
        // A refusal must not mend the file or put a new key in its place, so its content is
        // compared with what was written.
        EXPECT_EQ(contentOf(path), c.content);
    }
}

TEST(BenchSigningKey, ALinkInTheKeysPlaceIsNotFollowed)
{
    const TempDir dir;
    const auto real = SigningKey::open(dir.file("real.key"));
    ASSERT_TRUE(real);
    // The link leads to a key that open() has just made and accepted, so a refusal can only come
    // from the link itself.
    std::filesystem::create_symlink(dir.file("real.key"), dir.file("bench.key"));
    const auto opened = SigningKey::open(dir.file("bench.key"));
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().warning.find("cannot be read"), std::string::npos) << opened.error().warning;
}

TEST(BenchSigningKey, ABenchWideKeyInEtcIsUsedWhereItExists)
{
    const TempDir dir;
    const std::filesystem::path data = dir.file("data");
    const std::filesystem::path etc = dir.file("etc");
    EXPECT_EQ(benchKeyPath(data, etc), data / "bench.key");
    std::filesystem::create_directories(etc / "zel-update");
    // The file is empty on purpose: benchKeyPath() chooses by the file's presence and does not
    // look for a key in it. An unfit file in etc is thus chosen too, instead of being passed over
    // for the one in data.
    writeFile((etc / "zel-update" / "bench.key").string(), "", 0600);
    EXPECT_EQ(benchKeyPath(data, etc), etc / "zel-update" / "bench.key");
}

TEST(BenchSigningKey, ASignatureHoldsOnlyForItsMessageAndKey)
{
    // The array's remaining bytes are zero, so both keys are fixed and the test gives the same
    // result on each run.
    const SigningKey key(std::array<std::uint8_t, kBenchKeyBytes>{1, 2, 3});
    const SigningKey other(std::array<std::uint8_t, kBenchKeyBytes>{4, 5, 6});
    const std::string signature = key.sign("count 3");
    EXPECT_TRUE(signatureValid(key.publicKey(), "count 3", signature));
    EXPECT_FALSE(signatureValid(key.publicKey(), "count 4", signature));
    EXPECT_FALSE(signatureValid(other.publicKey(), "count 3", signature));
    std::string flipped = signature;
    // Swaps one digit for another that surely differs: '0' becomes '1', anything else becomes '0'.
    // The text stays hex of the same length, so it is the check of the signature that must fail,
    // not the reading of it.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    EXPECT_FALSE(signatureValid(key.publicKey(), "count 3", flipped));
    EXPECT_FALSE(signatureValid(key.publicKey(), "count 3", "not hex"));
    // Malformed input gives false rather than an error: above, a signature that is not hex; here,
    // a key that is hex but too short.
    EXPECT_FALSE(signatureValid("beef", "count 3", signature));
}

TEST(BenchSigningKey, ItsFingerprintIsShortAndNamesTheKey)
{
    const SigningKey key(std::array<std::uint8_t, kBenchKeyBytes>{1, 2, 3});
    const SigningKey other(std::array<std::uint8_t, kBenchKeyBytes>{4, 5, 6});
    const std::string fingerprint = keyFingerprint(key.publicKey());
    // A length of 19 with a blank at index 4 fits four groups of four characters with three blanks
    // between them: 4 * 4 + 3 = 19.
    EXPECT_EQ(fingerprint.size(), 19u);
    EXPECT_EQ(fingerprint[4], ' ');
    EXPECT_EQ(fingerprint, keyFingerprint(key.publicKey()));
    EXPECT_NE(fingerprint, keyFingerprint(other.publicKey()));
    EXPECT_EQ(keyFingerprint("not a key"), "?");
}

} // namespace
} // namespace zel::test
