#include "catalogue/header_text.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "catalogue/wire_text.h"

namespace zel {

namespace {

constexpr std::uint16_t kUnknownBootloader = 0xFFFF;

// The value of c as a hex digit, or 16 when it is none.
unsigned digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// Removes prefix from the front of text when it is there.
bool skipPrefix(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Reads digits, each below base, as a number of at most limit.
bool parseDigits(std::string_view digits, unsigned base, std::uint64_t limit, std::uint64_t& number)
{
    if (digits.empty())
        return false;
    number = 0;
    for (const char c : digits) {
        const unsigned digit = digitValue(c);
        if (digit >= base)
            return false;
        number = number * base + digit;
        if (number > limit)
            return false;
    }
    return true;
}

// The 32 bits of an integer value; false when value is not one. Decimal
// numbers must fit a signed 32-bit integer, hex numbers 32 bits.
bool parseInteger(std::string_view value, std::uint32_t& bits)
{
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    const bool negative = skipPrefix(value, "-");
    if (!negative)
        skipPrefix(value, "+");
    const bool hex = skipPrefix(value, "$") || skipPrefix(value, "0x") || skipPrefix(value, "0X");
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    if (!parseDigits(value, hex ? 16 : 10, limit, magnitude))
        return false;
    bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

// The low 16 bits of an integer value; throws when value is not one.
std::uint16_t integerField(const std::string& value)
{
    std::uint32_t bits = 0;
    if (!parseInteger(value, bits))
        throw EHeaderText("'" + wireText(value) + "' is not a valid integer value");
    return static_cast<std::uint16_t>(bits);
}

// Only the two bootloader kinds that take a header text have a number; any
// other value means the image is for none of them.
std::uint16_t bootloaderKind(const std::string& value)
{
    if (value == "2")
        return 2;
    if (value == "3")
        return 3;
    return kUnknownBootloader;
}

// The next line without its line ending, empty once the text has ended. A CR
// counts as line ending only right before the LF.
std::string readLine(std::istream& text)
{
    std::string line;
    std::getline(text, line);
    if (text.bad() || (text.fail() && !text.eof()))
        throw EHeaderText("cannot read the header text");
    if (!text.eof() && line.ends_with('\r'))
        line.pop_back();
    return line;
}

std::string readValue(std::istream& text, const std::string& key)
{
    return getKeyValue(readLine(text), key);
}

} // namespace

std::string getKeyValue(const std::string& line, const std::string& key)
{
    const std::size_t separator = line.find('=');
    if (separator == std::string::npos || line.compare(0, separator, key) != 0)
        return {};
    return line.substr(separator + 1);
}

bool readHeaderText(std::istream& text, TBl3FileHeader& header)
{
    header.zel_bl = bootloaderKind(readValue(text, "bootloader"));
    header.zel_bl_ver = integerField(readValue(text, "bootloader version"));
    header.zel_class = integerField(readValue(text, "class"));
    header.zel_verH = integerField(readValue(text, "versionH"));
    header.zel_verL = integerField(readValue(text, "versionL"));
    header.zel_platform = integerField(readValue(text, "platform"));
    header.zel_print = integerField(readValue(text, "print"));
    header.zel_date = utf8Text(readValue(text, "date"));
    return true;
}

void readHeaderTextFile(const std::string& path, TBl3FileHeader& header)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        throw EHeaderText("cannot open " + path);
    readHeaderText(file, header);
}

} // namespace zel
