// zel-update-cli with the test clock: the same program, but the long waits of
// an update (2 s start, 25 s settle, 1.5 s before a repeat) pass twenty times
// faster. Only the tests run this build. A test of the program's end sets
// ZEL_TEST_RECORDS_EXIT_MS to give the records server a shorter exit wait
// than its 3 s, so that it need not sit through them. ZEL_TEST_SPEED_UP sets
// how many times faster the waits pass instead: a test that pulls and plugs
// a converter while the module restarts needs a settle long enough for the
// USB bus to announce both. ZEL_TEST_UPDATE_RULES names the bench's update
// settings in place of the system's (station/update_rules.h).

#include <chrono>
#include <cstdlib>

#include "cli/cli_main.h"
#include "tests/support/fast_clock.h"

int main(int argc, char** argv)
{
    const char* speedUp = std::getenv("ZEL_TEST_SPEED_UP");
    const int chosen = speedUp ? std::atoi(speedUp) : 0;
    zel::test::FastClock clock(1, chosen > 0 ? static_cast<std::uint32_t>(chosen) : zel::test::FastClock::kSpeedUp);
    zel::ServerLimits limits;
    if (const char* exitWait = std::getenv("ZEL_TEST_RECORDS_EXIT_MS"))
        limits.exit = std::chrono::milliseconds(std::atoi(exitWait));
    const char* rules = std::getenv("ZEL_TEST_UPDATE_RULES");
    return zel::cli::cliMain(argc, argv, clock, limits, rules ? rules : zel::kUpdateRulesPath);
}
