#pragma once
// Program-wide values of the window: the settings that start-up derives from
// the configuration. A job never reads them: the window copies what a job
// needs into the job's request. All of them live on the GUI thread only.

namespace zel {

// 0 normal user, 1 internal (service) mode, 2 internal mode with firmware
// files (option "f:+").
extern int serviceLevel;

// Option "mf:+": an update clears the logger's measurements. Changes the
// confirmation question and shows "F" in the status line at start.
extern bool clearsMeasurements;

// Option "cc:-" in the internal mode: an image may be chosen whose device
// class differs from the module's update class.
extern bool checkClass;

} // namespace zel
