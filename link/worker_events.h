#pragma once
// What a worker tells its front end. A worker never touches a window or the
// terminal: it posts events, each a code, a 32-bit value and (for report lines)
// a text that travels with the event as the worker's own copy.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/firmware_header.h"

namespace zel {

enum WorkerEventCode : int {
    cEV_DONE = 0, // value: job code; the port is closed already
    cEV_PROGRESS = 1, // value: percent 0..99, posted only on change
    cEV_FAILED = 10, // value: failure code (0 for a failure without one)
    cEV_RETRY = 13, // value: job code; the logger did not answer, run again
    cEV_CLASS = 20, // value: device class
    cEV_VERSION = 21, // value: firmware version, major in the high byte
    cEV_PLATFORM = 22, // value: platform number
    cEV_PRINT = 23, // value: board print number
    cEV_UPDATE_CLASS = 25, // value: update class of the radio module
    cEV_UPDATE = 26, // value: job code; an image was chosen, programming starts
    cEV_CHECK = 27, // value: index of the image being compared
    cEV_UNKNOWN_MODULE = 29, // value: 0; the module reports no firmware identity
    cEV_TEXT = 100, // value: 1 module-information line, 0 any other report line
    // Posted by the run, not the worker: a job starts on the port, first or
    // again after the logger did not answer. value: repeats so far (0 first).
    cEV_START = 200,
    // The module has its image and restarts: the worker waits value seconds
    // before it asks the module which firmware it runs. No report line.
    cEV_SETTLE = 201,
    // The first block of the image has reached the module: from now until the
    // transfer has ended the module holds only part of an image. Posted once
    // per job by the worker. No report line.
    cEV_PROGRAMMING = 202,
};

// Whom an identification event (class, version, platform, print, update
// class, unknown module) describes: the logger itself, the radio module as
// the job found it, or the module after its restart with the new image.
enum class EventSubject : std::uint8_t { None, Logger, Module, ModuleAfterRestart };

// An image an event names: its header; for the image being programmed
// (cEV_UPDATE, cEV_DONE) also the size of its stored bytes and their SHA-256
// as lower-case hex. A candidate (cEV_CHECK) has only its header.
struct EventImage {
    TBl3FileHeader header;
    std::int64_t storedSize = 0;
    std::string sha256 = {};

    bool operator==(const EventImage&) const = default;
};

// An event carries everything its text is made of: the report line of
// cEV_TEXT; for cEV_FAILED the reason in plain words, when one is known; for
// cEV_CHECK, cEV_UPDATE and cEV_DONE the image concerned; for the
// identification events their subject; for a failure whether the logger may
// still pass the line through to the module.
struct WorkerEvent {
    int code = 0;
    std::int32_t value = 0;
    std::string text = {};
    std::optional<EventImage> image = {};
    EventSubject subject = EventSubject::None;
    // cEV_FAILED: the job broke off after it asked the logger to pass the
    // line through to the module, where the logger may still be.
    bool lineLeftWithModule = false;

    bool operator==(const WorkerEvent&) const = default;
};

// The text of a cEV_DONE whose module already ran the chosen image and was
// left as it is.
inline constexpr const char* kAlreadyUpToDate = "already up to date";

// True for the three events of which a job posts exactly one, as its last act.
inline bool isEndEvent(int code)
{
    return code == cEV_DONE || code == cEV_FAILED || code == cEV_RETRY;
}

// True for the two events that end a run (link/job_run.h): after cEV_RETRY the
// run goes on with the same job.
inline bool endsRun(int code)
{
    return code == cEV_DONE || code == cEV_FAILED;
}

// The result of a run from its end event: 0 for success only, otherwise the
// failure code, and 1 for a failure without a code of its own (failure 0;
// no failure code is 1). It is the command line's exit status too.
inline constexpr int kGeneralFailureResult = 1;
int runResult(const WorkerEvent& end);

// The name of an event code in machine-readable output ("class", "progress",
// "done", ...; "event" for a code without one), and of a subject ("logger",
// "module", "module_after"; empty for none).
const char* eventName(int code);
const char* subjectName(EventSubject subject);

// Where a worker posts. Posting never blocks the worker and never fails loudly:
// a front end that has gone away simply drops the event.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void post(WorkerEvent event) = 0;
};

} // namespace zel
