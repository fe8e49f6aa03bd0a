#pragma once
// What a front end shows for each event a worker posts: the report line and
// where else its text goes (status line, message dialog), and what the event
// does to the run. The window and the command line show the same texts.

#include <string>

#include "link/worker_events.h"

namespace zel {

struct EventReport {
    std::string text; // the report line
    bool toReport = false; // false for events that show nothing
    bool toStatus = false; // also the status line
    bool toMessage = false; // also the message dialog (after a beep for failures)
    bool endsRun = false; // the run is over: back to idle
    bool failed = false; // it ended in a failure
    bool restarts = false; // the logger did not answer: start the same job again
    std::string reason = {}; // for a failure whose reason is known: a report line before the text
};

// The report of an event, made from the event alone and `portText`, what the
// port field shows: it fills the start line and the text of failure 10.
EventReport describeEvent(const WorkerEvent& event, const std::string& portText);

// The report line that starts every run.
std::string startLine(const std::string& portText);

// "hh-nn-ss -> text": a report line as the report window shows it.
std::string timestampedLine(const std::string& text);

// The question asked before an update in normal use: the update may lose the
// logger's measurements.
inline constexpr const char* kSaveQuestion
    = "Do you save your measurements ?\r\nDo you really continue without saving ?";

} // namespace zel
