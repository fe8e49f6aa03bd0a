// Text made of bytes from outside (catalogue/wire_text.h): valid UTF-8 stays as it
// is, every byte of no valid sequence and every control character becomes
// "\xNN".

#include "catalogue/wire_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zel {
namespace {

TEST(WireText, KeepsValidUtf8AndWritesEveryOtherByteAndEveryControlAsHex)
{
    const struct {
        const char* what;
        // A hex escape in a literal takes in every hex digit after it, so some literals are split
        // before an "A", "a" or "b". The control characters need the explicit length 10, because
        // their first byte is a NUL.
        std::string bytes;
        // A doubled backslash stands for the four printed characters of an escape, a single one
        // for the raw byte. A backslash in the input is not doubled, as the ASCII case shows.
        std::string text;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "NINA-W102 [%s] \\x41", "NINA-W102 [%s] \\x41"},
        {"2 bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"2 bytes, lowest and highest", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
        {"3 bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"3 bytes, lowest and around the surrogates", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
            "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"4 bytes", "\xF0\x9F\x93\xA1", "\xF0\x9F\x93\xA1"},
        {"4 bytes, lowest and U+10FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"C1 controls are characters", "\xC2\x85", "\xC2\x85"},
        {"overlong 2 bytes", "\xC0\xAF\xC1\xBF", "\\xC0\\xAF\\xC1\\xBF"},
        {"overlong 3 bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"overlong 4 bytes", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
        {"surrogates", "\xED\xA0\x80\xED\xBF\xBF", "\\xED\\xA0\\x80\\xED\\xBF\\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"no lead byte above 0xF4", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"cut short at the end", "A\xE2\x82", "A\\xE2\\x82"},
        {"cut short before ASCII",
            "\xF0\x9F\x93"
            "A",
            "\\xF0\\x9F\\x93A"},
        {"cut short before a whole sequence", "\xE2\xC3\xA9", "\\xE2\xC3\xA9"},
        {"lone continuation bytes",
            "\x80"
            "a\xBF",
            "\\x80a\\xBF"},
        {"0xFF and 0xFE", "\xFF\xFE", "\\xFF\\xFE"},
        {"control characters", std::string("\0\x01\t\n\r\x1B[2J\x1F", 10), "\\x00\\x01\\x09\\x0A\\x0D\\x1B[2J\\x1F"},
        {"DEL",
            "a\x7F"
            "b",
            "a\\x7Fb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wireText(c.bytes), c.text) << c.what;
}

// Unlike wireText(), utf8Text() leaves control characters alone: tab, carriage return and NUL come
// out unchanged. The s suffix keeps the text after the NUL in both literals.
TEST(Utf8Text, WritesOnlyTheBytesOfNoValidSequenceAsHex)
{
    using namespace std::string_literals;
    EXPECT_EQ(utf8Text("\t01.07.2021\r\0caf\xC3\xA9 \xB0\xE4\xFF"s), "\t01.07.2021\r\0caf\xC3\xA9 \\xB0\\xE4\\xFF"s);
}

TEST(Characters, CountAndCutUtf8TextWhereACharacterStarts)
{
    // Eleven bytes for five characters, which start at bytes 0, 1, 3, 6 and 10.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xA1z"; // a é € 📡 z
    EXPECT_EQ(characterCount(""), 0U);
    EXPECT_EQ(characterCount(text), 5U);
    const struct {
        // Counts characters, not bytes: 4 gives the first ten bytes. A count beyond the end, such
        // as 99, gives the whole text.
        std::size_t count;
        std::string first;
    } cuts[]
        = {{0, ""}, {1, "a"}, {2, "a\xC3\xA9"}, {4, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xA1"}, {5, text}, {99, text}};
    for (const auto& c : cuts)
        EXPECT_EQ(firstCharacters(text, c.count), c.first) << c.count;

    const struct {
        // A byte offset. One inside a character goes back to its first byte: 5, the last byte of
        // the euro sign, gives 3. The end, 11, and an offset beyond it, 40, come back unchanged,
        // so the result can be larger than the text's size.
        std::size_t at;
        std::size_t start;
    } starts[] = {{0, 0}, {1, 1}, {2, 1}, {5, 3}, {9, 6}, {10, 10}, {11, 11}, {40, 40}};
    for (const auto& c : starts)
        EXPECT_EQ(characterStart(text, c.at), c.start) << c.at;
}

} // namespace
} // namespace zel
