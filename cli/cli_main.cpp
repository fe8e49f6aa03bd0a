#include "cli/cli_main.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/header_text.h"
#include "catalogue/image_store.h"
#include "catalogue/naming_tables.h"
#include "catalogue/wire_text.h"
#include "cli/certificate.h"
#include "cli/chain_report.h"
#include "cli/cli_options.h"
#include "cli/fleet_report.h"
#include "cli/fleet_verify.h"
#include "cli/history_listing.h"
#include "cli/program_lines.h"
#include "cli/run_loop.h"
#include "documents/period_report.h"
#include "link/port_events.h"
#include "link/port_list.h"
#include "module/event_report.h"
#include "station/session.h"

namespace zel::cli {
namespace {

constexpr int kNotStarted = 2;

// The targets of Ctrl+C and SIGTERM, of a hang-up and of a resize of the
// terminal; made before the handlers are set.
SignalFlag& interruption()
{
    static SignalFlag instance;
    return instance;
}

SignalFlag& hangup()
{
    static SignalFlag instance;
    return instance;
}

SignalFlag& resized()
{
    static SignalFlag instance;
    return instance;
}

// Losing the output must not kill a run halfway through the module's flash:
// a closed pipe makes writes fail instead of ending the program, and a
// dropped session (SIGHUP) stops the station but lets a module that is being
// programmed finish (cli/run_loop.h). Ctrl+C and SIGTERM are the Cancel
// button: every run stops at its next test. The DFU tool runs in a process
// group of its own, so the terminal's signals never reach it.
void catchSignals()
{
    raiseOnSignal(SIGINT, interruption());
    raiseOnSignal(SIGTERM, interruption());
    raiseOnSignal(SIGHUP, hangup());
    raiseOnSignal(SIGWINCH, resized());
    std::signal(SIGPIPE, SIG_IGN);
}

int listPorts()
{
    std::vector<std::string> ports;
    enumComPorts(ports);
    for (const auto& port : ports)
        std::printf("%s\n", port.c_str());
    if (ports.empty())
        std::fprintf(stderr,
            "zel-update-cli: no logger port: no USB serial converter of the logger's kind is "
            "plugged in\n");
    return 0;
}

void printImage(const ImageStore& store, int index)
{
    TBl3FileHeader h;
    std::int32_t imageSize = 0, storedSize = 0;
    const std::uint8_t* bytes = nullptr;
    store.getImage(index, h, imageSize, storedSize, bytes);
    std::printf("%d  %s V%d.%.2d  platform %d [%s]  print %d [%s]  %s  BL%d.%d  %d bytes (%d stored)\n", index,
        getClassName(h.zel_class, h.zel_print).c_str(), h.zel_verH, h.zel_verL, h.zel_platform,
        getPlatformName(h.zel_platform).c_str(), h.zel_print, getPrintName(h.zel_print).c_str(), h.zel_date.c_str(),
        h.zel_bl, h.zel_bl_ver, imageSize, storedSize);
}

int listCatalogue()
{
    const ImageStore store;
    for (int index = 1; index <= store.getImageCount(); ++index)
        printImage(store, index);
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
bool takeHeaderFile(const std::string& path, UpdateRequest& request)
{
    TBl3FileHeader header;
    try {
        readHeaderTextFile(path, header);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zel-update-cli: %s: %s\n", path.c_str(), failure.what());
        return false;
    }
    request.fileHeader = header;
    return true;
}

std::filesystem::path historyPath(const CliOptions& options)
{
    return options.historyDb.empty() ? defaultHistoryPath() : std::filesystem::path(options.historyDb);
}

// Every logger port present now, as the window lists them.
std::vector<std::string> loggerPorts()
{
    std::vector<std::string> ports;
    enumComPorts(ports);
    return ports;
}

// The program's session: the bench's records, its history and the sender to
// its records server when it has one, which at once sends what an earlier
// start left waiting. A history that cannot be written, a records server that
// cannot be reached or what it says: one warning line, the update goes on.
SessionSetup sessionSetup(const CliOptions& options, Clock& clock, const ServerLimits& limits,
    const std::filesystem::path& updateRules, ProgramLines& lines)
{
    // Records that waited for the records server have gone out: one line,
    // so that whoever read the warning of an earlier run knows.
    const auto news = [&lines](const RecordsNews& told) {
        if (told.kind == RecordsNews::Kind::Sent && !told.line.empty())
            lines.note(told.line);
    };
    SessionSetup setup{
        {historyPath(options), options.recordsUrl, kRecordsConfig, options.benchName, lines.warner(), news, limits},
        &clock, updateRules};
    setup.records.purpose = [purpose = RunPurpose{options.operatorName, options.reason}] { return purpose; };
    return setup;
}

// What the bench requires of every run's record and is missing: no run
// starts, and nothing else is asked.
bool purposeGiven(Session& session)
{
    const auto missing = session.missingForUpdate(PurposeInput::CommandLine);
    if (missing)
        std::fprintf(stderr, "zel-update-cli: %s\n", missing->c_str());
    return !missing;
}

int update(const CliOptions& options, Session& session, ProgramLines& lines)
{
    if (!purposeGiven(session))
        return kNotStarted;
    UpdateRequest request;
    request.readInfoOnly = options.readInfoOnly;
    request.checkClass = !options.noClassCheck;
    request.skipCurrent = options.skipCurrent;
    request.clock = &session.clock();
    if (!options.headerFile.empty() && !takeHeaderFile(options.headerFile, request))
        return kNotStarted;
    if (!confirmed(options))
        return kNotStarted;
    catchSignals();
    ProgressBar progress(stderr);
    const bool several = options.station || options.ports.size() > 1;
    // Several runs on a terminal: a live table; elsewhere lines a script can read.
    const bool table = several && !options.json && isatty(STDOUT_FILENO) == 1;
    // A single run's bar below its report lines on one screen: the bar alone shows the percent.
    const bool progressLines = several || !progress.onTerminal() || isatty(STDOUT_FILENO) != 1;
    StationSetup station;
    station.request = request;
    station.maxRepeats = options.maxRepeats;
    station.warn = lines.warner();
    RunLoopSetup setup{std::move(station), {stdout, &progress, options.json, several, table, progressLines, &lines},
        &interruption(), &hangup(), &resized()};
    return options.station ? runStation(std::move(setup), session, loggerPorts, openUdevTtySource())
                           : runPorts(std::move(setup), session, options.ports);
}

// --history --report: the period's report of the local history, in the file
// it names, replaced.
int writeReport(Session& session, const RecordFilter& filter, const std::string& file)
{
    try {
        const std::size_t records = documents::writePeriodReport(session.history(), filter, file, "zel-update-cli");
        std::printf("%s\n", documents::reportWrittenLine(records, filter, file).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zel-update-cli: report not written: %s\n", wireText(error.what()).c_str());
        return 1;
    }
}

// The bench's own records, or with --records-url every bench's from the
// records server; what waits to be sent goes out first, so that the listing
// holds it.
int listRecords(const CliOptions& options, Session& session)
{
    if (options.verify)
        return verifyHistory(session, stdout, stderr);
    const auto format = options.json ? ListingFormat::Json : options.csv ? ListingFormat::Csv : ListingFormat::Text;
    const RecordFilter filter{options.ports.empty() ? std::nullopt : std::optional<std::string>(options.ports.front()),
        options.adapter, options.bench, options.since, options.until};
    if (options.report)
        return writeReport(session, filter, *options.report);
    if (options.waiting) {
        session.sendWaiting();
        return listOutbox(session.history(), filter, format, stdout, stderr);
    }
    if (options.recordsUrl && !options.recordsUrl->empty())
        return listServerRecords(session, *options.recordsUrl, filter, format, stdout, stderr);
    session.sendWaiting();
    return listHistory(session.history(), filter, format, stdout, stderr);
}

// The records server that `task` needs; none, and why on standard error,
// without one.
std::optional<std::string> serverFor(const Session& session, const char* task)
{
    auto url = session.recordsServer();
    if (!url)
        std::fprintf(stderr, "zel-update-cli: %s needs a records server: --records-url URL, %s or %s\n", task,
            kRecordsUrlVariable, kRecordsConfig);
    return url;
}

int fleetOverview(const CliOptions& options, Session& session)
{
    const auto url = serverFor(session, "--fleet");
    if (!url)
        return kNotStarted;
    if (options.verify)
        return verifyFleet(session, *url, stdout, stderr);
    return showFleet(session, *url, options.json, stdout, stderr);
}

// The parked records go back on the outbox in their places and are sent
// with everything else that waits; what the server refuses again is parked
// again, and told. Returns 0 when nothing is left waiting or parked.
int resendParked(Session& session)
{
    if (!serverFor(session, "--resend-parked"))
        return kNotStarted;
    // The parked records are back before the sender starts, which sends them.
    const UpdateHistory history(session.historyPath());
    const auto unparked = history.unpark();
    if (!unparked) {
        std::fprintf(stderr, "zel-update-cli: %s\n", unparked.error().warning.c_str());
        return 1;
    }
    session.sendWaiting();
    const auto tally = history.outboxTally();
    if (!tally) {
        std::fprintf(stderr, "zel-update-cli: %s\n", tally.error().warning.c_str());
        return 1;
    }
    std::printf("Parked update records sent again: %zu. Left on the outbox: %lld waiting, %lld parked.\n", *unparked,
        static_cast<long long>(tally->waiting), static_cast<long long>(tally->parked));
    return tally->waiting == 0 && tally->parked == 0 ? 0 : 1;
}

} // namespace

int cliMain(int argc, char** argv, Clock& clock, const ServerLimits& limits, const std::filesystem::path& updateRules)
{
    ProgramLines lines(stderr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (hidePasswordArguments(argc, argv))
        lines.warn(kPasswordArgumentWarning);
    CliOptions options;
    try {
        options = parseOptions(args);
    } catch (const std::invalid_argument& error) {
        // The problem stays on the screen: the whole usage text would scroll it away.
        std::fprintf(stderr, "zel-update-cli: %s\nsee zel-update-cli --help\n", error.what());
        return kNotStarted;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zel-update-cli %s\n", ZEL_VERSION);
        return 0;
    }
    if (options.listPorts)
        return listPorts();
    if (options.catalogue)
        return listCatalogue();
    if (options.verifyCertificate)
        return verifyCertificate(*options.verifyCertificate, stdout, stderr);
    if (options.certificate)
        return writeCertificate(historyPath(options), *options.certificate, options.output, stdout, stderr);
    Session session(sessionSetup(options, clock, limits, updateRules, lines));
    if (options.history)
        return listRecords(options, session);
    if (options.fleet)
        return fleetOverview(options, session);
    if (options.resendParked)
        return resendParked(session);
    return update(options, session, lines);
}

} // namespace zel::cli
