/*
 * Cuts a fenced block out of a file by searching forward for the lead, the opening fence and the
 * closing fence; a file that cannot be read gives an empty text.
 */
#include "tests/support/readme_block.h"

#include <fstream>
#include <iterator>

namespace zel::test {

std::string readmeBlock(const std::string& readme, const std::string& lead, const std::string& kind)
{
    std::ifstream in(readme);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // The newline makes the kind match whole: "sh" does not find a "shell" block.
    const std::string opening = "```" + kind + "\n";
    const auto at = text.find(lead);
    const auto start = at == std::string::npos ? std::string::npos : text.find(opening, at);
    if (start == std::string::npos)
        return {};
    const auto inside = start + opening.size();
    const auto end = text.find("```\n", inside);
    return end == std::string::npos ? std::string() : text.substr(inside, end - inside);
}

} // namespace zel::test
