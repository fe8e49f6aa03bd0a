#pragma once
// The program's windows, created in start-up order: the main window first (its
// FormCreate reads the configuration before any other window exists), then
// the firmware overview, the report window and the message dialog, and the
// watch on serial ports coming and going. All of them belong to the main
// window and go with it; only the main window is shown.

#include <memory>

#include "app/main_window.h"

namespace zel {

std::unique_ptr<TfrmMain> createForms(StartUp startUp);

// The windows of the program as it starts: jobs run the module update, and
// the options come from the program's arguments. Needs the QApplication.
std::unique_ptr<TfrmMain> createProgramForms();

} // namespace zel
