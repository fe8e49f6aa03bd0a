#pragma once
// The one wait of the records server's code: for an answer on a descriptor
// (the server's socket, a name lookup's), within a bound, and cut short at
// once when the program's stop descriptor turns readable.

#include <chrono>
#include <optional>
#include <string>

#include "records_server/server_connection.h"

namespace zel {

// When a wait began and how long it may take.
struct WaitBound {
    std::chrono::steady_clock::time_point begun;
    std::chrono::milliseconds limit;
};

// Waits until `descriptor` is ready for `events` (as poll() takes them):
// none then. Otherwise the trouble: "`unanswered` within 10 s" once the
// bound has passed, or, when `stop` (-1: none) turned readable first, a
// stopped trouble saying `unanswered` and how long it had been waited for.
std::optional<ServerTrouble> awaitAnswer(
    int descriptor, short events, int stop, const WaitBound& bound, const std::string& unanswered);

// How long the records server or its name server was waited for, as the
// warnings give it, rounded down: "10 s", "0.3 s".
std::string secondsText(std::chrono::milliseconds time);

} // namespace zel
