#pragma once
// What the window decides before Qt starts: what its command line asks for
// (--help, --version, a run) and which of Qt's platform plugins it uses.
// Pure functions of the arguments and environment values they are given.
//
// The command line holds the window's own options as "key:value" arguments
// ("cc:-", "mf:+", "f:+", read later by readOption), its options with two
// dashes (the bench and the history file) and Qt's options ("-style fusion",
// "-platform xcb"; Qt takes them with two dashes as well).

#include <optional>
#include <string>
#include <vector>

namespace zel {

enum class StartAction {
    Run, // open the window
    Help, // print kWindowUsage to standard output, exit 0
    Version, // print "zel-update VERSION" to standard output, exit 0
    UsageError, // print the problem and kWindowUsage to standard error, exit 2
};

// zel-update --station [--port PATH]... [--yes]: the program's window is the
// bench (app/bench_window.h).
struct BenchRequest {
    bool open = false; // --station
    std::vector<std::string> ports; // --port: the bench's ports instead of the logger ports
    bool confirmed = false; // --yes: every logger starts at once, without the question
};

struct StartRequest {
    StartAction action = StartAction::Run;
    std::string problem; // for UsageError: what is wrong, for the technician
    BenchRequest bench;
    std::string historyDb; // --history-db FILE: the update history; empty: the default place
};

// args are the program's arguments without the program's name. --help (or -h)
// and --version stand alone. The window's own options with two dashes are
// --station, --port PATH (each port once), --yes (both only with --station)
// and --history-db FILE; --records-url URL and --bench-name NAME are read
// later (app/options.h), but a bench's name that is not fit
// (history/bench_name.h) is a usage error here. Any other argument with two dashes that is not one of
// Qt's options is a usage error; everything else is left to Qt and to the
// window's "key:value" options.
StartRequest readStartArguments(const std::vector<std::string>& args);

extern const char* const kWindowUsage;

// The environment values that decide the platform plugin. An empty text is an
// unset variable.
struct PlatformEnvironment {
    std::string qtPlatform; // QT_QPA_PLATFORM
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string sessionType; // XDG_SESSION_TYPE
    std::string display; // DISPLAY
};

// The platform plugin to set before Qt starts, or nothing to leave Qt's own
// choice. On a Wayland session with an X server at hand the window runs on
// "xcb", since Wayland lets no program place its windows (the report window
// docks below the main window). A platform that the user chose (QT_QPA_PLATFORM,
// or -platform NAME among args) is always kept.
std::optional<std::string> choosePlatform(const PlatformEnvironment& environment, const std::vector<std::string>& args);

} // namespace zel
