#pragma once
// Runs a program as a child process with its standard output (and error)
// captured line by line, for tests of the command-line front end.

#include <optional>
#include <string>
#include <vector>

namespace zel::test {

class ChildProcess {
public:
    // Starts `program` with `args`; standard input is /dev/null.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, or nothing at its end or after `timeoutMs`.
    std::optional<std::string> nextLine(int timeoutMs);
    void interrupt();
    void signal(int number);
    // Closes our ends of its standard output and error, as a reader that went
    // away (`| head`, a killed tee) leaves them.
    void closeOutput();
    // Reads the rest of the output (a last line without its line break too)
    // and returns the exit status (-1 if it did not exit normally, or not
    // within `exitLimitMs` after its output ended).
    int wait(int exitLimitMs = 5000);

    const std::vector<std::string>& lines() const { return lines_; }
    // Its command line as every user of the machine reads it (ps):
    // /proc/PID/cmdline, each argument ended by a NUL byte.
    std::string commandLine() const;
    const std::string& errors() const { return errors_; }

private:
    bool readMore(int timeoutMs);

    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;
    std::string errors_;
    std::vector<std::string> lines_;
};

} // namespace zel::test
