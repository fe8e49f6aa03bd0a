#pragma once
// The program zel-update: its command line, the platform plugin, the windows
// and the event loop. The jobs run on `clock`, the system's in the program
// itself; tests start the same program with a faster one.

#include "link/clock.h"

namespace zel {

int windowMain(int argc, char* argv[], Clock& clock);

} // namespace zel
