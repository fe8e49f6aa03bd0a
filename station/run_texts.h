#pragma once
// The words every front end shows of a run: the name of the phase it is in,
// the logger it met and how fast its transfer goes. The terminal's table and
// the window's bench say the same.

#include <string>

#include "history/run_record.h"
#include "station/station_run.h"

namespace zel {

// "identifying", "transferring", "module restarting", "verifying", "done",
// "failed".
const char* phaseText(RunPhase phase);

// "16141 B/s  0:20 left".
std::string rateText(const TransferRate& rate);

// "26145 V2.05"; empty before the logger gave its class.
std::string loggerText(const RunRecord& record);

} // namespace zel
