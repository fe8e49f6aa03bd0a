/*
 * Writes a worker event as one braced text, with code and value first and the other parts only
 * when they are set, so a bare event reads {3, 7}. GoogleTest finds PrintTo through the event's
 * namespace.
 */
#pragma once
// Readable worker events in test failure messages.

#include <ostream>

#include "link/worker_events.h"
#include "tests/support/header_print.h"

namespace zel {

inline void PrintTo(const WorkerEvent& event, std::ostream* out)
{
    *out << "{" << event.code << ", " << event.value;
    if (!event.text.empty())
        *out << ", \"" << event.text << "\"";
    if (event.image) {
        *out << ", image ";
        PrintTo(event.image->header, out);
        if (event.image->storedSize > 0)
            *out << " (" << event.image->storedSize << " bytes, sha256 " << event.image->sha256 << ")";
    }
    if (event.subject != EventSubject::None)
        *out << ", " << subjectName(event.subject);
    *out << "}";
}

} // namespace zel
