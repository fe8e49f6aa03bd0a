// zel-update with the test clock: the same program, but the long waits of an
// update (2 s start, 25 s settle, 1.5 s before a repeat) pass twenty times
// faster. Only the tests run this build.

#include "app/window_main.h"
#include "tests/support/fast_clock.h"

int main(int argc, char* argv[])
{
    zel::test::FastClock clock;
    return zel::windowMain(argc, argv, clock);
}
