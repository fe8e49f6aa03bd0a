#pragma once
// The ports whose logger may still pass the line through to its module. A run
// that broke off after it asked the logger for the pass-through leaves the
// logger there, answering nothing, until it is unplugged; the next run on the
// port is told, so that it can say why the logger does not answer. A run in
// which the logger answered again clears the mark.

#include <set>
#include <string>

#include "link/worker_events.h"

namespace zel {

class LeftLines {
public:
    // An event of the run on `port`.
    void onEvent(const std::string& port, const WorkerEvent& event);
    bool leftWithModule(const std::string& port) const { return ports_.contains(port); }

private:
    std::set<std::string> ports_;
};

} // namespace zel
