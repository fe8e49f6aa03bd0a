#pragma once
// The one-line status of a single run on a terminal, below its report lines:
// while the image goes to the module a bar with percent, bytes per second and
// the time left, which ends at 100 % on a line of its own when the transfer
// is done; then the module's restart with its seconds counting down. Drawn on
// standard error only, so it never mixes into the report lines on standard
// output, and gone once the run has left those phases: nothing is drawn
// after the result.

#include <cstdio>
#include <string>

#include "station/run_view.h"

namespace zel::cli {

class ProgressBar {
public:
    // Draws nothing unless `terminal` is a terminal.
    explicit ProgressBar(std::FILE* terminal);

    // Whether the bar is drawn at all.
    bool onTerminal() const { return enabled_; }

    // Draws the run as it stands now.
    void show(const RunView& run);
    // Removes the line, so that a report line can take its place.
    void clear();
    // Draws the line again after a report line.
    void redraw();

private:
    enum class Mode { None, Transfer, Restart };
    void leaveTransfer();
    void draw();
    void flush();

    std::FILE* terminal_;
    bool enabled_;
    Mode mode_ = Mode::None;
    bool shown_ = false; // the line is on the screen
    std::string line_; // what the line shows
};

// "[#########---------------------]  30%  16141 B/s  0:20 left": the bar,
// then the run's progressText (station/run_texts.h) while the image goes.
std::string barLine(const RunView& run);

} // namespace zel::cli
