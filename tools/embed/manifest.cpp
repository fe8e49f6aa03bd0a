/*
 * Reads the firmware manifest line by line into a list of images and stops at the first flaw with
 * a ManifestError. Parser holds one open block at a time: openBlock() closes the previous block
 * and starts afresh, assign() fills it, and closeBlock() checks it and moves it to the list. Two
 * key tables drive the recognition of keys and the check for missing ones.
 */
#include "tools/embed/manifest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>

namespace zel::embed {
namespace {

using HeaderNumber = std::pair<std::string_view, std::uint16_t TBl3FileHeader::*>;

// Ties each numeric key to the header field it fills. An entry added here is recognised,
// range-checked, stored and required with no other code, but the array size must grow with it.
constexpr std::array<HeaderNumber, 7> kHeaderNumbers{{
    {"class", &TBl3FileHeader::zel_class},
    {"versionH", &TBl3FileHeader::zel_verH},
    {"versionL", &TBl3FileHeader::zel_verL},
    {"platform", &TBl3FileHeader::zel_platform},
    {"print", &TBl3FileHeader::zel_print},
    {"bootloader", &TBl3FileHeader::zel_bl},
    {"bootloaderVersion", &TBl3FileHeader::zel_bl_ver},
}};
// assign() handles these by name. A key added here also needs a branch there, or it would reach
// the kHeaderNumbers lookup, which has no entry for it.
constexpr std::array<std::string_view, 3> kOtherKeys{"file", "date", "imageSize"};

// Joins the pieces of a message. The messages are built this way rather than
// with "text" + std::string(...): at -O3 gcc 12 inlines that operator+ into
// an insert at the front and then warns falsely with -Wrestrict about the
// memcpy inside libstdc++.
std::string join(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (const auto piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (const auto piece : pieces)
        text.append(piece);
    return text;
}

[[noreturn]] void fail(int line, std::string_view message)
{
    throw ManifestError(join({"line ", std::to_string(line), ": ", message}));
}

std::string_view trim(std::string_view text)
{
    // The carriage return is included because run() splits at line feeds only, so CR LF files
    // leave one at each line's end.
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isKnownKey(std::string_view key)
{
    return std::ranges::find(kOtherKeys, key) != kOtherKeys.end()
        || std::ranges::find(kHeaderNumbers, key, &HeaderNumber::first) != kHeaderNumbers.end();
}

std::uint64_t parseNumber(int line, std::string_view key, std::string_view value, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // An overflowing number still has all its digits consumed, so it passes this test and is
    // reported below as out of range.
    if (error == std::errc::invalid_argument || stop != end)
        fail(line, join({"'", key, "' = '", value, "' is not a decimal number"}));
    if (error == std::errc::result_out_of_range || number < min || number > max)
        fail(line, join({"'", key, "' = '", value, "' is out of range ", std::to_string(min), "..",
                         std::to_string(max)}));
    return number;
}

// Collects the blocks line by line; a block is checked for completeness when
// the next one starts or the text ends.
class Parser {
public:
    std::vector<ManifestImage> run(std::string_view text)
    {
        // With "<=", the empty piece after a final line feed is read as one more blank line; min()
        // turns the npos of an unterminated last line into the text's end.
        for (std::size_t start = 0; start <= text.size();) {
            const auto end = std::min(text.find('\n', start), text.size());
            ++line_;
            readLine(trim(text.substr(start, end - start)));
            start = end + 1;
        }
        // No further [image] line follows the last block, so it is checked and stored here.
        closeBlock();
        if (images_.empty())
            throw ManifestError("no [image] block");
        return std::move(images_);
    }

private:
    void readLine(std::string_view text)
    {
        if (text.empty() || text.front() == '#')
            return;
        if (text.front() == '[')
            return openBlock(text);
        // Only the first "=" splits the line; a value may contain more of them.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            fail(line_, join({"expected 'key = value' or '[image]', got '", text, "'"}));
        const auto key = trim(text.substr(0, equals));
        if (!inBlock_)
            fail(line_, join({"'", key, "' before the first [image] line"}));
        assign(key, trim(text.substr(equals + 1)));
    }

    void openBlock(std::string_view text)
    {
        if (text != "[image]")
            fail(line_, join({"unknown section '", text, "'"}));
        // Must come before the resets below: closing still reads the old block_, seen_ and
        // blockLine_.
        closeBlock();
        block_ = ManifestImage{};
        inBlock_ = true;
        blockLine_ = line_;
        seen_.clear();
    }

    void assign(std::string_view key, std::string_view value)
    {
        if (!isKnownKey(key))
            fail(line_, join({"unknown key '", key, "'"}));
        if (!seen_.emplace(key).second)
            fail(line_, join({"'", key, "' given twice"}));
        if (key == "file" || key == "date") {
            if (value.empty())
                fail(line_, join({"'", key, "' is empty"}));
            (key == "file" ? block_.file : block_.header.zel_date) = value;
        } else if (key == "imageSize") {
            constexpr auto max = std::uint64_t{std::numeric_limits<std::int32_t>::max()};
            block_.imageSize = static_cast<std::int32_t>(parseNumber(line_, key, value, 1, max));
        } else {
            // The search always finds an entry, since isKnownKey() accepted the key and the
            // branches above took the three others.
            const auto field = std::ranges::find(kHeaderNumbers, key, &HeaderNumber::first)->second;
            block_.header.*field = static_cast<std::uint16_t>(parseNumber(line_, key, value, 0, 0xFFFF));
        }
    }

    void closeBlock()
    {
        if (!inBlock_)
            return;
        for (const auto key : kOtherKeys)
            requireSeen(key);
        for (const auto& number : kHeaderNumbers)
            requireSeen(number.first);
        images_.push_back(std::move(block_));
        inBlock_ = false;
    }

    void requireSeen(std::string_view key) const
    {
        // A missing key has no line of its own, so the error names the block's [image] line.
        if (!seen_.contains(key))
            fail(blockLine_, join({"[image] block is missing '", key, "'"}));
    }

    int line_ = 0;
    int blockLine_ = 0;
    // The block being read; gcc 12 warns falsely about std::optional here at -O2.
    ManifestImage block_;
    bool inBlock_ = false;
    // The transparent std::less<> lets contains() take a string_view without building a string.
    std::set<std::string, std::less<>> seen_;
    std::vector<ManifestImage> images_;
};

} // namespace

std::vector<ManifestImage> parseManifest(std::string_view text)
{
    return Parser{}.run(text);
}

} // namespace zel::embed
