#pragma once
// Runs a console tool and reads its output while it runs.
//
// The tool is started with posix_spawn from an argument vector, never through
// a shell, so a port name or a path with blanks or quotes stays one argument.
// Its standard output goes into a pipe; standard input and standard error are
// not connected (/dev/null). It inherits the working directory, the
// environment and the priority of the program.
//
// The runner waits on the tool in slices of 5 ms (a poll on the pipe, so it
// also wakes when output arrives) and calls the work callback after every
// slice, the last one after the tool ended included, so output written just
// before the end is read. When the tool has ended, or when it ran past the
// time limit, the completion callback is called; a tool past the limit is
// then killed and reaped.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/clock.h"

namespace zel {

// Held while a file that a tool will run is written, and while a tool is
// started. A tool being started takes a copy of every descriptor of this
// program until it runs its own program, and a file open for writing cannot
// be run ("Text file busy"): without the lock, one job's tool started while
// another job writes its tool file could keep that file from running.
std::mutex& toolStartLock();

// A pipe for a tool's standard output: the read end stays with us
// (non-blocking, close-on-exec), the write end goes to the tool.
class OutputPipe {
public:
    OutputPipe(); // throws std::system_error when no pipe can be made
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    void closeWriteEnd();

private:
    int read_ = -1;
    int write_ = -1;
};

struct ConsoleResult {
    bool ok = false; // the tool ran to its end (whatever its exit status)
    int errorCode = 0; // errno-style code when not ok
    std::string errorText;
};

class ConsoleRunner {
public:
    static constexpr std::uint32_t kSliceMs = 5;
    static constexpr std::uint32_t kDefaultLimitMs = 60000;

    explicit ConsoleRunner(Clock& clock, std::uint32_t limitMs = kDefaultLimitMs);

    // Runs commandLine[0] with the rest as its arguments, its standard output
    // into `output`. Returns when the tool has ended or was stopped.
    ConsoleResult run(const std::vector<std::string>& commandLine, OutputPipe& output,
        const std::function<void()>& onWork, const std::function<void()>& onComplete);

private:
    Clock& clock_;
    std::uint32_t limitMs_;
};

} // namespace zel
