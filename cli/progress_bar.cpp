/*
 * Keeps one status line on a terminal by rewriting it in place: show() turns the run's phase into
 * a mode and a text, and draw() puts that text on the screen. clear() takes the line off but keeps
 * both, so that redraw() can bring it back after other output. Once enabled_ is false, draw()
 * writes nothing.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include "station/run_texts.h"

namespace zel::cli {
namespace {

constexpr int kWidth = 30;

} // namespace

std::string barLine(const RunView& run)
{
    // Rounds down, so 99 % fills 29 of the 30 cells and 100 % all of them. The percent must stay
    // within 0 to 100, or a count below can turn negative and wrap to a huge size.
    const int filled = run.percent * kWidth / 100;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", run.percent);
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '-');
    line += "] ";
    line += percent;
    const std::string rate = rateText(run);
    if (!rate.empty())
        line += "  " + rate;
    return line;
}

ProgressBar::ProgressBar(std::FILE* terminal)
    : terminal_(terminal)
    , enabled_(isatty(fileno(terminal)) == 1)
{
}

void ProgressBar::show(const RunView& run)
{
    switch (run.phase) {
    case RunPhase::Transferring:
        mode_ = Mode::Transfer;
        line_ = barLine(run);
        draw();
        break;
    case RunPhase::Restarting:
        // Must come before the mode changes: it acts only while the mode is still Transfer, and
        // otherwise the countdown would overwrite the bar.
        leaveTransfer();
        mode_ = Mode::Restart;
        line_ = restartText(run);
        draw();
        break;
    default:
        clear();
        mode_ = Mode::None;
        break;
    }
}

// The transfer has ended: its bar stays, full, on a line of its own.
void ProgressBar::leaveTransfer()
{
    if (mode_ != Mode::Transfer)
        return;
    mode_ = Mode::None;
    if (!enabled_)
        return;
    RunView whole;
    whole.percent = 100;
    std::fprintf(terminal_, "\r%s\033[K\n", barLine(whole).c_str());
    // The cursor is now on the next line, so a later clear() must find nothing to erase.
    shown_ = false;
    flush();
}

void ProgressBar::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", terminal_);
    flush();
    shown_ = false;
}

void ProgressBar::redraw()
{
    if (mode_ != Mode::None)
        draw();
}

void ProgressBar::draw()
{
    if (!enabled_)
        return;
    std::fprintf(terminal_, "\r%s\033[K", line_.c_str());
    shown_ = true;
    flush();
}

// A terminal that went away (a dropped session) is not written to again.
void ProgressBar::flush()
{
    if (std::fflush(terminal_) != 0 || std::ferror(terminal_) != 0)
        enabled_ = false;
}

} // namespace zel::cli
