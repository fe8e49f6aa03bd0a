#include "cli/progress_bar.h"

#include <unistd.h>

#include <string>

namespace zel::cli {
namespace {

constexpr int kWidth = 30;

} // namespace

ProgressBar::ProgressBar(std::FILE* terminal)
    : terminal_(terminal)
    , enabled_(isatty(fileno(terminal)) == 1)
{
}

void ProgressBar::show(int percent, TransferRate rate)
{
    active_ = true;
    percent_ = percent;
    rate_ = rate;
    draw();
}

void ProgressBar::stop()
{
    clear();
    active_ = false;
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
    if (active_)
        draw();
}

void ProgressBar::draw()
{
    if (!enabled_)
        return;
    // The worker reports at most 99 %: the last percent is the module's own work.
    const int filled = percent_ * kWidth / 99;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#')
        + std::string(static_cast<std::size_t>(kWidth - filled), '-');
    std::fprintf(terminal_, "\r[%s] %3d%%  %6.0f B/s  %d:%02d left\033[K", bar.c_str(), percent_,
        rate_.bytesPerSecond, rate_.secondsLeft / 60, rate_.secondsLeft % 60);
    flush();
    shown_ = enabled_;
}

// A terminal that went away (a dropped session) is not written to again.
void ProgressBar::flush()
{
    if (std::fflush(terminal_) != 0 || std::ferror(terminal_) != 0)
        enabled_ = false;
}

} // namespace zel::cli
