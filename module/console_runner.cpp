#include "module/console_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace zel {
namespace {

ConsoleResult failure(int code, const std::string& what)
{
    return {false, code, what + ": " + std::strerror(code)};
}

// Owns the spawn file actions: the tool's standard output is the pipe, its
// standard input and standard error are /dev/null.
class SpawnActions {
public:
    explicit SpawnActions(const OutputPipe& output)
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, output.writeEnd(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// The tool runs in a process group of its own: the signals a terminal sends
// to the program in front of it (Ctrl+C, a hang-up) never reach a tool that
// is programming the module. The program decides whether the tool goes on.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes_);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes_, 0);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// One slice: waits up to kSliceMs for output (or the tool's end). False when
// the wait itself failed.
bool waitSlice(int readEnd)
{
    pollfd watched{readEnd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(ConsoleRunner::kSliceMs));
    if (ready < 0 && errno != EINTR)
        return false;
    // The tool has closed its end and everything is read: poll no longer
    // waits, so let the slice pass as a plain pause.
    if (ready > 0 && (watched.revents & POLLHUP) && !(watched.revents & POLLIN))
        ::poll(nullptr, 0, static_cast<int>(ConsoleRunner::kSliceMs));
    return true;
}

// True once the tool has ended; it is reaped then.
bool hasEnded(pid_t pid, int& error)
{
    int status = 0;
    pid_t done = 0;
    do
        done = ::waitpid(pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        error = errno;
    return done != 0;
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

std::mutex& toolStartLock()
{
    static std::mutex lock;
    return lock;
}

OutputPipe::OutputPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make the tool's output pipe");
    read_ = ends[0];
    write_ = ends[1];
    ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
}

OutputPipe::~OutputPipe()
{
    closeWriteEnd();
    ::close(read_);
}

void OutputPipe::closeWriteEnd()
{
    if (write_ >= 0)
        ::close(write_);
    write_ = -1;
}

ConsoleRunner::ConsoleRunner(Clock& clock, std::uint32_t limitMs)
    : clock_(clock)
    , limitMs_(limitMs)
{
}

ConsoleResult ConsoleRunner::run(const std::vector<std::string>& commandLine, OutputPipe& output,
    const std::function<void()>& onWork, const std::function<void()>& onComplete)
{
    std::vector<char*> argv;
    for (const std::string& argument : commandLine)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const SpawnActions actions(output);
    const SpawnAttributes attributes;
    int spawnError = 0;
    {
        const std::lock_guard lock(toolStartLock());
        spawnError = ::posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    }
    // Only the tool may hold the write end now, so its end shows as the pipe's end.
    output.closeWriteEnd();
    if (spawnError != 0)
        return failure(spawnError, "cannot start " + commandLine[0]);

    const std::uint32_t started = clock_.tickMs();
    for (;;) {
        if (!waitSlice(output.readEnd())) {
            const int error = errno;
            killAndReap(pid);
            return failure(error, "waiting for the tool failed");
        }
        int waitError = 0;
        const bool ended = hasEnded(pid, waitError);
        if (waitError != 0)
            return failure(waitError, "waiting for the tool failed");
        onWork();
        if (ended) {
            onComplete();
            return {true, 0, {}};
        }
        if (ticksSince(clock_, started) >= limitMs_) {
            onComplete();
            killAndReap(pid);
            return {false, ETIMEDOUT, "the tool ran longer than " + std::to_string(limitMs_) + " ms"};
        }
    }
}

} // namespace zel
