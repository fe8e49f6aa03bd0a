/*
 * Marks a port when its run fails with the line left to the module, and unmarks it on other events
 * about the logger.
 */
#include "module/left_lines.h"

namespace zel {

void LeftLines::onEvent(const std::string& port, const WorkerEvent& event)
{
    if (event.code == cEV_FAILED && event.lineLeftWithModule)
        ports_.insert(port);
    else if (event.subject == EventSubject::Logger)
        ports_.erase(port);
}

} // namespace zel
