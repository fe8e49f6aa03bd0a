#pragma once
// A one-line progress bar on a terminal: percent, bytes per second and the
// time left. Drawn on standard error only, so it never mixes into the report
// lines on standard output.

#include <cstdio>

#include "station/station_run.h"

namespace zel::cli {

class ProgressBar {
public:
    // Draws nothing unless `terminal` is a terminal.
    explicit ProgressBar(std::FILE* terminal);

    // The transfer stands at `percent` (0..99) at `rate`: drawn now, and
    // again after every report line until stop().
    void show(int percent, TransferRate rate);
    // The run's transfer is over: the bar goes and is not drawn again.
    void stop();
    // Removes the bar, so that a report line can take its place.
    void clear();
    // Draws the bar again after a report line.
    void redraw();

private:
    void draw();
    void flush();

    std::FILE* terminal_;
    bool enabled_;
    bool active_ = false; // a transfer is going on
    bool shown_ = false; // the bar is on the screen
    int percent_ = 0;
    TransferRate rate_;
};

} // namespace zel::cli
