/*
 * Checks a given bench name, the text rule before the length, or turns arbitrary bytes into a fit
 * one.
 */
#include "history/bench_name.h"

#include "catalogue/wire_text.h"

namespace zel {

std::optional<std::string> benchNameProblem(std::string_view name)
{
    if (auto problem = textProblem(name))
        return problem;
    if (const std::size_t length = characterCount(name); length > kBenchNameLength)
        return "takes at most " + std::to_string(kBenchNameLength) + " characters, not " + std::to_string(length);
    return std::nullopt;
}

std::string fitBenchName(std::string_view bytes)
{
    // Made text first, so that the cut counts characters, not raw bytes.
    return std::string(firstCharacters(wireText(bytes), kBenchNameLength));
}

} // namespace zel
