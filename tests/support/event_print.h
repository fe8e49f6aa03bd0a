#pragma once
// Readable worker events in test failure messages.

#include <ostream>

#include "link/worker_events.h"

namespace zel {

inline void PrintTo(const WorkerEvent& event, std::ostream* out)
{
    *out << "{" << event.code << ", " << event.value;
    if (!event.text.empty())
        *out << ", \"" << event.text << "\"";
    *out << "}";
}

} // namespace zel
