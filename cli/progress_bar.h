#pragma once
// The one-line status of a single run on a terminal, below its report lines:
// while the image goes to the module a bar with percent, bytes per second and
// the time left, which ends at 100 % on a line of its own when the transfer
// is done; then the module's restart with its seconds counting down. Drawn on
// standard error only, so it never mixes into the report lines on standard
// output, and gone once the run ended: nothing is drawn after the result.

#include <cstdio>

#include "station/station_run.h"

namespace zel::cli {

class ProgressBar {
public:
    // Draws nothing unless `terminal` is a terminal.
    explicit ProgressBar(std::FILE* terminal);

    // The transfer stands at `percent` (0..99) at `rate`.
    void show(int percent, TransferRate rate);
    // The transfer is done: the bar is drawn full and left on its own line.
    void finishTransfer();
    // The module restarts; `secondsLeft` until it is asked again.
    void showRestart(int secondsLeft);
    // The run has ended: the line goes and is not drawn again.
    void stop();
    // Removes the line, so that a report line can take its place.
    void clear();
    // Draws the line again after a report line.
    void redraw();

private:
    enum class Mode { None, Transfer, Restart };
    void draw();
    void drawBar(int percent, TransferRate rate);
    void flush();

    std::FILE* terminal_;
    bool enabled_;
    Mode mode_ = Mode::None;
    bool shown_ = false; // the line is on the screen
    int percent_ = 0;
    TransferRate rate_;
    int secondsLeft_ = 0;
};

} // namespace zel::cli
