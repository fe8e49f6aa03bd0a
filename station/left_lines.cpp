/*
 * Keeps a list of loggers that events add to or clear and that queries search, by port or adapter,
 * under one mutex.
 */
#include "station/left_lines.h"

#include <algorithm>

namespace zel {

void LeftLines::onEvent(const std::string& port, const std::string& adapter, const WorkerEvent& event)
{
    const bool left = event.code == cEV_FAILED && event.lineLeftWithModule;
    if (!left && event.subject != EventSubject::Logger)
        return;
    const std::lock_guard lock(mutex_);
    // Done for a new failure too, so that a logger has one entry: left on port A and then, with
    // the same adapter, on B, it is listed under B alone.
    forget(port, adapter);
    if (left)
        left_.push_back({port, adapter});
}

void LeftLines::unplugged(const std::string& port)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(left_, [&](const Logger& logger) { return logger.port == port; });
}

bool LeftLines::leftWithModule(const std::string& port, const std::string& adapter) const
{
    const std::lock_guard lock(mutex_);
    return std::ranges::any_of(left_, [&](const Logger& logger) { return logger.is(port, adapter); });
}

// Takes no lock: onEvent calls it with mutex_ held, which cannot be locked twice.
void LeftLines::forget(const std::string& port, const std::string& adapter)
{
    std::erase_if(left_, [&](const Logger& logger) { return logger.is(port, adapter); });
}

} // namespace zel
