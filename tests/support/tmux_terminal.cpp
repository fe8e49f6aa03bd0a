/*
 * Each call runs one tmux client command through a shell and reads what it prints, while the tmux
 * server behind a socket of this object's own keeps the session alive between calls. The
 * constructor starts that server and the command in its pane, the queries capture the pane afresh
 * each time, and the destructor ends the server with whatever still runs in it.
 */
#include "tests/support/tmux_terminal.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zel::test {
namespace {

// Tells apart the terminals of one process; the process id in the socket name tells apart test
// programs running side by side.
std::atomic<int> sessions{0};

// The text in single quotes for the shell.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    // A single quote can't be escaped inside single quotes, so it closes them, adds an escaped
    // quote and opens them again: it's becomes 'it'\''s'.
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string run(const std::string& command)
{
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    ::pclose(pipe);
    return output;
}

} // namespace

TmuxTerminal::TmuxTerminal(const std::string& command, int columns, int rows)
    : socket_("zel-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions))
{
    // The shell stays when Ctrl+C stops the command, and the command starts
    // only once the pane has its size.
    const std::string shell = "trap : INT; " + command + "; printf '%s' " + quoted(kPrompt) + "; exec sleep 3600";
    tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows)
        + " 'exec sleep 3600'");
    // Two layers of quotes for two shells: the one popen starts takes off the outer layer, the one
    // tmux starts in the pane takes off the inner.
    tmux("respawn-pane -k " + quoted("sh -c " + quoted(shell)));
}

TmuxTerminal::~TmuxTerminal()
{
    tmux("kill-server");
}

std::string TmuxTerminal::tmux(const std::string& arguments) const
{
    return run("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

std::vector<std::string> TmuxTerminal::screen(bool scrollback) const
{
    // -J joins wrapped lines, so a long line comes back whole, but it also keeps trailing blanks,
    // which the loop below cuts.
    std::istringstream text(tmux(std::string("capture-pane -p -J") + (scrollback ? " -S -" : "")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

int TmuxTerminal::scrolledLines() const
{
    return std::stoi(tmux("display-message -p '#{history_size}'"));
}

bool TmuxTerminal::waitFor(const std::string& text, int timeoutMs) const
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < limit) {
        for (const auto& line : screen())
            if (line.find(text) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void TmuxTerminal::sendKeys(const std::string& keys) const
{
    tmux("send-keys " + keys);
}

} // namespace zel::test
