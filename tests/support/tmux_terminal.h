#pragma once
// A terminal for tests: a tmux session of a given size running one command,
// whose screen (and what scrolled off it) a test reads as a person would see
// it. After the command a line "PROMPT$" stands in for the shell's prompt,
// so that a test sees where the prompt would come.

#include <string>
#include <vector>

namespace zel::test {

class TmuxTerminal {
public:
    static constexpr const char* kPrompt = "PROMPT$";

    // Starts `command` (a shell command line) on a terminal of `columns` x `rows`.
    TmuxTerminal(const std::string& command, int columns = 80, int rows = 24);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // The lines on the screen now, trailing blanks cut; with `scrollback`
    // also those that scrolled off above it, oldest first.
    std::vector<std::string> screen(bool scrollback = false) const;
    // How many lines have scrolled off the screen.
    int scrolledLines() const;
    // Waits until a line of the screen contains `text`; false after `timeoutMs`.
    bool waitFor(const std::string& text, int timeoutMs = 60000) const;
    // Keys as tmux names them ("C-c").
    void sendKeys(const std::string& keys) const;

private:
    std::string tmux(const std::string& arguments) const;

    std::string socket_;
};

} // namespace zel::test
