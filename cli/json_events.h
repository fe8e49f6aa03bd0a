#pragma once
// Machine-readable output of zel-update-cli (--json): one JSON object per
// line for every event of every run, and one closing object per run. A line
// controller or a script reads these instead of the report lines.
//
//   {"schema":1,"time":"2026-12-16T09:02:14.120Z","port":"/dev/ttyUSB0",
//    "event":"class","code":20,"value":26145,"text":"Class 26145 [ZEL520Rx]",
//    "class":26145,"class_name":"ZEL520Rx"}
//   {"schema":1,"time":"...","port":"/dev/ttyUSB0","event":"result","code":0,
//    "text":"Update WLAN ZEL5x0R2 V1.10 succesfully completed.","record":12}
//
// "text" is the report line as the window shows it; a failure's reason, when
// known, is in "reason". The identification events add their decoded fields
// (class and its name, version, platform, print), the events that name an
// image add "image". docs/events.schema.json describes every object.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "link/worker_events.h"
#include "module/event_report.h"
#include "station/run_view.h"

namespace zel::cli {

using WallClock = std::chrono::system_clock;

// The version of these objects, in each one's "schema". 1: the first that
// says its version; the objects are otherwise those of the program before.
inline constexpr int kEventsJsonSchema = 1;

// The object of one event of the run on `port`, with what is shown of it
// (`report`, module/event_report.h).
nlohmann::json eventJson(
    const WorkerEvent& event, const EventReport& report, const std::string& port, WallClock::time_point when);

// The closing object of a run that ended: its result code (0 success), the
// result text and the id of its update record (null without one), as the
// run's value holds them.
nlohmann::json resultJson(const RunView& run, WallClock::time_point when);

} // namespace zel::cli
