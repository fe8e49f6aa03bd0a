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

void ProgressBar::start(std::int64_t totalBytes)
{
    totalBytes_ = totalBytes;
    percent_ = 0;
    started_ = std::chrono::steady_clock::now();
    draw();
}

void ProgressBar::update(int percent)
{
    percent_ = percent;
    draw();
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
    if (totalBytes_ > 0 && percent_ < 100)
        draw();
}

void ProgressBar::draw()
{
    if (!enabled_ || totalBytes_ <= 0)
        return;
    // The worker reports at most 99 %: the last percent is the module's own work.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double done = static_cast<double>(totalBytes_) * percent_ / 99.0;
    const double rate = seconds > 0 ? done / seconds : 0;
    const int left = rate > 0 ? static_cast<int>((static_cast<double>(totalBytes_) - done) / rate) : 0;
    const int filled = percent_ * kWidth / 99;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#')
        + std::string(static_cast<std::size_t>(kWidth - filled), '-');
    std::fprintf(
        terminal_, "\r[%s] %3d%%  %6.0f B/s  %d:%02d left\033[K", bar.c_str(), percent_, rate, left / 60, left % 60);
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
