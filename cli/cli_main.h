#pragma once
// zel-update-cli: the module update without a window, for service benches
// and production lines.

#include "link/clock.h"
#include "station/session.h"

namespace zel::cli {

// The whole program: its options read, the session made of them (station/
// session.h) and the task they ask for done through it; `clock` is the
// system clock, `limits` are the records server's own and `updateRules` the
// bench's settings (station/update_rules.h) except in tests.
int cliMain(int argc, char** argv, Clock& clock, const ServerLimits& limits = {},
    const std::filesystem::path& updateRules = kUpdateRulesPath);

} // namespace zel::cli
