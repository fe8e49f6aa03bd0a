#include "cli/cli_options.h"

#include <stdexcept>

namespace zel::cli {

const char* const kUsage
    = "usage: zel-update-cli --port PATH --yes [--read-info-only] [--no-class-check] [--header-file FILE]\n"
      "       zel-update-cli --list-ports | --catalogue | --help\n"
      "\n"
      "Updates the radio module of the logger on serial port PATH (a path, or a name in /dev)\n"
      "with the matching firmware compiled into this program, and checks the result.\n"
      "\n"
      "  --port PATH        the logger's serial port\n"
      "  --yes              the logger's measurements are saved: go on without asking\n"
      "  --read-info-only   identify logger and module and choose the image, program nothing\n"
      "  --no-class-check   accept an image whose device class differs from the module's\n"
      "  --header-file FILE check the firmware header text in FILE against the module\n"
      "  --list-ports       list the logger ports of this machine\n"
      "  --catalogue        list the firmware images compiled into this program\n"
      "\n"
      "Every report line goes to standard output as \"hh-nn-ss -> text\", the result last.\n"
      "Ctrl+C cancels the run. Exit status: 0 success, 2 not started (usage, no\n"
      "confirmation, unreadable header file), otherwise the failure code (1 for a\n"
      "failure without a code of its own).\n";

namespace {

std::string valueOf(const std::vector<std::string>& args, std::size_t& i)
{
    if (i + 1 >= args.size())
        throw std::invalid_argument(args[i] + " needs a value");
    return args[++i];
}

void checkCombination(const CliOptions& options)
{
    const int modes = (options.listPorts ? 1 : 0) + (options.catalogue ? 1 : 0) + (options.portGiven ? 1 : 0);
    if (options.help)
        return;
    if (modes == 0)
        throw std::invalid_argument("no --port given");
    if (modes > 1)
        throw std::invalid_argument("--port, --list-ports and --catalogue exclude each other");
}

} // namespace

CliOptions parseOptions(const std::vector<std::string>& args)
{
    CliOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--port") {
            options.port = valueOf(args, i);
            options.portGiven = true;
        } else if (arg == "--header-file")
            options.headerFile = valueOf(args, i);
        else if (arg == "--yes")
            options.yes = true;
        else if (arg == "--read-info-only")
            options.readInfoOnly = true;
        else if (arg == "--no-class-check")
            options.noClassCheck = true;
        else if (arg == "--list-ports")
            options.listPorts = true;
        else if (arg == "--catalogue")
            options.catalogue = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else
            throw std::invalid_argument("unknown argument " + arg);
    }
    checkCombination(options);
    return options;
}

} // namespace zel::cli
