#pragma once
// The output line splitter of a console tool run: collects what the tool
// writes to its standard output pipe, cuts it at every CR LF and hands each
// complete line, without its CR LF, to the line callback. A lone CR or LF is
// part of the line. flush() hands out the partial line that is left, if any,
// once the tool has ended. A line holds the tool's bytes as they came: the
// tool run makes text of them (module/dfu_tool_run.h).

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zel {

class OutputFilter {
public:
    using LineCallback = std::function<void(const std::string& line)>;

    // `pipeFd`: the read end of the tool's output pipe, non-blocking. The
    // filter reads it but does not own it.
    OutputFilter(int pipeFd, LineCallback onLine);

    // Reads everything that has arrived in the pipe and splits it.
    void readAvailable();
    // Splits bytes as if they had been read from the pipe.
    void feed(std::span<const std::uint8_t> bytes);
    void flush();

private:
    int pipeFd_;
    LineCallback onLine_;
    std::string pending_;
};

} // namespace zel
