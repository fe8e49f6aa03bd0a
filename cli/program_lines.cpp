/*
 * Writes each line under one mutex, between clearing and redrawing the lent drawing.
 */
#include "cli/program_lines.h"

namespace zel::cli {

ProgramLines::ProgramLines(std::FILE* errors)
    : errors_(errors)
{
}

void ProgramLines::warn(const std::string& warning)
{
    write("warning: " + warning);
}

std::function<void(const std::string& warning)> ProgramLines::warner()
{
    return [this](const std::string& warning) { warn(warning); };
}

void ProgramLines::note(const std::string& note)
{
    write(note);
}

void ProgramLines::write(const std::string& line)
{
    // The mutex is recursive, so a thread that draws under hold() can still warn without deadlock.
    const std::lock_guard lock(mutex_);
    if (drawing_)
        drawing_->clear();
    std::fprintf(errors_, "zel-update-cli: %s\n", line.c_str());
    // Flushed before the redraw, which may go through another stream and overtake the line.
    std::fflush(errors_);
    if (drawing_)
        drawing_->redraw();
}

std::unique_lock<std::recursive_mutex> ProgramLines::hold()
{
    return std::unique_lock(mutex_);
}

void ProgramLines::lend(Drawing* drawing)
{
    const std::lock_guard lock(mutex_);
    drawing_ = drawing;
}

} // namespace zel::cli
