/*
 * Feeds header texts to readHeaderText and readHeaderTextFile and compares the complete
 * TBl3FileHeader with the expected one. A text has eight lines that are recognised by position as
 * well as by key. Most cases replace one line of the example, so the expected header is kExample
 * with one field changed. Before a read the fields usually hold marker values, which shows how far
 * a failing read got: lines before the fault are already stored, later fields keep their marker.
 */
#include "catalogue/header_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/header_print.h"

namespace zel {

namespace {

// The header text of a bootloader kind 3 image for the WLAN module.
const std::vector<std::string> kExampleLines = {"bootloader=3", "bootloader version=0", "class=26153", "versionH=1",
    "versionL=10", "platform=18", "print=31", "date=01.07.2021 11:50:27"};
// The header that kExampleLines must give. Both have to be changed together, because the tests
// read the lines and compare with this value.
const TBl3FileHeader kExample{.zel_class = 26153,
    .zel_verH = 1,
    .zel_verL = 10,
    .zel_platform = 18,
    .zel_print = 31,
    .zel_date = "01.07.2021 11:50:27",
    .zel_bl = 3,
    .zel_bl_ver = 0};
// What the header holds before reading: values no test text produces, so a
// field still holding its value was not written.
const TBl3FileHeader kUntouched{.zel_class = 77,
    .zel_verH = 77,
    .zel_verL = 77,
    .zel_platform = 77,
    .zel_print = 77,
    .zel_date = "untouched",
    .zel_bl = 77,
    .zel_bl_ver = 77};

// Positions in kExampleLines, counted from 0. Inserting or moving a line there means changing
// these as well.
constexpr std::size_t kClassLine = 2;
constexpr std::size_t kPlatformLine = 5;
constexpr std::size_t kPrintLine = 6;
// The date is the last line, so this is also the number of lines before it, which the test of a
// missing date line relies on.
constexpr std::size_t kDateLine = 7;

// The ending follows the last line too. A test that wants a text without a final line break has to
// cut it off.
std::string joinLines(const std::vector<std::string>& lines, const std::string& ending = "\n")
{
    std::string text;
    for (const auto& line : lines)
        text += line + ending;
    return text;
}

// The example text with the line at index replaced.
std::string exampleWith(std::size_t index, const std::string& line)
{
    // Works on a copy, since all tests share kExampleLines. The index is not checked and must be
    // below 8.
    std::vector<std::string> lines = kExampleLines;
    lines[index] = line;
    return joinLines(lines);
}

// For texts that must be accepted. An EHeaderText is not caught here, so it leaves the calling
// test and fails it.
TBl3FileHeader readText(const std::string& text)
{
    std::istringstream in(text);
    TBl3FileHeader header = kUntouched;
    EXPECT_TRUE(readHeaderText(in, header)) << text;
    return header;
}

// The message reading text fails with; header holds what was stored before.
std::string failureOf(const std::string& text, TBl3FileHeader& header)
{
    std::istringstream in(text);
    // Set anew on each call, so a value stored by one case of a table cannot pass for the result
    // of the next.
    header = kUntouched;
    try {
        readHeaderText(in, header);
    } catch (const EHeaderText& e) {
        return e.what();
    }
    // Reached only when the read raised no error. The empty text returned next differs from the
    // messages the callers expect, so their comparison fails as well.
    ADD_FAILURE() << "no failure reading: " << text;
    return {};
}

// The key must equal everything before the first '=', in the same case and without blanks; the
// value is all that follows, so "date=a=b" gives "a=b". A line with another key gives the same
// empty text as a line with an empty value, so the result does not tell the two apart.
TEST(HeaderText, GetKeyValue)
{
    const struct {
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"class=26153", "class", "26153"},
        {"class=", "class", ""},
        {"date=a=b", "date", "a=b"},
        {"=x", "", "x"},
        {"class 26153", "class", ""},
        {"Class=26153", "class", ""},
        {"classes=1", "class", ""},
        {"cla=1", "class", ""},
        {"class =1", "class", ""},
        {"", "class", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getKeyValue(c.line, c.key), c.value) << c.line << " / " << c.key;
}

TEST(HeaderText, ReadsTheExampleWhateverTheLineEnding)
{
    const std::string lf = joinLines(kExampleLines);
    // The third text lacks the final line break, so the end of the stream has to finish the eighth
    // line just as a line break does.
    const std::string texts[] = {lf, joinLines(kExampleLines, "\r\n"), lf.substr(0, lf.size() - 1)};
    for (const auto& text : texts)
        EXPECT_EQ(readText(text), kExample) << text;
}

TEST(HeaderText, IgnoresLinesAfterTheEighth)
{
    // Had reading gone on, "class=1" would have replaced 26153, and the comparison with kExample
    // would fail.
    EXPECT_EQ(readText(joinLines(kExampleLines) + "class=1\nrubbish"), kExample);
}

// Only the exact texts "2" and "3" are known kinds. Anything else, even "02" or a missing key,
// gives 0xFFFF and no failure, unlike the integer lines, where a wrong key or an empty value is an
// error.
TEST(HeaderText, BootloaderKind)
{
    const struct {
        const char* line;
        std::uint16_t kind;
    } cases[] = {
        {"bootloader=2", 2},
        {"bootloader=3", 3},
        {"bootloader=4", 0xFFFF},
        {"bootloader=", 0xFFFF},
        {"bootloader", 0xFFFF},
        {"Bootloader=2", 0xFFFF},
        {"bootloader=2 ", 0xFFFF},
        {"bootloader=02", 0xFFFF},
    };
    for (const auto& c : cases) {
        TBl3FileHeader expected = kExample;
        expected.zel_bl = c.kind;
        EXPECT_EQ(readText(exampleWith(0, c.line)), expected) << c.line;
    }
}

// Leading blanks and tabs, a sign, leading zeros and the hex prefixes "$" and "0x" are accepted.
// The number is read with 32 bits and the field keeps the low 16: 70000 - 65536 = 4464,
// -2147483648 is 0x80000000 and leaves 0, and -$10 is -16, which leaves 0xFFF0.
TEST(HeaderText, IntegerValues)
{
    const struct {
        std::size_t index;
        const char* line;
        // A pointer to the member lets one table cover different fields; the loop uses it to set
        // that field in the expected header.
        std::uint16_t TBl3FileHeader::*field;
        std::uint16_t value;
    } cases[] = {
        {kClassLine, "class= 26153", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=\t 26153", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=+26153", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=0026153", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=$6629", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=0x6629", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=0X6629", &TBl3FileHeader::zel_class, 26153},
        {kClassLine, "class=$abCD", &TBl3FileHeader::zel_class, 0xABCD},
        {kClassLine, "class=70000", &TBl3FileHeader::zel_class, 4464},
        {kClassLine, "class=2147483647", &TBl3FileHeader::zel_class, 0xFFFF},
        {kClassLine, "class=-2147483648", &TBl3FileHeader::zel_class, 0},
        {kClassLine, "class=$FFFFFFFF", &TBl3FileHeader::zel_class, 0xFFFF},
        {kClassLine, "class=$00000000012345678", &TBl3FileHeader::zel_class, 0x5678},
        {kClassLine, "class=-$10", &TBl3FileHeader::zel_class, 0xFFF0},
        {kPrintLine, "print=-1", &TBl3FileHeader::zel_print, 65535},
    };
    for (const auto& c : cases) {
        TBl3FileHeader expected = kExample;
        expected.*c.field = c.value;
        EXPECT_EQ(readText(exampleWith(c.index, c.line)), expected) << c.line;
    }
}

// The message quotes the value after '=', not the line, so a key that does not match shows up as
// ''. A trailing blank is an error although leading ones are not. Decimal numbers must fit a
// signed 32-bit integer and hex numbers 32 bits, so 2147483648 and $100000000 are both one too
// large. Control bytes and bytes that are no UTF-8 are quoted as hex.
TEST(HeaderText, ValuesThatAreNoIntegerFail)
{
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"Class=26153", "'' is not a valid integer value"},
        {"class = 26153", "'' is not a valid integer value"},
        {"class", "'' is not a valid integer value"},
        {"class=", "'' is not a valid integer value"},
        {"class=26153 ", "'26153 ' is not a valid integer value"},
        {"class=26153x", "'26153x' is not a valid integer value"},
        {"class=2147483648", "'2147483648' is not a valid integer value"},
        {"class=-2147483649", "'-2147483649' is not a valid integer value"},
        {"class=$100000000", "'$100000000' is not a valid integer value"},
        {"class=$", "'$' is not a valid integer value"},
        {"class=0x", "'0x' is not a valid integer value"},
        {"class=-", "'-' is not a valid integer value"},
        {"class=- 5", "'- 5' is not a valid integer value"},
        {"class=$-5", "'$-5' is not a valid integer value"},
        {"class=6629h", "'6629h' is not a valid integer value"},
        {"class=1e3", "'1e3' is not a valid integer value"},
        {"class=\x1B[2J\xFF", "'\\x1B[2J\\xFF' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        TBl3FileHeader header;
        EXPECT_EQ(failureOf(exampleWith(kClassLine, c.line), header), c.message) << c.line;
        // The value 0 in place of the marker 77 proves that the line before the faulty one was
        // stored, while the class keeps 77 because its conversion failed first.
        EXPECT_EQ(header.zel_bl_ver, 0) << "the line before was stored";
        EXPECT_EQ(header.zel_class, 77) << c.line;
    }
}

// The date is text as it stands; only bytes that are no UTF-8 text are
// written as hex.
TEST(HeaderText, DateIsTakenAsItStands)
{
    // No date line makes the read fail: another key or a missing '=' gives an empty date. Blanks
    // around the value stay, and so does a carriage return inside the line.
    const struct {
        const char* line;
        const char* date;
    } cases[] = {
        {"date=a=b", "a=b"},
        {"date= 01.07.2021 11:50:27 ", " 01.07.2021 11:50:27 "},
        {"date=", ""},
        {"date", ""},
        {"Date=01.07.2021", ""},
        {"date=01.07.2021 \xC3\xA9t\xC3\xA9", "01.07.2021 \xC3\xA9t\xC3\xA9"},
        {"date=\xB0\xE4\xFF", "\\xB0\\xE4\\xFF"},
        {"date=a\rb", "a\rb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readText(exampleWith(kDateLine, c.line)).zel_date, c.date) << c.line;
}

TEST(HeaderText, MissingDateLineGivesAnEmptyDate)
{
    // Takes the lines at 0 to 6, all but the date.
    const std::vector<std::string> sevenLines(kExampleLines.begin(), kExampleLines.begin() + kDateLine);
    TBl3FileHeader expected = kExample;
    // The missing line counts as an empty one, so the field is cleared and does not keep
    // "untouched".
    expected.zel_date.clear();
    EXPECT_EQ(readText(joinLines(sevenLines)), expected);
}

// A missing line reads as an empty one. The bootloader line accepts that and stores 0xFFFF; the
// version line after it needs an integer and is the first to fail, so its field keeps 77 in all
// three cases.
TEST(HeaderText, TextEndingBeforeAnIntegerLineFails)
{
    const struct {
        const char* text;
        std::uint16_t kind;
    } cases[] = {
        {"bootloader=3\r\n", 3},
        {"bootloader=2", 2},
        {"", 0xFFFF},
    };
    for (const auto& c : cases) {
        TBl3FileHeader header;
        EXPECT_EQ(failureOf(c.text, header), "'' is not a valid integer value") << c.text;
        EXPECT_EQ(header.zel_bl, c.kind) << c.text;
        EXPECT_EQ(header.zel_bl_ver, 77) << c.text;
    }
}

TEST(HeaderText, LinesOutOfOrderFailAtTheFirstIntegerLineWithAnotherKey)
{
    std::vector<std::string> lines = kExampleLines;
    // The sixth line is now "print=31" where the platform is expected. Reading stops there, so
    // platform, print and date keep their markers although the text holds good values for them.
    std::swap(lines[kPlatformLine], lines[kPrintLine]);
    TBl3FileHeader header;
    EXPECT_EQ(failureOf(joinLines(lines), header), "'' is not a valid integer value");
    TBl3FileHeader expected = kExample;
    expected.zel_platform = expected.zel_print = 77;
    expected.zel_date = "untouched";
    EXPECT_EQ(header, expected);
}

// Serves text, then fails like a device that has gone away.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text)
        : text_(std::move(text))
    {
        // The read area must point into the member, not the parameter, which has been moved from
        // and is gone after construction.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    // Called once the text is used up. The stream's input functions catch what a buffer throws and
    // set badbit, so a reader sees a broken stream rather than an ordinary end of text.
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    std::string text_;
};

TEST(HeaderText, BrokenStreamFails)
{
    // The text breaks off inside the third line. If the failure were taken for the end of the
    // text, "cla" would count as a line without the class key and give the message about an
    // invalid integer instead.
    FailingBuffer buffer("bootloader=3\nbootloader version=0\ncla");
    std::istream in(&buffer);
    TBl3FileHeader header = kUntouched;
    try {
        readHeaderText(in, header);
        ADD_FAILURE() << "no failure";
    } catch (const EHeaderText& e) {
        EXPECT_STREQ(e.what(), "cannot read the header text");
    }
    EXPECT_EQ(header.zel_bl_ver, 0);
    EXPECT_EQ(header.zel_class, 77);
}

TEST(HeaderTextFile, ReadsAFile)
{
    const std::string path = testing::TempDir() + "header_text_test.txt";
    // Binary mode keeps "\r\n" as written on every platform. The unnamed stream is closed at the
    // end of this statement, so the whole text is in the file before it is read.
    std::ofstream(path, std::ios::binary) << joinLines(kExampleLines, "\r\n");
    TBl3FileHeader header;
    readHeaderTextFile(path, header);
    EXPECT_EQ(header, kExample);
    std::remove(path.c_str());
}

TEST(HeaderTextFile, MissingFileFails)
{
    // The directory does not exist, so opening the file fails.
    const std::string path = testing::TempDir() + "no such dir/header.txt";
    TBl3FileHeader header = kUntouched;
    try {
        readHeaderTextFile(path, header);
        ADD_FAILURE() << "no failure";
    } catch (const EHeaderText& e) {
        EXPECT_EQ(e.what(), "cannot open " + path);
    }
    // A failed open must leave the caller's header as it was, with no field cleared or set.
    EXPECT_EQ(header, kUntouched);
}

} // namespace
} // namespace zel
