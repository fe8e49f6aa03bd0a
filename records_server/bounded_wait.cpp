#include "records_server/bounded_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace zel {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point begun)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
}

} // namespace

std::optional<ServerTrouble> awaitAnswer(
    int descriptor, short events, int stop, const WaitBound& bound, const std::string& unanswered)
{
    for (;;) {
        const auto left = bound.limit - since(bound.begun);
        if (left.count() <= 0)
            return ServerTrouble{unanswered + " within " + secondsText(bound.limit)};
        pollfd watched[2] = {{descriptor, events, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(watched, stop >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (stop >= 0 && (watched[1].revents & POLLIN))
            return ServerTrouble{unanswered, true, {}, since(bound.begun)};
        if (ready != 0)
            return std::nullopt;
    }
}

// Rounded down: what did not answer within 3.6 s did not within 3 s either.
std::string secondsText(std::chrono::milliseconds time)
{
    if (time.count() >= 1000)
        return std::to_string(time.count() / 1000) + " s";
    return "0." + std::to_string(std::max<std::int64_t>(time.count(), 0) / 100) + " s";
}

} // namespace zel
