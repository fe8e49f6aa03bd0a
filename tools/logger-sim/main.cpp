// logger-sim: a simulated logger with its radio module on a pseudo-terminal.
// Prints the port path (and links it where --link says), then answers until
// it is interrupted.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/logger-sim/logger_sim.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

void usage()
{
    std::puts("usage: logger-sim [options]\n"
              "  --link PATH            make PATH a symbolic link to the simulated port\n"
              "  --transcript FILE      append every frame to FILE\n"
              "  --paced                take as long as a real line at the client's baud rate\n"
              "identity:\n"
              "  --logger-class N       logger class (26145)\n"
              "  --logger-version N     logger firmware version, major*256+minor (0x0205)\n"
              "  --update-class N       module update class (26153)\n"
              "  --platform N           module platform (18)\n"
              "  --print N              module board print (31)\n"
              "  --firmware-class N     class of the firmware the module runs (26153)\n"
              "  --firmware-version N   its version (0x0109)\n"
              "faults:\n"
              "  --silent               never answer\n"
              "  --bad-crc N|all        wrong checksum on the first N answers, or on all\n"
              "  --error-on CMD         answer command CMD with the error bit\n"
              "  --pieces N             send answers in pieces of N bytes, 3 ms apart\n"
              "  --stale                leave a stale frame behind each answer\n"
              "  --short N              send only N bytes of each answer");
}

std::uint16_t word(const char* text)
{
    return static_cast<std::uint16_t>(std::strtoul(text, nullptr, 0));
}

// Applies one option with its value; false for an unknown option.
bool apply(zel::sim::SimOptions& o, std::string& link, const std::string& name, const char* value)
{
    auto& id = o.identity;
    if (name == "--link")
        link = value;
    else if (name == "--transcript")
        o.transcriptPath = value;
    else if (name == "--logger-class")
        id.loggerClass = word(value);
    else if (name == "--logger-version")
        id.loggerVersion = word(value);
    else if (name == "--update-class")
        id.updateClass = word(value);
    else if (name == "--platform")
        id.modulePlatform = word(value);
    else if (name == "--print")
        id.modulePrint = word(value);
    else if (name == "--firmware-class")
        id.firmwareClass = word(value);
    else if (name == "--firmware-version")
        id.firmwareVersion = word(value);
    else if (name == "--bad-crc")
        o.answers.badChecksumAnswers = std::strcmp(value, "all") == 0 ? zel::sim::AnswerFaults::kAll : std::atoi(value);
    else if (name == "--error-on")
        o.answers.errorBitCommand = std::atoi(value);
    else if (name == "--pieces")
        o.line.pieceSize = std::strtoul(value, nullptr, 0);
    else if (name == "--short")
        o.line.shortAnswer = std::strtoul(value, nullptr, 0);
    else
        return false;
    return true;
}

bool parse(int argc, char** argv, zel::sim::SimOptions& options, std::string& link)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--silent")
            options.answers.silent = true;
        else if (name == "--stale")
            options.line.staleAfterAnswer = true;
        else if (name == "--paced")
            options.paced = true;
        else if (i + 1 >= argc || !apply(options, link, name, argv[i + 1]))
            return false;
        else
            ++i;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    zel::sim::SimOptions options;
    std::string link;
    if (!parse(argc, argv, options, link)) {
        usage();
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    zel::sim::LoggerSim sim(options);
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(sim.portPath().c_str(), link.c_str()) != 0) {
            std::perror("logger-sim: --link");
            return 1;
        }
    }
    std::printf("logger-sim: simulated logger on %s\n", sim.portPath().c_str());
    std::fflush(stdout);
    while (!stopRequested)
        usleep(20000);
    if (!link.empty())
        unlink(link.c_str());
    return 0;
}
