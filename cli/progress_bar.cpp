#include "cli/progress_bar.h"

#include <unistd.h>

#include <string>

namespace zel::cli {
namespace {

constexpr int kWidth = 30;
constexpr int kFull = 99; // the worker reports at most 99 %: the last percent is the module's

} // namespace

ProgressBar::ProgressBar(std::FILE* terminal)
    : terminal_(terminal)
    , enabled_(isatty(fileno(terminal)) == 1)
{
}

void ProgressBar::show(int percent, TransferRate rate)
{
    mode_ = Mode::Transfer;
    percent_ = percent;
    rate_ = rate;
    draw();
}

void ProgressBar::finishTransfer()
{
    if (mode_ != Mode::Transfer)
        return;
    mode_ = Mode::None;
    if (!enabled_)
        return;
    drawBar(100, {rate_.bytesPerSecond, 0});
    std::fputs("\n", terminal_);
    shown_ = false;
    flush();
}

void ProgressBar::showRestart(int secondsLeft)
{
    mode_ = Mode::Restart;
    secondsLeft_ = secondsLeft;
    draw();
}

void ProgressBar::stop()
{
    clear();
    mode_ = Mode::None;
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
    if (mode_ == Mode::Transfer)
        drawBar(percent_ * 100 / kFull, rate_);
    else
        std::fprintf(terminal_, "\rmodule restarting: %d s\033[K", secondsLeft_);
    shown_ = true;
    flush();
}

void ProgressBar::drawBar(int percent, TransferRate rate)
{
    const int filled = percent * kWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#')
        + std::string(static_cast<std::size_t>(kWidth - filled), '-');
    std::fprintf(terminal_, "\r[%s] %3d%%  %6.0f B/s  %d:%02d left\033[K", bar.c_str(), percent, rate.bytesPerSecond,
        rate.secondsLeft / 60, rate.secondsLeft % 60);
}

// A terminal that went away (a dropped session) is not written to again.
void ProgressBar::flush()
{
    if (std::fflush(terminal_) != 0 || std::ferror(terminal_) != 0)
        enabled_ = false;
}

} // namespace zel::cli
