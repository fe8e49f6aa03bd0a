#include "cli/cli_options.h"

#include <algorithm>
#include <stdexcept>

namespace zel::cli {

const char* const kUsage
    = "usage: zel-update-cli --port PATH --yes [--read-info-only] [--no-class-check] [--header-file FILE]\n"
      "                      [--skip-current] [--max-repeats N] [--json]\n"
      "       zel-update-cli --station --yes [--read-info-only] [--no-class-check] [--skip-current]\n"
      "                      [--max-repeats N] [--json]\n"
      "       zel-update-cli --history [--port PATH] [--json | --csv] [--history-db FILE]\n"
      "       zel-update-cli --list-ports | --catalogue | --help | --version\n"
      "\n"
      "Updates the radio module of the logger on serial port PATH (a path, or a name in /dev)\n"
      "with the matching firmware compiled into this program, and checks the result.\n"
      "\n"
      "  --port PATH        the logger's serial port; given several times, the loggers\n"
      "                     on all of them are updated at once\n"
      "  --yes              the logger's measurements are saved: go on without asking\n"
      "  --read-info-only   identify logger and module and choose the image, program nothing\n"
      "  --no-class-check   accept an image whose device class differs from the module's\n"
      "  --header-file FILE check the firmware header text in FILE against the module\n"
      "  --skip-current     leave a module that already runs the chosen image's version\n"
      "                     as it is: the run succeeds with \"already up to date\"\n"
      "  --station          update every logger plugged in now and later, until Ctrl+C\n"
      "  --json             one JSON object per event and one per run's result, one\n"
      "                     per line, instead of the report lines\n"
      "  --history-db FILE  the update history (default $XDG_DATA_HOME/zel-update/history.db)\n"
      "  --history          list the update records, newest first (--csv: as CSV)\n"
      "  --max-repeats N    give up when the logger does not answer after N automatic\n"
      "                     repeats (exit status 30); without it the run repeats until\n"
      "                     the logger answers or Ctrl+C\n"
      "  --list-ports       list the logger ports of this machine\n"
      "  --catalogue        list the firmware images compiled into this program\n"
      "  --help             show this text\n"
      "  --version          show the program's version\n"
      "\n"
      "Every report line goes to standard output as \"hh-nn-ss -> text\", the result last.\n"
      "With several ports each line starts with its port. Ctrl+C cancels every run.\n"
      "Exit status: 0 when every run succeeded, 2 not started (usage, no confirmation,\n"
      "unreadable header file), otherwise the failure code of the run that failed\n"
      "first (1 for a failure without a code of its own).\n";

namespace {

std::string valueOf(const std::vector<std::string>& args, std::size_t& i)
{
    if (i + 1 >= args.size())
        throw std::invalid_argument(args[i] + " needs a value");
    return args[++i];
}

// A port has one run at a time.
void addPort(CliOptions& options, const std::string& port)
{
    if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end())
        throw std::invalid_argument("--port " + port + " given twice");
    options.ports.push_back(port);
}

int repeatLimit(const std::string& text)
{
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < 0)
        throw std::invalid_argument("--max-repeats needs a whole number of 0 or more, not " + text);
    return value;
}

// --history lists the records, of one port at the most, as text, JSON or CSV.
void checkHistoryListing(const CliOptions& options)
{
    if (options.station || options.listPorts || options.catalogue)
        throw std::invalid_argument("--history excludes --station, --list-ports and --catalogue");
    if (options.ports.size() > 1)
        throw std::invalid_argument("--history takes one --port at the most");
    if (options.json && options.csv)
        throw std::invalid_argument("--json and --csv exclude each other");
}

void checkCombination(const CliOptions& options, std::size_t argumentCount)
{
    if (options.help && options.version)
        throw std::invalid_argument("--help and --version exclude each other");
    if (options.help || options.version) {
        if (argumentCount > 1)
            throw std::invalid_argument(
                std::string(options.help ? "--help" : "--version") + " takes no other argument");
        return;
    }
    if (options.history) {
        checkHistoryListing(options);
        return;
    }
    if (options.csv)
        throw std::invalid_argument("--csv goes with --history");
    const int modes = (options.listPorts ? 1 : 0) + (options.catalogue ? 1 : 0) + (options.ports.empty() ? 0 : 1)
        + (options.station ? 1 : 0);
    if (modes == 0)
        throw std::invalid_argument("no --port or --station given");
    if (modes > 1)
        throw std::invalid_argument("--port, --station, --list-ports and --catalogue exclude each other");
}

} // namespace

CliOptions parseOptions(const std::vector<std::string>& args)
{
    CliOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--port") {
            addPort(options, valueOf(args, i));
        } else if (arg == "--header-file")
            options.headerFile = valueOf(args, i);
        else if (arg == "--station")
            options.station = true;
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--history")
            options.history = true;
        else if (arg == "--history-db")
            options.historyDb = valueOf(args, i);
        else if (arg == "--csv")
            options.csv = true;
        else if (arg == "--max-repeats")
            options.maxRepeats = repeatLimit(valueOf(args, i));
        else if (arg == "--yes")
            options.yes = true;
        else if (arg == "--read-info-only")
            options.readInfoOnly = true;
        else if (arg == "--no-class-check")
            options.noClassCheck = true;
        else if (arg == "--skip-current")
            options.skipCurrent = true;
        else if (arg == "--list-ports")
            options.listPorts = true;
        else if (arg == "--catalogue")
            options.catalogue = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else
            throw std::invalid_argument("unknown argument " + arg);
    }
    checkCombination(options, args.size());
    return options;
}

} // namespace zel::cli
