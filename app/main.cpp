// zel-update: updates the firmware of the radio module in a data logger
// attached by USB. The window of the update; the job itself runs on a thread
// of its run.

#include "app/window_main.h"

int main(int argc, char* argv[])
{
    return zel::windowMain(argc, argv, zel::systemClock());
}
