// logger-sim: a simulated logger with its radio module on a pseudo-terminal.
// Prints the pseudo-terminal (and links its port where --link says), then
// answers until it is interrupted.

#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/logger-sim/logger_sim.h"

namespace {

// Turns the command line into one SimOptions, starts a LoggerSim for each link, and sleeps until a
// signal or a line cut ends the run. Options with a value go down a chain, apply to applyModule to
// applyDfu to applyCut, and a false from its end means the usage text and status 2. loadFlash runs
// once the whole command line is read, and startLoggers after it, because the loggers are built
// from the finished options. The signal handler and main's waiting loop share just this flag; it
// is volatile so that the loop reads it anew on each pass.
volatile std::sig_atomic_t stopRequested = 0;

// Does no more than set the flag, because a handler may interrupt code that holds locks or is
// allocating. Removing links and destroying the loggers is left to main, after its loop.
void onSignal(int)
{
    stopRequested = 1;
}

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// refused.
void usage(std::FILE* to)
{
    // The defaults in parentheses are plain text. Nothing here sets them, they come with a
    // default-constructed SimOptions, so a default changed there has to be changed here too.
    std::fputs("usage: logger-sim [options]\n"
               "  --help                 show this text\n"
               "  --link PATH            make PATH a symbolic link to the simulated port; given\n"
               "                         several times, one logger behind each link (a bench;\n"
               "                         the transcript is the first logger's)\n"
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
               "  --silent-from N        fall silent at the N-th answer: no answer to it or any after\n"
               "  --bad-crc N|all        wrong checksum on the first N answers, or on all\n"
               "  --error-on CMD         answer command CMD with the error bit\n"
               "  --pieces N             send every frame in pieces of N bytes, 3 ms apart\n"
               "  --stale                leave a stale frame behind each logger answer\n"
               "  --short N              send only N bytes of each logger answer\n"
               "  --noise RATE[:SEED]    line noise: each byte, both directions, is lost, doubled\n"
               "                         or has a bit wrong with chance RATE (say 0.001); seed 1\n"
               "radio module (its bootloader speaks at 57600 baud behind command 2):\n"
               "  --module-class N       module class in the POR (26153)\n"
               "  --module-platform N    module platform in the POR (18)\n"
               "  --module-print N       module board print in the POR (31)\n"
               "  --bootloader-version N bootloader version in the POR (1)\n"
               "  --bootloader-build N   bootloader build in the POR (4)\n"
               "  --module-name TEXT     module name in the POR (NINA-W102)\n"
               "  --module-name-hex HEX  module name in the POR as bytes, two hex digits each, any\n"
               "                         bytes at all (4E494E41 is NINA); at most 90 fit the POR\n"
               "  --new-firmware-class N    firmware class reported after an accepted image (26153)\n"
               "  --new-firmware-version N  its version (0x010A)\n"
               "module faults:\n"
               "  --por not-ready|bad-crc|none  POR with the ready bit clear, with a wrong checksum, or none\n"
               "  --por-length N         cut the POR to N bytes (10 or 11: no module information)\n"
               "  --module-fail begin|data|end[:N]  answer the N-th (1st) such command with\n"
               "                         --module-result instead of carrying it out\n"
               "  --module-result R      that answer: 11 fatal or 12 rejected (12)\n"
               "  --status-frames        send a short status frame before each module answer\n"
               "  --keep-identity        after an accepted image, report the old firmware still\n"
               "  --drop-after-data N    the line goes dead at data command N: nothing answers any more\n"
               "  --status-only-from-data N  from data command N on the module answers nothing but sends\n"
               "                         a short status frame every 50 ms, forever\n"
               "  --module-kind 4|5      the module's bootloader kind (4): 4 takes the image at 57600 baud as\n"
               "                         above, 5 is a Secure DFU target (SLIP) at 115200 baud; both report\n"
               "                         --new-firmware-class/-version after an accepted image (--keep-identity\n"
               "                         applies); kind 5 takes hardware version --platform in the init packet\n"
               "kind-5 faults (data object N: the firmware's bytes from offset (N-1)*4096, one object):\n"
               "  --dfu-silent-from N    answer no request from the N-th on (every packet counts, writes too)\n"
               "  --dfu-silent-at-object N  answer nothing from the create of data object N on\n"
               "  --dfu-fail create|execute:N  answer the create or the execute of data object N\n"
               "                         with 'operation failed' and do not carry it out\n"
               "  --dfu-bad-crc N        report a wrong CRC while data object N is open\n"
               "  --dfu-repeat           --dfu-fail and --dfu-bad-crc strike every time, not only the first\n"
               "  --dfu-create-ms MS     answer every create MS milliseconds late (erasing flash)\n"
               "  --dfu-execute-ms MS    answer every execute MS milliseconds late (storing, checking)\n"
               "  --dfu-no-version       answer the protocol version request 'op code not supported'\n"
               "flash and cuts:\n"
               "  --flash FILE           keep the module's flash in FILE across runs (JSON; read at start,\n"
               "                         written at every change and at exit); a missing file is the old\n"
               "                         firmware; a damaged file is an error (status 2); with several\n"
               "                         --link, like --cut, for the first logger\n"
               "  --power-cycle          the logger was unplugged: a logger left passing through by a\n"
               "                         pulled cable (see --cut-mode) answers again\n"
               "  --cut STEP[:N]         cut the line at the step (N: which one, see below)\n"
               "  --cut answer-torn:STEP[:N]:B  the same at an answer, after B bytes of it went out\n"
               "  --cut-mode power|cable power (default): the logger's power lost, exit status 3;\n"
               "                         cable: the cable pulled, exit status 4, the logger stays in its\n"
               "                         pass-through (recorded in --flash FILE)\n"
               "  --cut-second-ms MS     how long a second of the restart wait is for restart:S (1000)\n"
               "  steps:\n",
        to);
    // The list of steps comes from the simulator's own cut code, and continues the text above
    // after its "steps:" line.
    std::fputs(zel::sim::cutStepsHelp().c_str(), to);
}

// Base 0 lets the prefix choose the base: 0x0205 is hexadecimal and gives 517, which is version
// 2.5 as 2*256+5, while a leading zero alone means octal, so 010 gives 8. Text without digits
// gives 0, and the cast keeps the low 16 bits, so 65537 becomes 1.
std::uint16_t word(const char* text)
{
    return static_cast<std::uint16_t>(std::strtoul(text, nullptr, 0));
}

// Sets the POR fault from its name. An unknown name leaves the fault as it was and returns false,
// which ends in the usage text.
bool parsePor(const char* text, zel::sim::ModuleFaults& faults)
{
    using Por = zel::sim::ModuleFaults::Por;
    const std::string value = text;
    if (value == "not-ready")
        faults.por = Por::NotReady;
    else if (value == "bad-crc")
        faults.por = Por::BadChecksum;
    else if (value == "none")
        faults.por = Por::Missing;
    else
        return false;
    return true;
}

// "step:N" as the step's name and N; N is `number` when the text has no colon.
std::string stepAndNumber(const char* text, int& number)
{
    const std::string value = text;
    const auto colon = value.find(':');
    if (colon != std::string::npos)
        number = std::atoi(value.c_str() + colon + 1);
    // Without a colon, find gave npos and substr returns the whole text. For "data:3" the colon is
    // at 4, so the number becomes 3 and the result is "data".
    return value.substr(0, colon);
}

// "begin", "data:3", "end:1": the kind of command and which one of that kind.
bool parseModuleFail(const char* text, zel::sim::ModuleFaults& faults)
{
    using Step = zel::sim::ModuleFaults::Step;
    // Set before the split, since stepAndNumber leaves the number alone when there is no colon: a
    // bare "begin" means the first begin command.
    faults.failNumber = 1;
    const std::string kind = stepAndNumber(text, faults.failNumber);
    if (kind == "begin")
        faults.failCommand = Step::Begin;
    else if (kind == "data")
        faults.failCommand = Step::Data;
    else if (kind == "end")
        faults.failCommand = Step::End;
    else
        return false;
    // Commands count from 1. atoi gives 0 for text that is not a number, so "data:0" and "data:x"
    // are both refused here.
    return faults.failNumber > 0;
}

// "create:2", "execute:1": which step of which data object fails.
bool parseDfuFail(const char* text, zel::sim::DfuFaults& faults)
{
    using Step = zel::sim::DfuFaults::Step;
    faults.failDataObject = 0; // no colon: no object, refused below
    const std::string step = stepAndNumber(text, faults.failDataObject);
    if (step == "create")
        faults.failStep = Step::Create;
    else if (step == "execute")
        faults.failStep = Step::Execute;
    else
        return false;
    // Unlike --module-fail, the number is required: "create:2" gives 2 and passes, a bare "create"
    // keeps the 0 from above and is refused.
    return faults.failDataObject > 0;
}

// "4E49FF": bytes, two hex digits each.
bool parseHexBytes(const char* text, std::string& bytes)
{
    const std::string_view hex = text;
    // An even length is what keeps the two-digit steps below inside the text.
    if (hex.size() % 2 != 0)
        return false;
    // The target already holds a name, the default or one from an earlier option, and the loop
    // only appends. An empty value therefore gives an empty name.
    bytes.clear();
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned byte = 0;
        // from_chars takes no sign for an unsigned value, no blanks and no 0x prefix, and it stops
        // at the first character that is not a digit. Checking the end as well as the error
        // matters: "4G" parses as 4 without an error, but stops one character short.
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, byte, 16);
        if (error != std::errc() || end != hex.data() + at + 2)
            return false;
        bytes += static_cast<char>(byte);
    }
    return true;
}

// "0.001" or "0.001:7": the noise's rate and seed.
bool parseNoise(const char* text, zel::sim::LineFaults& line)
{
    char* end = nullptr;
    // For "0.001:7" strtod stops at the colon, and strtoul then moves the end past the 7. Without
    // a colon the seed keeps its default.
    line.noiseRate = std::strtod(text, &end);
    if (*end == ':')
        line.noiseSeed = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 0));
    // Both forms must have used up the whole text, so "0.001x" and "0.001:7x" are refused. A rate
    // of "nan" fails too, because each comparison with it is false.
    return *end == '\0' && line.noiseRate >= 0 && line.noiseRate <= 1;
}

// The switches of the module's flash and of the cut, each with its value.
struct FlashOptions {
    // Empty means that no flash file is used.
    std::string path;
    // Has an effect only together with a path, since loadFlash returns before looking at it when
    // there is none.
    bool powerCycle = false;
};

// The last link of the option chain: a name not known here is known nowhere, and its false reaches
// parse unchanged.
bool applyCut(zel::sim::SimOptions& o, FlashOptions& flash, const std::string& name, const char* value)
{
    if (name == "--flash") {
        flash.path = value;
    } else if (name == "--cut") {
        // parseCutPoint returns an optional, and an empty one means that the step was not
        // understood. Stored directly, it also replaces the cut of an earlier --cut.
        o.cut = zel::sim::parseCutPoint(value);
        return o.cut.has_value();
    } else if (name == "--cut-mode") {
        const std::string mode = value;
        // Anything but "cable" is stored as Power for the moment; the return below refuses all but
        // the two real names, so a misspelt mode never reaches a logger.
        o.cutMode = mode == "cable" ? zel::sim::CutMode::Cable : zel::sim::CutMode::Power;
        return mode == "cable" || mode == "power";
    } else if (name == "--cut-second-ms") {
        o.cutSecondMs = std::atoi(value);
        // Zero, a negative number and text without a number, which atoi reads as 0, are refused.
        return o.cutSecondMs > 0;
    } else {
        return false;
    }
    return true;
}

// Applies one option of a kind-5 module with its value; false for an unknown option or value.
bool applyDfu(zel::sim::SimOptions& o, const std::string& name, const char* value)
{
    auto& faults = o.dfuFaults;
    if (name == "--module-kind") {
        o.moduleKind = std::atoi(value);
        // The value is stored before it is checked, which does no harm as a false here stops the
        // program before a logger is built.
        return o.moduleKind == 4 || o.moduleKind == 5;
    }
    if (name == "--dfu-silent-from")
        faults.silentFromRequest = std::atoi(value);
    else if (name == "--dfu-silent-at-object")
        faults.silentAtDataObject = std::atoi(value);
    else if (name == "--dfu-fail")
        return parseDfuFail(value, faults);
    else if (name == "--dfu-bad-crc")
        faults.badCrcDataObject = std::atoi(value);
    else if (name == "--dfu-create-ms")
        faults.createMs = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    else if (name == "--dfu-execute-ms")
        faults.executeMs = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    else
        return false;
    return true;
}

// Applies one option of the radio module with its value; false for an unknown option or value.
bool applyModule(zel::sim::SimOptions& o, FlashOptions& flash, const std::string& name, const char* value)
{
    // These values describe the module as its own POR reports it; apply sets what the logger says
    // of the module in o.identity. The two are independent: --module-platform changes this one and
    // --platform the other, so a run can make them disagree.
    auto& id = o.module;
    auto& faults = o.moduleFaults;
    // A name not found here is tried in applyDfu and then in applyCut. applyDfu's false may also
    // mean a bad value, but the sets of names don't overlap: "--module-kind 7" is refused by
    // applyDfu, is unknown to applyCut, and so ends as false.
    if (name == "--module-class")
        id.moduleClass = word(value);
    else if (name == "--module-platform")
        id.platform = word(value);
    else if (name == "--module-print")
        id.print = word(value);
    else if (name == "--bootloader-version")
        id.bootloaderVersion = static_cast<std::uint8_t>(word(value));
    else if (name == "--bootloader-build")
        id.bootloaderBuild = static_cast<std::uint8_t>(word(value));
    else if (name == "--module-name")
        id.name = value;
    else if (name == "--module-name-hex")
        return parseHexBytes(value, id.name);
    else if (name == "--new-firmware-class")
        id.newFirmwareClass = word(value);
    else if (name == "--new-firmware-version")
        id.newFirmwareVersion = word(value);
    else if (name == "--por")
        return parsePor(value, faults);
    else if (name == "--por-length")
        faults.porLength = std::strtoul(value, nullptr, 0);
    else if (name == "--module-fail")
        return parseModuleFail(value, faults);
    else if (name == "--module-result")
        faults.failResult = static_cast<std::uint8_t>(word(value));
    else if (name == "--drop-after-data")
        faults.dropAfterData = std::atoi(value);
    else if (name == "--status-only-from-data")
        faults.statusOnlyFromData = std::atoi(value);
    else
        return applyDfu(o, name, value) || applyCut(o, flash, name, value);
    return true;
}

// Applies one option with its value; false for an unknown option or value.
bool apply(zel::sim::SimOptions& o, std::vector<std::string>& links, FlashOptions& flash, const std::string& name,
    const char* value)
{
    // A repeated option overwrites its earlier value, except --link, which adds one more link and
    // with it one more logger.
    auto& id = o.identity;
    if (name == "--link")
        links.emplace_back(value);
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
    else if (name == "--silent-from")
        o.answers.silentFromAnswer = std::atoi(value);
    else if (name == "--error-on")
        o.answers.errorBitCommand = std::atoi(value);
    else if (name == "--pieces")
        o.line.pieceSize = std::strtoul(value, nullptr, 0);
    else if (name == "--short")
        o.line.shortAnswer = std::strtoul(value, nullptr, 0);
    else if (name == "--noise")
        return parseNoise(value, o.line);
    else
        return applyModule(o, flash, name, value);
    return true;
}

// Walks the arguments from left to right and stops at the first one it can't take. The options may
// then be half filled, so the caller must not use them after a false.
bool parse(int argc, char** argv, zel::sim::SimOptions& options, std::vector<std::string>& links, FlashOptions& flash)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Switches without a value are matched first. What is left needs the next argument as its
        // value, whatever that looks like: "--link --paced" names a link "--paced". The bounds
        // test comes before apply, so a last option without a value is refused, and the ++i skips
        // the value just used: in "--pieces 4 --stale" the 4 is never taken for an option.
        if (name == "--silent")
            options.answers.silent = true;
        else if (name == "--stale")
            options.line.staleAfterAnswer = true;
        else if (name == "--paced")
            options.paced = true;
        else if (name == "--status-frames")
            options.moduleFaults.statusFrames = true;
        else if (name == "--keep-identity")
            options.moduleFaults.identityUnchanged = true;
        else if (name == "--dfu-repeat")
            options.dfuFaults.repeat = true;
        else if (name == "--dfu-no-version")
            options.dfuFaults.noProtocolVersion = true;
        else if (name == "--power-cycle")
            flash.powerCycle = true;
        else if (i + 1 >= argc || !apply(options, links, flash, name, argv[i + 1]))
            return false;
        else
            ++i;
    }
    return true;
}

// The loggers of the bench: one per link, or one without a link.
std::vector<std::unique_ptr<zel::sim::LoggerSim>> startLoggers(
    zel::sim::SimOptions options, const std::vector<std::string>& links)
{
    // Kept in the order of the links, because main pairs links[i] with loggers[i].
    std::vector<std::unique_ptr<zel::sim::LoggerSim>> loggers;
    const std::size_t count = links.empty() ? 1 : links.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The first logger gets the options whole; the transcript, the flash and the cut are then
        // taken out of this function's own copy. With three links, loggers 2 and 3 share the first
        // one's identity and faults but write to neither file and are never cut. The caller's
        // options stay complete, and cutStatus still reads the cut mode from them.
        loggers.push_back(std::make_unique<zel::sim::LoggerSim>(options));
        options.transcriptPath.clear();
        options.flash.reset();
        options.flashPath.clear();
        options.cut.reset();
    }
    return loggers;
}

// The module's flash at power-up from --flash FILE; false, with a message,
// when the file can't be taken. A power cycle ends the logger's pass-through.
bool loadFlash(zel::sim::SimOptions& options, const FlashOptions& flash)
{
    // No --flash: options.flash stays unset, and that is not an error.
    if (flash.path.empty())
        return true;
    std::string why;
    // The module kind is passed along, so the whole command line must be parsed by now;
    // --module-kind may stand after --flash.
    options.flash = zel::sim::loadFlashState(flash.path, options.moduleKind, why);
    if (!options.flash) {
        std::fprintf(stderr, "logger-sim: --flash %s: %s\n", flash.path.c_str(), why.c_str());
        return false;
    }
    // Done before any logger exists, so the first one already starts with the pass-through ended.
    if (flash.powerCycle)
        options.flash->passThrough = false;
    options.flashPath = flash.path;
    return true;
}

// The exit status after a cut, as the process of a logger whose power was
// lost or whose cable was pulled.
int cutStatus(const zel::sim::SimOptions& options)
{
    // 3 and 4 are kept distinct from main's other results: 0 for an interrupted run or the help, 1
    // for a link that can't be made, 2 for a bad command line or flash file. A script can tell the
    // two kinds of cut apart by them.
    return options.cutMode == zel::sim::CutMode::Power ? 3 : 4;
}

void removeLinks(const std::vector<std::string>& links)
{
    // The result of unlink is ignored, so a link that was never made or is already gone doesn't
    // matter.
    for (const auto& link : links)
        unlink(link.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    zel::sim::SimOptions options;
    std::vector<std::string> links;
    FlashOptions flash;
    // Help counts only as the sole argument. Beside others, "--help" goes through parse as an
    // unknown option and ends with the same text on stderr and status 2.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    if (!parse(argc, argv, options, links, flash)) {
        usage(stderr);
        return 2;
    }
    if (!loadFlash(options, flash))
        return 2;
    // Installed before the loggers and links are made. With the default action a signal would end
    // the process at once, leaving the links behind and running no destructors; now one that comes
    // during start-up is seen at the first test of the loop.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const auto loggers = startLoggers(options, links);
    for (std::size_t i = 0; i < links.size(); ++i) {
        // symlink fails when the path exists, so a link left by an earlier run has to go first.
        unlink(links[i].c_str());
        // Points at the port path and not at the device. In SimPty the port path is itself a link
        // that is removed before the master closes, so a user's link then leads nowhere, while a
        // /dev/pts number may soon belong to somebody else's terminal.
        if (symlink(loggers[i]->portPath().c_str(), links[i].c_str()) != 0) {
            std::perror("logger-sim: --link");
            // Takes back the links already made, so that a failed start leaves no partial bench.
            removeLinks(links);
            return 1;
        }
    }
    for (const auto& logger : loggers)
        std::printf("logger-sim: simulated logger on %s\n", logger->devicePath().c_str());
    // Into a pipe or a file stdout is buffered in full, and the loop below may run for hours.
    // Without the flush, a script waiting for the device path would not see it.
    std::fflush(stdout);
    // Only the first logger can have a cut, so only it is asked. A signal cuts the sleep short,
    // and one that arrives just before the sleep is noticed 20 ms later.
    while (!stopRequested && !loggers.front()->lineCut())
        usleep(20000);
    removeLinks(links);
    // The cut is asked about again, not remembered from the loop, so a cut that coincides with a
    // signal still gives status 3 or 4. The loggers are destroyed after this, when the links to
    // them are already gone.
    return loggers.front()->lineCut() ? cutStatus(options) : 0;
}
