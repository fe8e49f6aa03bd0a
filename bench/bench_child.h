#pragma once
// What the benchmarks that run a front end as a child process share: a
// temporary folder for its files, the child run to its end with its standard
// output read line by line as it comes, its CPU time and its peak memory.
//
//   CPU:    user + system time, from wait4's rusage.
//   memory: the peak resident set, VmHWM, read from /proc each time the child
//           writes, up to its last line. (Not wait4's ru_maxrss:
//           posix_spawn starts the child in this process's memory, and the
//           kernel counts that memory's high-water mark, the simulated
//           loggers and their transcripts, into the child's at its exec.)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zel::bench {

[[noreturn]] inline void fail(const std::string& why)
{
    throw std::runtime_error(why);
}

inline const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// A folder of its own for the child's files, removed with all it holds.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
    {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("no temporary folder");
        path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The high-water mark of a running process's resident set; 0 once it is gone.
inline double peakResidentMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

struct ChildEnd {
    int status = -1; // the exit status; -1 when a signal ended it
    double cpuSeconds = 0;
    double peakMb = 0;
};

// Runs `program` with `args` to its end; each line it writes to standard
// output goes to `onLine`.
inline ChildEnd runChild(const std::string& program, const std::vector<std::string>& args,
    const std::function<void(const std::string& line)>& onLine)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0)
        fail("cannot start " + program);

    ChildEnd end;
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        end.peakMb = std::max(end.peakMb, peakResidentMb(pid));
        text.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t stop; (stop = text.find('\n')) != std::string::npos; text.erase(0, stop + 1))
            onLine(text.substr(0, stop));
    }
    ::close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        fail("lost " + program);
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    end.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return end;
}

} // namespace zel::bench
