#pragma once
// A one-line progress bar on a terminal: percent, bytes per second and the
// time left. Drawn on standard error only, so it never mixes into the report
// lines on standard output.

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace zel::cli {

class ProgressBar {
public:
    // Draws nothing unless `terminal` is a terminal.
    explicit ProgressBar(std::FILE* terminal);

    // A transfer of `totalBytes` begins.
    void start(std::int64_t totalBytes);
    void update(int percent);
    // Removes the bar, so that a report line can take its place.
    void clear();
    // Draws the bar again after a report line.
    void redraw();

private:
    void draw();
    void flush();

    std::FILE* terminal_;
    bool enabled_;
    bool shown_ = false;
    std::int64_t totalBytes_ = 0;
    int percent_ = 0;
    std::chrono::steady_clock::time_point started_;
};

} // namespace zel::cli
