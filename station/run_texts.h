#pragma once
// The words every front end shows of a run (station/run_view.h), made once:
// the window's bench, the terminal's status line, live table and summary say
// the same.

#include <string>

#include "history/record_texts.h"
#include "history/run_record.h"
#include "station/run_view.h"

namespace zel {

// "identifying", "transferring", "module restarting", "verifying", "done",
// "cancelled", "failed".
const char* phaseText(RunPhase phase);

// The phase's word, or "ending" once Cancel was asked of a run that goes.
std::string stateText(const RunView& run);

// "16141 B/s  0:20 left" while the image goes to the module, once the first
// part has gone; else empty.
std::string rateText(const RunView& run);

// "restarting 17 s" while the module restarts; else empty.
std::string restartText(const RunView& run);

// How far the run is, as the bench's progress cell, the live table and the
// status line say it: the percent, with the rate and time left while the
// image goes ("42%  5520 B/s  0:51 left"); "restarting 17 s" while the
// module restarts (its percent is 100 then and says nothing); else the
// percent alone ("42%").
std::string progressText(const RunView& run);

// "26145 V2.05"; empty before the logger gave its class.
std::string loggerText(const RunView& run);

// The module's version before and after: "1.09 → 1.10"; "1.09 → …" while
// the run goes; "1.09 → -" when it ended without; "1.09 → 1.10 incomplete"
// when it ended while the module held part of the image; "1.10, kept" when
// the module ran the image already. Empty before anything is known.
std::string moduleText(const RunView& run);

// How the run ended: reasonAndResult of its reason and result. While the run
// goes, empty; only a job that failed through two automatic repeats is told,
// by why it failed: the logger that does not answer, with what to check, or
// the reason the last job gave (answers that arrived damaged), and that the
// update repeats by itself.
std::string outcomeText(const RunView& run);

} // namespace zel
