#include "app/platform_choice.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "history/bench_name.h"

namespace zel {

const char* const kWindowUsage = "usage: zel-update [mf:+] [f:+] [cc:-] [--history-db FILE] [--records-url URL]\n"
                                 "                  [--bench-name NAME] [QT-OPTION...]\n"
                                 "       zel-update --station [--port PATH]... [--yes] [--history-db FILE]\n"
                                 "                  [--records-url URL] [--bench-name NAME] [QT-OPTION...]\n"
                                 "       zel-update --help | --version\n"
                                 "\n"
                                 "Updates the radio module of a data logger attached by USB: choose the logger's\n"
                                 "port in the window and press Update.\n"
                                 "\n"
                                 "  mf:+       the update clears the logger's measurements: ask for that instead\n"
                                 "             of whether they are saved\n"
                                 "  f:+        service mode: the File button, to check a firmware header text\n"
                                 "  cc:-       service mode: accept an image whose device class differs from the\n"
                                 "             module's\n"
                                 "  --station  open the bench instead: one row for every logger port present now\n"
                                 "             and plugged in later, all updated at once\n"
                                 "  --port PATH\n"
                                 "             with --station: a port of the bench instead of the logger ports;\n"
                                 "             give it once for each port (simulated loggers, other adapters)\n"
                                 "  --yes      with --station: the loggers' measurements are saved; every port\n"
                                 "             starts at once, and so does every logger plugged in later\n"
                                 "  --history-db FILE\n"
                                 "             the update history (default ~/.local/share/zel-update/history.db)\n"
                                 "  --records-url URL  the records server every bench writes to, a libpq\n"
                                 "             connection string (default $ZEL_RECORDS_URL, else\n"
                                 "             /etc/zel-update/records.conf; an empty URL: none)\n"
                                 "  --bench-name NAME  this bench's name in its records, at most 64 characters\n"
                                 "             (default the host name)\n"
                                 "  --help     show this text\n"
                                 "  --version  show the program's version\n"
                                 "\n"
                                 "Qt's options, such as -platform NAME or -style NAME, are taken as well.\n"
                                 "The service mode is switched on in ~/.config/Quintaris/Zel.conf.\n";

namespace {

// Qt's options that take the next argument as their value.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue{"platform", "platformpluginpath", "platformtheme",
    "plugin", "qwindowgeometry", "geometry", "qwindowicon", "icon", "qwindowtitle", "title", "session", "display",
    "name", "visual", "style", "stylesheet"};

// Qt's options on their own, or with their value after "=".
constexpr std::array<std::string_view, 6> kQtFlags{"reverse", "sync", "nograb", "dograb", "widgetcount", "testability"};
// The equals sign is part of each prefix, so "style=fusion" matches here while a bare "style" is
// found in the table of options with a separate value.
constexpr std::array<std::string_view, 3> kQtOptionsWithEquals{"style=", "stylesheet=", "qmljsdebugger="};

// The window's own options that take the next argument as their value.
constexpr std::array<std::string_view, 2> kOwnOptionsWithValue{"--records-url", "--bench-name"};

// Tells a pass over the arguments how to go on: OptionWithValue means the next argument belongs to
// this one and must be stepped over, Unknown is refused by readStartArguments, and the other two
// are passed by.
enum class ArgumentKind { Plain, QtOption, OptionWithValue, Unknown };

template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The kind of an argument that begins with a dash; Qt takes one or two.
ArgumentKind kindOf(std::string_view argument)
{
    // An empty argument and a lone "-" are plain. The size test also makes reading argument[1]
    // below valid.
    if (argument.size() < 2 || argument[0] != '-')
        return ArgumentKind::Plain;
    // Compared with the dashes still on, before they are stripped for Qt's names: "--bench-name"
    // takes a value, while "-bench-name" ends up as Plain.
    if (contains(kOwnOptionsWithValue, argument))
        return ArgumentKind::OptionWithValue;
    const bool twoDashes = argument[1] == '-';
    // Both spellings reduce to one name: "-style" and "--style" each become "style".
    const std::string_view name = argument.substr(twoDashes ? 2 : 1);
    if (contains(kQtOptionsWithValue, name))
        return ArgumentKind::OptionWithValue;
    if (contains(kQtFlags, name))
        return ArgumentKind::QtOption;
    for (const std::string_view prefix : kQtOptionsWithEquals) {
        // substr stops at the end of a shorter name, so no length check is needed; such a name
        // simply compares unequal.
        if (name.substr(0, prefix.size()) == prefix)
            return ArgumentKind::QtOption;
    }
    // Qt passes on single-dash arguments it does not know; the window ignores them.
    return twoDashes ? ArgumentKind::Unknown : ArgumentKind::Plain;
}

bool isPlatformOption(std::string_view argument)
{
    return argument == "-platform" || argument == "--platform";
}

// Builds a fresh request, so options gathered before the problem are dropped and the caller sees
// only the action and the text.
StartRequest usageError(std::string problem)
{
    StartRequest start;
    start.action = StartAction::UsageError;
    start.problem = std::move(problem);
    return start;
}

// The window's own options with two dashes; `i` moves past a value. Empty
// when the option was taken, else what is wrong with it; nothing when
// args[i] is none of them.
std::optional<std::string> takeWindowOption(const std::vector<std::string>& args, std::size_t& i, StartRequest& start)
{
    const std::string& name = args[i];
    // Giving either flag twice is harmless, as it just sets true again. Whether --yes came with
    // --station is checked after the whole list is read.
    if (name == "--station" || name == "--yes") {
        (name == "--station" ? start.bench.open : start.bench.confirmed) = true;
        return std::string();
    }
    if (name != "--port" && name != "--history-db")
        return std::nullopt;
    if (i + 1 >= args.size())
        return name + " needs a value";
    // Moves the caller's index onto the value, so the loop's own increment then goes past it and
    // the value is never examined as an option. A repeated --history-db replaces the earlier file.
    const std::string& value = args[++i];
    if (name == "--history-db") {
        start.historyDb = value;
        return std::string();
    }
    auto& ports = start.bench.ports;
    // Ports are compared as text, so two different paths to one device count as two ports.
    if (std::find(ports.begin(), ports.end(), value) != ports.end())
        return "--port " + value + " given twice";
    ports.push_back(value);
    return std::string();
}

} // namespace

StartRequest readStartArguments(const std::vector<std::string>& args)
{
    StartRequest start;
    std::optional<StartAction> standAlone;
    std::string standAloneName;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            if (standAlone)
                return usageError(standAloneName + " and " + argument + " exclude each other");
            standAlone = argument == "--version" ? StartAction::Version : StartAction::Help;
            standAloneName = argument;
            continue;
        }
        if (const auto problem = takeWindowOption(args, i, start)) {
            if (!problem->empty())
                return usageError(*problem);
            continue;
        }
        switch (kindOf(argument)) {
        case ArgumentKind::Unknown:
            return usageError("unknown option " + argument);
        case ArgumentKind::OptionWithValue:
            if (i + 1 >= args.size())
                return usageError(argument + " needs a value");
            ++i;
            if (const auto problem = argument == "--bench-name" ? benchNameProblem(args[i]) : std::nullopt)
                return usageError(argument + " " + *problem);
            break;
        case ArgumentKind::Plain:
        case ArgumentKind::QtOption:
            break;
        }
    }
    if (!start.bench.open && (start.bench.confirmed || !start.bench.ports.empty()))
        return usageError("--port and --yes are for the bench: give --station as well");
    if (!standAlone)
        return start;
    if (args.size() > 1)
        return usageError(standAloneName + " takes no other argument");
    start.action = *standAlone;
    return start;
}

std::optional<std::string> choosePlatform(const PlatformEnvironment& environment, const std::vector<std::string>& args)
{
    // The environment variable is tested first, so the arguments are not even looked at when it is
    // set.
    if (!environment.qtPlatform.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A -platform at the very end names no platform, so it does not count as the user's
        // choice.
        if (isPlatformOption(args[i]) && i + 1 < args.size())
            return std::nullopt;
        // Skips the value, so that in "-title -platform xcb" the word "-platform" is read as the
        // title and not as a choice of platform.
        if (kindOf(args[i]) == ArgumentKind::OptionWithValue)
            ++i;
    }
    // Either sign is enough for a Wayland session. With waylandDisplay "wayland-0" and display
    // ":0" the result is "xcb"; with an empty display there is no X server to use and Qt's choice
    // stands.
    const bool wayland = !environment.waylandDisplay.empty() || environment.sessionType == "wayland";
    if (wayland && !environment.display.empty())
        return "xcb";
    return std::nullopt;
}

} // namespace zel
