#pragma once
// Program-wide values of the window: the worker class that runs a job and the
// settings that start-up derives from the configuration. The values the
// worker reads as well live in link/shared_flags.h and catalogue/image_store.h.
// All of them are written on the GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "link/clock.h"
#include "link/worker_events.h"

namespace zel {

// Creates and starts a worker for one job; the worker reports through the sink
// and frees itself (TCommThread::Create of a worker class).
using WorkerClass = void (*)(std::shared_ptr<EventSink> window, std::int32_t cmd, std::string port, Clock& clock);

// The worker of every job; start-up sets it to the module update worker
// before the main window exists.
extern WorkerClass workerClass;

// 0 normal user, 1 internal (service) mode, 2 internal mode with firmware
// files (option "f:+").
extern int serviceLevel;

// Option "mf:+": an update clears the logger's measurements. Changes the
// confirmation question and shows "F" in the status line at start.
extern bool clearsMeasurements;

} // namespace zel
