// A signal as a flag and a descriptor: the handler raises the flag, the loop
// that watches the descriptor wakes, and a flag taken down sleeps again.

#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>

#include "station/signal_flag.h"

namespace zel {
namespace {

bool readable(const SignalFlag& flag)
{
    pollfd watched{flag.descriptor(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

TEST(SignalFlag, ASignalRaisesItsFlagAndWakesTheLoopUntilTheFlagIsTakenDown)
{
    static SignalFlag flag; // a handler's target stays until the program ends
    raiseOnSignal(SIGUSR1, flag);
    EXPECT_FALSE(flag.raised());
    EXPECT_FALSE(readable(flag));

    ASSERT_EQ(std::raise(SIGUSR1), 0);
    ASSERT_EQ(std::raise(SIGUSR1), 0); // twice: still one flag
    EXPECT_TRUE(flag.raised());
    EXPECT_TRUE(readable(flag));

    flag.clear();
    EXPECT_FALSE(flag.raised());
    EXPECT_FALSE(readable(flag));
}

} // namespace
} // namespace zel
