#include "cli/progress_bar.h"

#include <unistd.h>

#include "station/run_texts.h"

namespace zel::cli {
namespace {

constexpr int kWidth = 30;

} // namespace

std::string barLine(const RunView& run)
{
    const int filled = run.percent * kWidth / 100;
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '-');
    line += "] ";
    // The percent right-aligned in three digits, so that the rate stays in
    // its place while the percent counts up.
    const std::string progress = progressText(run);
    const std::size_t digits = progress.find('%');
    line.append(digits < 3 ? 3 - digits : 0, ' ');
    line += progress;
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
        leaveTransfer();
        mode_ = Mode::Restart;
        line_ = progressText(run);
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
