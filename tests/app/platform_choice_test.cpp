// The window's decisions before Qt starts: its command line and its platform plugin.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/platform_choice.h"

namespace zel {
namespace {

using Args = std::vector<std::string>;

// An expected nullopt means that the program makes no choice and leaves the platform to Qt and the
// user.
struct PlatformCase {
    const char* name;
    PlatformEnvironment environment; // QT_QPA_PLATFORM, WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY
    Args args;
    std::optional<std::string> expected;
};

// Two conditions must meet for "xcb": a sign of Wayland, from either the display or the session
// type, and an X server in DISPLAY. A platform named by the user, in the environment or as an
// argument, overrules both.
TEST(ChoosePlatform, TakesXOnWaylandUnlessTheUserChose)
{
    // The last two rows show that arguments are read in order with their values. A final
    // "-platform" has no value and so chooses nothing, and after "-title" the word "-platform" is
    // merely the title's text.
    const PlatformCase cases[] = {
        {"X session", {"", "", "x11", ":0"}, {}, std::nullopt},
        {"no session at all", {}, {}, std::nullopt},
        {"Wayland display and X server", {"", "wayland-0", "", ":0"}, {}, "xcb"},
        {"Wayland session type and X server", {"", "", "wayland", ":1"}, {}, "xcb"},
        {"both Wayland signs and X server", {"", "wayland-0", "wayland", ":0"}, {"mf:+", "f:+"}, "xcb"},
        {"Wayland without X server", {"", "wayland-0", "wayland", ""}, {}, std::nullopt},
        {"other session type is no Wayland", {"", "", "tty", ":0"}, {}, std::nullopt},
        {"QT_QPA_PLATFORM chosen", {"wayland", "wayland-0", "wayland", ":0"}, {}, std::nullopt},
        {"QT_QPA_PLATFORM offscreen kept", {"offscreen", "wayland-0", "", ":0"}, {}, std::nullopt},
        {"-platform chosen", {"", "wayland-0", "", ":0"}, {"-platform", "wayland"}, std::nullopt},
        {"--platform chosen", {"", "wayland-0", "", ":0"}, {"f:+", "--platform", "wayland"}, std::nullopt},
        {"-platform without its value chooses nothing", {"", "wayland-0", "", ":0"}, {"-platform"}, "xcb"},
        {"-platform as a window title", {"", "wayland-0", "", ":0"}, {"-title", "-platform", "x"}, "xcb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choosePlatform(c.environment, c.args), c.expected) << c.name;
}

struct StartCase {
    Args args;
    StartAction expected;
    const char* problem; // part of the usage error's text
};

TEST(ReadStartArguments, AnswersHelpAndVersionAloneAndRefusesUnknownOptions)
{
    const StartCase cases[] = {
        {{}, StartAction::Run, ""},
        {{"mf:+", "f:+", "cc:-"}, StartAction::Run, ""},
        {{"--platform", "xcb", "-style", "fusion", "--reverse"}, StartAction::Run, ""},
        {{"--style=fusion", "-qmljsdebugger=port:1234"}, StartAction::Run, ""},
        {{"--records-url", "postgresql://db/zel", "--bench-name", "north"}, StartAction::Run, ""},
        {{"--records-url", "--help"}, StartAction::Run, ""}, // the value of --records-url
        {{"mf:+", "--records-url"}, StartAction::UsageError, "--records-url needs a value"},
        {{"-title", "--help"}, StartAction::Run, ""},
        {{"-unknown-to-qt"}, StartAction::Run, ""},
        {{"--help"}, StartAction::Help, ""},
        {{"-h"}, StartAction::Help, ""},
        {{"--version"}, StartAction::Version, ""},
        {{"--version", "mf:+"}, StartAction::UsageError, "--version takes no other argument"},
        {{"f:+", "--help"}, StartAction::UsageError, "--help takes no other argument"},
        {{"--help", "--version"}, StartAction::UsageError, "--help and --version exclude each other"},
        {{"--bogus"}, StartAction::UsageError, "unknown option --bogus"},
        {{"mf:+", "--versions"}, StartAction::UsageError, "unknown option --versions"},
        {{"--"}, StartAction::UsageError, "unknown option --"},
        {{"-platform"}, StartAction::UsageError, "-platform needs a value"},
        // A bench's name goes into every record and the records server's index on it.
        {{"--station", "--bench-name", std::string(65, 'b')}, StartAction::UsageError,
            "--bench-name takes at most 64 characters, not 65"},
        {{"--bench-name", "north\xFF"}, StartAction::UsageError,
            "--bench-name needs UTF-8 text without control characters, not north\\xFF"},
        {{"--bench-name", std::string(64, 'b')}, StartAction::Run, ""},
    };
    for (const auto& c : cases) {
        const StartRequest start = readStartArguments(c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args.front() + " ...";
        EXPECT_EQ(start.action, c.expected) << name;
        EXPECT_NE(start.problem.find(c.problem), std::string::npos) << name << ": " << start.problem;
        // A problem is told exactly for a usage error.
        EXPECT_EQ(start.problem.empty(), c.expected != StartAction::UsageError) << name;
    }
}

// The expected request lists open, ports and confirmed in this order. Rows with a problem leave it
// empty, as it is not compared for them.
struct BenchCase {
    Args args;
    BenchRequest expected;
    std::string historyDb;
    const char* problem; // part of the usage error's text; empty: none
};

// "--port" and "--yes" make sense only together with "--station", while "--history-db" also stands
// alone.
TEST(ReadStartArguments, TakesTheBenchItsPortsAndTheHistoryFile)
{
    // Ports keep the order in which they were given, and a repeated one is refused instead of
    // being merged.
    const BenchCase cases[] = {
        {{"--station"}, {true, {}, false}, "", ""},
        {{"--station", "--port", "/tmp/a", "--port", "ttyUSB1", "--yes"}, {true, {"/tmp/a", "ttyUSB1"}, true}, "", ""},
        {{"mf:+", "--history-db", "/tmp/h.db", "--station", "-style", "fusion"}, {true, {}, false}, "/tmp/h.db", ""},
        {{"--history-db", "h.db"}, {}, "h.db", ""},
        {{"--station", "--port", "A", "--port", "A"}, {}, "", "--port A given twice"},
        {{"--station", "--port"}, {}, "", "--port needs a value"},
        {{"--history-db"}, {}, "", "--history-db needs a value"},
        {{"--port", "A"}, {}, "", "give --station as well"},
        {{"--yes"}, {}, "", "give --station as well"},
        {{"--station", "--help"}, {}, "", "--help takes no other argument"},
    };
    for (const auto& c : cases) {
        const StartRequest start = readStartArguments(c.args);
        // Unlike the table above, each row here has at least one argument, so front() needs no
        // check.
        const std::string name = c.args.front() + " ...";
        // *c.problem is the first character of the text. For "" that is the terminating zero,
        // which counts as false, so the row expects Run.
        EXPECT_EQ(start.action, *c.problem ? StartAction::UsageError : StartAction::Run) << name;
        EXPECT_NE(start.problem.find(c.problem), std::string::npos) << name << ": " << start.problem;
        // After a usage error the other fields of the request are not part of the contract tested
        // here.
        if (*c.problem)
            continue;
        EXPECT_EQ(start.bench.open, c.expected.open) << name;
        EXPECT_EQ(start.bench.ports, c.expected.ports) << name;
        EXPECT_EQ(start.bench.confirmed, c.expected.confirmed) << name;
        EXPECT_EQ(start.historyDb, c.historyDb) << name;
    }
}

} // namespace
} // namespace zel
