#include "cli/cli_main.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/header_text.h"
#include "catalogue/image_store.h"
#include "catalogue/naming_tables.h"
#include "cli/cli_options.h"
#include "cli/update_run.h"
#include "link/port_list.h"
#include "link/shared_flags.h"
#include "module/event_report.h"

namespace zel::cli {
namespace {

constexpr int kNotStarted = 2;

// Ctrl+C is the Cancel button: the worker stops at its next test of the flag.
void onInterrupt(int)
{
    cancelRequested = true;
}

void catchInterrupt()
{
    struct sigaction action { };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

int listPorts()
{
    std::vector<std::string> ports;
    enumComPorts(ports);
    for (const auto& port : ports)
        std::printf("%s\n", port.c_str());
    return 0;
}

void printImage(int index)
{
    TBl3FileHeader h;
    std::int32_t imageSize = 0, storedSize = 0;
    const std::uint8_t* bytes = nullptr;
    getImage(index, h, imageSize, storedSize, bytes);
    std::printf("%d  %s V%d.%.2d  platform %d [%s]  print %d [%s]  %s  BL%d.%d  %d bytes (%d stored)\n", index,
        getClassName(h.zel_class, h.zel_print).c_str(), h.zel_verH, h.zel_verL, h.zel_platform,
        getPlatformName(h.zel_platform).c_str(), h.zel_print, getPrintName(h.zel_print).c_str(), h.zel_date.c_str(),
        h.zel_bl, h.zel_bl_ver, imageSize, storedSize);
}

int listCatalogue()
{
    for (int index = 1; index <= getImageCount(); ++index)
        printImage(index);
    return 0;
}

// The question the window asks before an update in normal use. Asked on the
// terminal; nobody there to answer means no update.
bool confirmed(const CliOptions& options)
{
    if (options.yes || options.readInfoOnly)
        return true;
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "zel-update-cli: not confirmed; save the logger's measurements and pass --yes\n");
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", kSaveQuestion);
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// The header of a firmware header text becomes the only candidate of the run.
bool takeHeaderFile(const std::string& path)
{
    try {
        readHeaderTextFile(path, fileHeader);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zel-update-cli: %s: %s\n", path.c_str(), failure.what());
        return false;
    }
    selectedImage = 0;
    return true;
}

int update(const CliOptions& options, Clock& clock)
{
    selectedImage = -1;
    if (!options.headerFile.empty() && !takeHeaderFile(options.headerFile))
        return kNotStarted;
    if (!confirmed(options))
        return kNotStarted;
    checkClass = !options.noClassCheck;
    readInfoOnly = options.readInfoOnly;
    cancelRequested = false;
    catchInterrupt();
    ProgressBar progress(stderr);
    return runUpdate({options.port, &clock, stdout, &progress});
}

} // namespace

int cliMain(int argc, char** argv, Clock& clock)
{
    CliOptions options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "zel-update-cli: %s\n\n%s", error.what(), kUsage);
        return kNotStarted;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.listPorts)
        return listPorts();
    if (options.catalogue)
        return listCatalogue();
    return update(options, clock);
}

} // namespace zel::cli
