#pragma once
// Two logger ports the window tests start runs on, and the first event of a
// run whose logger answered.

#include <string>

#include "link/worker_events.h"

namespace zel::test {

inline const std::string kPort = "/dev/ttyUSB3";
inline const std::string kOtherPort = "/dev/ttyUSB4";
inline const WorkerEvent kLoggerFound{cEV_CLASS, 26145, {}, {}, EventSubject::Logger};

} // namespace zel::test
