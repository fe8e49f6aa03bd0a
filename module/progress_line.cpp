/*
 * Reads two numbers from a line in two steps: splitFields cuts it into fields, then parseProgress
 * requires exactly two and has wholeNumber convert each. The outputs are written only once both
 * have converted, so a refused line leaves the caller's values untouched.
 */
#include "module/progress_line.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace zel {
namespace {

// Blanks, control characters and the slash end a field; runs of them count as one.
bool isSeparator(char c)
{
    // Without the cast, bytes from 0x80 up would count as separators where char is signed.
    return static_cast<unsigned char>(c) <= ' ' || c == '/';
}

std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        if (isSeparator(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            // An unclosed quotation mark takes the rest of the line. The marks stay in the field,
            // so wholeNumber refuses even a quoted number.
            const std::size_t end = close == std::string_view::npos ? line.size() : close + 1;
            fields.emplace_back(line.substr(at, end - at));
            at = end;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && !isSeparator(line[at]) && line[at] != '"')
            ++at;
        fields.emplace_back(line.substr(start, at - start));
    }
    return fields;
}

std::optional<std::int32_t> wholeNumber(const std::string& field)
{
    std::int32_t value = 0;
    const char* end = field.data() + field.size();
    // Digits followed by anything else, as in 50%, leave stop short of end and are refused; so is
    // a value beyond 32 bits.
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (field.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

bool parseProgress(std::string_view line, std::int32_t& done, std::int32_t& total)
{
    const std::vector<std::string> fields = splitFields(line);
    if (fields.size() != 2)
        return false;
    const auto first = wholeNumber(fields[0]);
    const auto second = wholeNumber(fields[1]);
    if (!first || !second)
        return false;
    done = *first;
    total = *second;
    return true;
}

} // namespace zel
