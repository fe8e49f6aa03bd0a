#pragma once
// The program's assembly: its session (station/session.h), made from the
// program's options, and its windows, created in start-up order: the main
// window first, which owns the session (its FormCreate reads the
// configuration before any other window exists), then
// the firmware overview, the report window and the message dialog, and the
// watch on serial ports coming and going. All of them belong to the main
// window and go with it; only the main window is shown. The bench is made
// when it is opened.

#include <memory>

#include "app/main_window.h"
#include "app/platform_choice.h"

namespace zel {

// The session of `session`, with the records server and the bench's name the
// window's arguments name (--records-url, --bench-name), and the windows.
std::unique_ptr<TfrmMain> createForms(StartUp startUp, SessionSetup session = {});

// The windows of the program as it starts: jobs run the module update on
// `clock`, the options come from the program's arguments, the history file
// and the bench's ports from `start`. Needs the QApplication.
std::unique_ptr<TfrmMain> createProgramForms(const StartRequest& start = {}, Clock& clock = systemClock());

} // namespace zel
