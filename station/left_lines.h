#pragma once
// The loggers that may still pass the line through to their module. A run
// that broke off after it asked the logger for the pass-through leaves the
// logger there, answering nothing, until it is unplugged; every later run on
// it is told, so that it can say so at once instead of repeating without
// end. A logger is known by its port and by its USB adapter, and stays known
// until it is seen answering again or its port goes away (unplugged, the
// pass-through ends with the logger's USB connection).
//
// The stations of one program (the main window's and the bench's) share one,
// so that a logger one of them left is known to the other. Thread-safe: each
// station tells it from its own thread.

#include <mutex>
#include <string>
#include <vector>

#include "link/worker_events.h"

namespace zel {

class LeftLines {
public:
    // An event of the run on `port`, whose USB adapter has the serial number
    // `adapter` (empty: none known).
    void onEvent(const std::string& port, const std::string& adapter, const WorkerEvent& event);
    // The port went away, and the logger on it with its adapter.
    void unplugged(const std::string& port);
    bool leftWithModule(const std::string& port, const std::string& adapter) const;

private:
    struct Logger {
        std::string port;
        std::string adapter;
        bool is(const std::string& otherPort, const std::string& otherAdapter) const
        {
            return port == otherPort || (!adapter.empty() && adapter == otherAdapter);
        }
    };

    void forget(const std::string& port, const std::string& adapter);

    mutable std::mutex mutex_;
    std::vector<Logger> left_;
};

} // namespace zel
