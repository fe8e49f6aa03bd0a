#include "history/bench_name.h"

#include "catalogue/wire_text.h"

namespace zel {
namespace {

bool continues(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The number of characters of UTF-8 `text`.
std::size_t charactersOf(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += continues(byte) ? 0 : 1;
    return count;
}

} // namespace

std::optional<std::string> benchNameProblem(std::string_view name)
{
    if (auto problem = textProblem(name))
        return problem;
    if (const std::size_t length = charactersOf(name); length > kBenchNameLength)
        return "takes at most " + std::to_string(kBenchNameLength) + " characters, not "
            + std::to_string(length);
    return std::nullopt;
}

std::string fitBenchName(std::string_view bytes)
{
    std::string text = wireText(bytes);
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!continues(text[at]) && characters++ == kBenchNameLength) {
            text.resize(at);
            break;
        }
    }
    return text;
}

} // namespace zel
