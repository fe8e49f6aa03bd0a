#pragma once
// Values that a front end and the running worker share. The front end writes
// them before it starts a worker (cancelRequested also while one runs); the
// worker only reads them. Each is one word, read and written whole.

#include <atomic>

namespace zel {

// Set by Cancel; the worker tests it before each logger exchange, in every
// pass of the module receiver and once a second while the module restarts.
extern std::atomic<bool> cancelRequested;
// Stop after the image was chosen, before anything is programmed.
extern std::atomic<bool> readInfoOnly;
// Require the image's device class to equal the module's update class.
extern std::atomic<bool> checkClass;
// The module update worker honours readInfoOnly.
extern std::atomic<bool> infoOnlySupported;

} // namespace zel
