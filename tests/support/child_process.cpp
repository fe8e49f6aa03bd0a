/*
 * Spawns a program with its standard output and error on two pipes and collects what it writes.
 * `nextLine` cuts lines out of `pending_`, which `readMore` refills by polling both pipes, while
 * error text gathers uncut in `errors_`. `wait` drains the output through the same path before it
 * asks for the exit status, so a child does not hang on a full pipe meanwhile. Reaping the child
 * there sets `pid_` to -1; a child not reaped by then is killed and reaped by the destructor.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

// POSIX leaves this declaration to the program; the child gets the test's own environment through
// it.
extern char** environ;

namespace zel::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    int out[2], err[2];
    // Close-on-exec keeps these four descriptors out of every program the test starts. A write end
    // inherited by another child would hold the pipe open and hide the end of the output. The
    // copies that dup2 makes as 1 and 2 lose the flag and survive.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The error comes back as the return value; it is thrown on only after the actions and the
    // write ends are released.
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end itself, reading would never meet the end of the output.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0)
        throw std::runtime_error("posix_spawn " + program);
}

ChildProcess::~ChildProcess()
{
    // The check matters: to `kill`, a pid of -1 means every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closeOutput();
}

std::string ChildProcess::commandLine() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void ChildProcess::closeOutput()
{
    if (out_ >= 0)
        close(out_);
    if (err_ >= 0)
        close(err_);
    // With -1 a second call, such as the destructor's, closes nothing, and `readMore` gives up at
    // once.
    out_ = err_ = -1;
}

// True if at least one pipe gave bytes; a time-out and the end of both pipes alike give false.
bool ChildProcess::readMore(int timeoutMs)
{
    if (out_ < 0)
        return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return false;
    char chunk[4096];
    bool open = false;
    for (auto& fd : fds) {
        // A hang-up sets `revents` too; `read` then hands over what is left and after that returns
        // 0.
        if (!fd.revents)
            continue;
        const ssize_t n = read(fd.fd, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        open = true;
        (fd.fd == out_ ? pending_ : errors_).append(chunk, static_cast<std::size_t>(n));
    }
    return open;
}

std::optional<std::string> ChildProcess::nextLine(int timeoutMs)
{
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            lines_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
            return lines_.back();
        }
        // The time-out holds for each read, not for the whole line, so a line that trickles in may
        // take longer.
        if (!readMore(timeoutMs))
            return std::nullopt;
    }
}

void ChildProcess::interrupt()
{
    signal(SIGINT);
}

void ChildProcess::signal(int number)
{
    kill(pid_, number);
}

int ChildProcess::wait(int exitLimitMs)
{
    while (nextLine(30000)) { }
    // What followed the last line break is a line of its own.
    if (!pending_.empty())
        lines_.push_back(std::exchange(pending_, {}));
    // The output has ended; a child that still does not exit within the
    // limit is stuck, and the test must not be.
    int status = 0;
    // Polls every 50 ms: the default limit of 5000 allows 100 tries.
    for (int waited = 0; waited < exitLimitMs; waited += 50) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by a signal has no exit status and gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(50000);
    }
    return -1;
}

} // namespace zel::test
