#include "records_server/bounded_wait.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>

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

std::string secondsText(std::chrono::milliseconds time)
{
    if (time.count() >= 950)
        return std::to_string((time.count() + 500) / 1000) + " s";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000);
    return text;
}

} // namespace zel
