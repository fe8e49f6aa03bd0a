#pragma once
// What a front end shows for each event a worker posts: the report line and
// where else its text goes (status line, message dialog), what the event
// does to the run, and the values the line is made of, decoded through the
// naming tables, for machine-readable output. The window and the command line
// show the same texts.

#include <cstdint>
#include <optional>
#include <string>

#include "link/worker_events.h"

namespace zel {

// The value of an identification event (class, update class, platform,
// print, version), decoded: the number the device reported (the low 16 bits
// of the event's value) and its name in the naming tables ("?" for a number
// without one), or for a version its text as records write it ("2.05").
struct DecodedValue {
    std::uint16_t number = 0;
    std::string name = {}; // class, platform or print name; empty for a version
    std::string version = {}; // a version's "major.minor"; empty for the others
};

// An image an event names, decoded: its header with the names of its class,
// platform and print and its version as records write it ("1.10"); for the
// image being programmed also the size and SHA-256 of its stored bytes.
struct DecodedImage {
    EventImage image;
    std::string className;
    std::string platformName;
    std::string printName;
    std::string version;
};

struct EventReport {
    std::string text; // the report line
    bool toReport = false; // false for events that show nothing
    bool toStatus = false; // also the status line
    bool toMessage = false; // also the message dialog (after a beep for failures)
    bool endsRun = false; // the run is over: back to idle
    bool failed = false; // it ended in a failure
    bool restarts = false; // the logger did not answer: start the same job again
    std::string reason = {}; // for a failure whose reason is known: a report line before the text
    std::optional<DecodedValue> value = {}; // an identification event's value
    std::optional<DecodedImage> image = {}; // the image the event carries, if any
};

// The report of an event, made from the event alone and `portText`, what the
// port field shows: it fills the start line and the text of failure 10.
EventReport describeEvent(const WorkerEvent& event, const std::string& portText);

// How a run ended, decided once from its end event (cEV_DONE or cEV_FAILED):
// the run's record (history/run_record.h) and the value the front ends draw
// (station/run_view.h) both take it, so they cannot say two things.
struct RunEnd {
    int code = 0; // runResult: 0 success, else the failure code
    std::string text; // the designed result line
    std::string reason; // a failure's reason in plain words; empty when none is known
    bool keptCurrent = false; // succeeded without programming: the module ran the image already

    bool succeeded() const { return code == 0; }
    bool operator==(const RunEnd&) const = default;
};

// The end of a run from its end event; `portText` as for describeEvent.
RunEnd runEnd(const WorkerEvent& end, const std::string& portText);

// The report line that starts every run.
std::string startLine(const std::string& portText);

// "hh-nn-ss -> text": a report line as the report window shows it.
std::string timestampedLine(const std::string& text);

// The question asked before an update in normal use: the update may lose the
// logger's measurements.
inline constexpr const char* kSaveQuestion
    = "Do you save your measurements ?\r\nDo you really continue without saving ?";

} // namespace zel
