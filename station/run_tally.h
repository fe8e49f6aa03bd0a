#pragma once
// How the runs of a station or a bench stand: how many go, and how the others
// ended. One count, one text, for the bench's status line and the command
// line's summary alike.

#include <string>

#include "station/run_view.h"

namespace zel {

struct RunTally {
    int running = 0;
    int succeeded = 0;
    int failed = 0;
    int cancelled = 0;

    // Counts one run as it stands: going, or by how it ended.
    void count(const RunView& run);
    int ended() const { return succeeded + failed + cancelled; }

    // "2 running, 3 updated, 1 failed, 1 cancelled": the runs going and the
    // failures and cancels only where there are any, the updates always.
    std::string text() const;

    bool operator==(const RunTally&) const = default;
};

} // namespace zel
