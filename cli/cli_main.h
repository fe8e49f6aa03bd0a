#pragma once
// zel-update-cli: the module update without a window, for service benches
// and production lines.

#include "link/clock.h"

namespace zel::cli {

// The whole program; `clock` is the system clock except in tests.
int cliMain(int argc, char** argv, Clock& clock);

} // namespace zel::cli
