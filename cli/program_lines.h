#pragma once
// zel-update-cli's own lines on standard error that may come while runs are
// drawn: a warning (a history that cannot be written, a records server that
// cannot be reached or what it says) and a note (records that waited have
// gone out). They come from the main thread and from the records sender's. A
// run's status line and a bench's live table are drawn in place on the
// terminal: a line written into the middle of them would break the status
// line in two, or push the table down under its own redraws. So whatever
// draws them lends its drawing here and draws only while it holds the lines;
// a line then clears the drawing, stands above it, and the drawing is drawn
// again, whole, below.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace zel::cli {

class ProgramLines {
public:
    // What is drawn below the lines: cleared for a line, drawn again after it.
    class Drawing {
    public:
        virtual void clear() = 0;
        virtual void redraw() = 0;

    protected:
        ~Drawing() = default;
    };

    explicit ProgramLines(std::FILE* errors);

    // "zel-update-cli: warning: <warning>", from any thread.
    void warn(const std::string& warning);
    // warn() as a function to hand on; the lines must outlive it.
    std::function<void(const std::string& warning)> warner();
    // "zel-update-cli: <note>", from any thread.
    void note(const std::string& note);

    // Held by the thread that draws while it draws.
    std::unique_lock<std::recursive_mutex> hold();
    // What is drawn below the lines from now on; none: nothing.
    void lend(Drawing* drawing);

private:
    void write(const std::string& line);

    std::FILE* errors_;
    std::recursive_mutex mutex_;
    Drawing* drawing_ = nullptr;
};

} // namespace zel::cli
