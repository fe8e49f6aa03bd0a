#include "app/platform_choice.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace zel {

const char* const kWindowUsage = "usage: zel-update [mf:+] [f:+] [cc:-] [--records-url URL] [--bench-name NAME]\n"
                                 "                  [QT-OPTION...]\n"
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
                                 "  --records-url URL  the records server every bench writes to, a libpq\n"
                                 "             connection string (default $ZEL_RECORDS_URL, else\n"
                                 "             /etc/zel-update/records.conf; an empty URL: none)\n"
                                 "  --bench-name NAME  this bench's name in its records (default the host name)\n"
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
constexpr std::array<std::string_view, 3> kQtOptionsWithEquals{"style=", "stylesheet=", "qmljsdebugger="};

// The window's own options that take the next argument as their value.
constexpr std::array<std::string_view, 2> kOwnOptionsWithValue{"--records-url", "--bench-name"};

enum class ArgumentKind { Plain, QtOption, OptionWithValue, Unknown };

template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The kind of an argument that begins with a dash; Qt takes one or two.
ArgumentKind kindOf(std::string_view argument)
{
    if (argument.size() < 2 || argument[0] != '-')
        return ArgumentKind::Plain;
    if (contains(kOwnOptionsWithValue, argument))
        return ArgumentKind::OptionWithValue;
    const bool twoDashes = argument[1] == '-';
    const std::string_view name = argument.substr(twoDashes ? 2 : 1);
    if (contains(kQtOptionsWithValue, name))
        return ArgumentKind::OptionWithValue;
    if (contains(kQtFlags, name))
        return ArgumentKind::QtOption;
    for (const std::string_view prefix : kQtOptionsWithEquals) {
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

StartRequest usageError(std::string problem)
{
    return {StartAction::UsageError, std::move(problem)};
}

} // namespace

StartRequest readStartArguments(const std::vector<std::string>& args)
{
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
        switch (kindOf(argument)) {
        case ArgumentKind::Unknown:
            return usageError("unknown option " + argument);
        case ArgumentKind::OptionWithValue:
            if (i + 1 >= args.size())
                return usageError(argument + " needs a value");
            ++i;
            break;
        case ArgumentKind::Plain:
        case ArgumentKind::QtOption:
            break;
        }
    }
    if (!standAlone)
        return {};
    if (args.size() > 1)
        return usageError(standAloneName + " takes no other argument");
    return {*standAlone, {}};
}

std::optional<std::string> choosePlatform(const PlatformEnvironment& environment, const std::vector<std::string>& args)
{
    if (!environment.qtPlatform.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (isPlatformOption(args[i]) && i + 1 < args.size())
            return std::nullopt;
        if (kindOf(args[i]) == ArgumentKind::OptionWithValue)
            ++i;
    }
    const bool wayland = !environment.waylandDisplay.empty() || environment.sessionType == "wayland";
    if (wayland && !environment.display.empty())
        return "xcb";
    return std::nullopt;
}

} // namespace zel
