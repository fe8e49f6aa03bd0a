/*
 * Turns a byte stream that arrives in arbitrary pieces into lines. Bytes without a line end wait
 * in pending_ until a later read completes them or flush() releases them.
 */
#include "module/output_filter.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace zel {

OutputFilter::OutputFilter(int pipeFd, LineCallback onLine)
    : pipeFd_(pipeFd)
    , onLine_(std::move(onLine))
{
}

void OutputFilter::readAvailable()
{
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(pipeFd_, chunk.data(), chunk.size());
        if (got > 0)
            feed({chunk.data(), static_cast<std::size_t>(got)});
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return; // nothing more for now (EAGAIN), or the tool closed its end
    }
}

void OutputFilter::feed(std::span<const std::uint8_t> bytes)
{
    // Searching the joined text finds a CR LF split over two reads: "ab\r" followed by "\ncd"
    // gives the line "ab" and leaves "cd" waiting.
    pending_.append(bytes.begin(), bytes.end());
    std::size_t start = 0;
    for (std::size_t at = pending_.find("\r\n"); at != std::string::npos; at = pending_.find("\r\n", start)) {
        onLine_(pending_.substr(start, at - start));
        start = at + 2;
    }
    pending_.erase(0, start);
}

void OutputFilter::flush()
{
    if (pending_.empty())
        return;
    // Emptied before the callback runs, so a second flush hands out nothing.
    std::string line;
    line.swap(pending_);
    onLine_(line);
}

} // namespace zel
