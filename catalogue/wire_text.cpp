#include "catalogue/wire_text.h"

#include <array>
#include <cstdint>

namespace zel {
namespace {

// The well-formed UTF-8 sequences, by their first byte: how long the sequence
// is and which second bytes may follow, every further byte being 0x80 to
// 0xBF. The narrowed second bytes rule out overlong forms (after 0xE0 and
// 0xF0), the surrogates U+D800 to U+DFFF (after 0xED) and code points beyond
// U+10FFFF (after 0xF4).
struct Lead {
    std::uint8_t first;
    std::uint8_t last;
    std::size_t length;
    std::uint8_t secondLow;
    std::uint8_t secondHigh;
};

constexpr std::array<Lead, 8> kLeads{{
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
}};

std::uint8_t byteAt(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

bool inRange(std::uint8_t byte, std::uint8_t low, std::uint8_t high)
{
    return byte >= low && byte <= high;
}

// The length of the well-formed sequence `bytes` starts with; 0 when they
// start with none.
std::size_t sequenceLength(std::string_view bytes)
{
    const std::uint8_t first = byteAt(bytes, 0);
    if (first < 0x80)
        return 1;
    for (const Lead& lead : kLeads) {
        if (!inRange(first, lead.first, lead.last))
            continue;
        if (bytes.size() < lead.length || !inRange(byteAt(bytes, 1), lead.secondLow, lead.secondHigh))
            return 0;
        for (std::size_t at = 2; at < lead.length; ++at) {
            if (!inRange(byteAt(bytes, at), 0x80, 0xBF))
                return 0;
        }
        return lead.length;
    }
    return 0;
}

bool isControl(std::uint8_t byte)
{
    return byte < 0x20 || byte == 0x7F;
}

void appendEscaped(std::string& text, std::uint8_t byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

// Each byte that starts no valid sequence, or that `escaped` names, as hex.
std::string textOf(std::string_view bytes, bool (*escaped)(std::uint8_t))
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = sequenceLength(bytes);
        if (length == 0 || escaped(byteAt(bytes, 0))) {
            appendEscaped(text, byteAt(bytes, 0));
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

bool never(std::uint8_t)
{
    return false;
}

bool continuesCharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string wireText(std::string_view bytes)
{
    return textOf(bytes, isControl);
}

std::string utf8Text(std::string_view bytes)
{
    return textOf(bytes, never);
}

std::optional<std::string> textProblem(std::string_view value)
{
    std::string text = wireText(value);
    if (text == value)
        return std::nullopt;
    return "needs UTF-8 text without control characters, not " + text;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += continuesCharacter(byte) ? 0 : 1;
    return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!continuesCharacter(text[at]) && seen++ == count)
            return text.substr(0, at);
    }
    return text;
}

std::size_t characterStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && continuesCharacter(text[at]))
        --at;
    return at;
}

} // namespace zel
