#pragma once
// A fenced block of README.md, for tests that hold the README to what the
// program does.

#include <string>

namespace zel::test {

// The text inside the first block fenced by "```<kind>" after `lead` in the
// file `readme`; empty when there is none.
std::string readmeBlock(const std::string& readme, const std::string& lead, const std::string& kind = {});

} // namespace zel::test
