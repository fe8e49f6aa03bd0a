#pragma once
// zel-update-cli with the test clock (cli_fast_clock_main.cpp): the program
// that the command line's process tests start.

#include <string>

namespace zel {

inline const std::string kCli = ZEL_CLI_FAST_CLOCK;

} // namespace zel
