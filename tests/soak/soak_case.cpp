#include "tests/soak/soak_case.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include "link/failure_codes.h"
#include "module/direct_transfer.h"

namespace zel::soak {
namespace {

// Each fault of the table strikes a run with this chance, so about a third of
// the runs go without any and must succeed.
constexpr double kFaultChance = 0.07;
// A Cancel falls within this long (virtual) after the start: most of an
// undisturbed run of either kind.
constexpr std::uint32_t kCancelWithinMs = 40000;

// What noise on the line can cause: whatever a lost, doubled or wrong byte
// does to an exchange, up to a corrupted answer that passes its 8-bit
// checksum; for kind 5 also a DFU tool that runs into its time limit.
const std::vector<int> kNoiseCodes4{cEX_NO_ANSWER, cEX_NO_UPDATE, cEX_LOGGER_NOT_READY, cEX_UPDATE_FAILED, cEX_NO_IMAGE,
    cEX_KE_TIMEOUT, cEX_KE_CRC, cEX_KE_POR, cEX_KE_STATUS11, cEX_KE_STATUS};

class Draw {
public:
    explicit Draw(std::uint32_t seed)
        : random_(seed)
    {
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::uint32_t word() { return static_cast<std::uint32_t>(random_()); }
    // Evenly on a logarithmic scale.
    double logBetween(double low, double high)
    {
        return std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random_));
    }

private:
    std::mt19937 random_;
};

using Inject = std::function<Fault(SoakCase&, Draw&)>;

// Data commands of a kind-4 transfer of the case's image, at least: its
// segment hardly compresses.
int dataCommands(const SoakCase& c)
{
    return static_cast<int>(c.imageBytes / DirectTransfer::kBlockSize) + 2;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Faults of the logger and the line, for either kind.
const std::vector<Inject>& commonFaults()
{
    static const std::vector<Inject> table{
        [](SoakCase& c, Draw& d) {
            c.sim.answers.silentFromAnswer = d.between(1, 8);
            return Fault{
                "logger falls silent at answer " + std::to_string(c.sim.answers.silentFromAnswer), {cEX_NO_ANSWER}};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.answers.badChecksumAnswers = d.between(1, 12);
            return Fault{"bad checksum on the first " + std::to_string(c.sim.answers.badChecksumAnswers) + " answers",
                {cEX_NO_ANSWER}};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.answers.errorBitCommand = d.between(1, 3);
            return Fault{
                "error bit on command " + std::to_string(c.sim.answers.errorBitCommand), {cEX_LOGGER_NOT_READY}};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.line.shortAnswer = static_cast<std::size_t>(d.between(1, 7));
            return Fault{"answers cut to " + std::to_string(c.sim.line.shortAnswer) + " bytes", {cEX_NO_ANSWER}};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.line.pieceSize = static_cast<std::size_t>(d.between(1, 7));
            return Fault{"frames in pieces of " + std::to_string(c.sim.line.pieceSize) + " bytes", {}};
        },
        // The worker purges the stale frame before its next command, unless
        // the line brings it in pieces (drawn just before): then its rest
        // arrives after the purge and is taken for the start of the next
        // answer, or of the module's POR after the switch to pass-through.
        [](SoakCase& c, Draw&) {
            c.sim.line.staleAfterAnswer = true;
            std::vector<int> codes;
            if (c.sim.line.pieceSize > 0)
                codes = {cEX_NO_ANSWER, cEX_LOGGER_NOT_READY, cEX_KE_TIMEOUT, cEX_KE_CRC, cEX_KE_POR};
            return Fault{"a stale frame after each answer", codes};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.line.noiseRate = d.logBetween(0.0002, 0.005);
            c.sim.line.noiseSeed = d.word();
            std::vector<int> codes = kNoiseCodes4;
            if (c.kind() == 5)
                codes.push_back(cEX_OTHER);
            return Fault{
                "line noise " + number(c.sim.line.noiseRate) + " seed " + std::to_string(c.sim.line.noiseSeed), codes};
        },
        [](SoakCase& c, Draw& d) {
            c.cancelAtMs = static_cast<std::uint32_t>(d.between(0, kCancelWithinMs));
            return Fault{"Cancel at " + number(*c.cancelAtMs / 1000.0) + " s", {cEX_CANCELLED}};
        },
        [](SoakCase& c, Draw& d) {
            switch (d.between(0, 2)) {
            case 0:
                c.sim.identity.loggerVersion = 0x0105;
                return Fault{"logger firmware 1.5, too old", {cEX_NO_UPDATE}};
            case 1:
                c.sim.identity.loggerClass = 26100;
                return Fault{"a logger of another class", {cEX_NO_UPDATE}};
            default:
                c.sim.identity.updateClass = 26160;
                return Fault{"a module of another update class", {cEX_NO_IMAGE}};
            }
        },
    };
    return table;
}

// Faults of a kind-4 module and its bootloader.
const std::vector<Inject>& directTransferFaults()
{
    using Por = sim::ModuleFaults::Por;
    using Step = sim::ModuleFaults::Step;
    static const std::vector<Inject> table{
        [](SoakCase& c, Draw& d) {
            static const char* const names[]
                = {"not ready", "bad checksum", "missing", "cut to 10 bytes", "cut to 11 bytes"};
            const int which = d.between(0, 4);
            auto& f = c.sim.moduleFaults;
            if (which < 3)
                f.por = which == 0 ? Por::NotReady : which == 1 ? Por::BadChecksum : Por::Missing;
            else
                f.porLength = static_cast<std::size_t>(which + 7);
            return Fault{std::string("POR ") + names[which], {cEX_KE_TIMEOUT, cEX_KE_CRC, cEX_KE_POR}};
        },
        [](SoakCase& c, Draw& d) {
            static const char* const names[] = {"", "begin", "data", "end"};
            auto& f = c.sim.moduleFaults;
            f.failCommand = static_cast<Step>(d.between(1, 3));
            f.failNumber = d.between(1, 3);
            f.failResult = d.chance(0.5) ? sim::kFatal : sim::kRejected;
            return Fault{std::string(names[static_cast<int>(f.failCommand)]) + " command "
                    + std::to_string(f.failNumber) + " answered " + std::to_string(f.failResult),
                {f.failResult == sim::kFatal ? cEX_KE_STATUS11 : cEX_KE_STATUS}};
        },
        [](SoakCase& c, Draw&) {
            c.sim.moduleFaults.statusFrames = true;
            return Fault{"status frames before the answers", {}};
        },
        [](SoakCase& c, Draw&) {
            c.sim.moduleFaults.identityUnchanged = true;
            return Fault{"module keeps reporting its old firmware", {cEX_UPDATE_FAILED}};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.moduleFaults.dropAfterData = d.between(1, dataCommands(c));
            return Fault{
                "line dead at data command " + std::to_string(c.sim.moduleFaults.dropAfterData), {cEX_KE_TIMEOUT}};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.moduleFaults.statusOnlyFromData = d.between(1, dataCommands(c));
            return Fault{
                "only status frames from data command " + std::to_string(c.sim.moduleFaults.statusOnlyFromData),
                {cEX_KE_TIMEOUT}};
        },
    };
    return table;
}

// Faults of a kind-5 module's DFU bootloader. A DFU tool that fails leaves
// the module with its old firmware (45); one that the target kept waiting
// runs into its time limit (0); a target nobody finished talking to may keep
// the line, so the logger does not answer (30).
const std::vector<Inject>& dfuFaults()
{
    static const std::vector<int> kStalled{cEX_OTHER, cEX_NO_ANSWER, cEX_UPDATE_FAILED};
    static const std::vector<Inject> table{
        [](SoakCase& c, Draw& d) {
            c.sim.dfuFaults.silentFromRequest = d.between(1, 80);
            return Fault{
                "DFU target silent from request " + std::to_string(c.sim.dfuFaults.silentFromRequest), kStalled};
        },
        [](SoakCase& c, Draw& d) {
            c.sim.dfuFaults.silentAtDataObject = d.between(1, 3);
            return Fault{
                "DFU target silent at data object " + std::to_string(c.sim.dfuFaults.silentAtDataObject), kStalled};
        },
        [](SoakCase& c, Draw& d) {
            auto& f = c.sim.dfuFaults;
            f.failStep = d.chance(0.5) ? sim::DfuFaults::Step::Create : sim::DfuFaults::Step::Execute;
            f.failDataObject = d.between(1, 3);
            f.repeat = f.repeat || d.chance(0.5);
            return Fault{std::string(f.failStep == sim::DfuFaults::Step::Create ? "create" : "execute")
                    + " of data object " + std::to_string(f.failDataObject) + " fails",
                {cEX_UPDATE_FAILED}};
        },
        [](SoakCase& c, Draw& d) {
            auto& f = c.sim.dfuFaults;
            f.badCrcDataObject = d.between(1, 3);
            f.repeat = f.repeat || d.chance(0.5);
            return Fault{"wrong CRC in data object " + std::to_string(f.badCrcDataObject), {cEX_UPDATE_FAILED}};
        },
        [](SoakCase& c, Draw&) {
            c.sim.dfuFaults.noProtocolVersion = true;
            return Fault{"no protocol version request", {}};
        },
        // A bootloader busy with its flash: slower than the tool's 1 s for
        // other requests, well inside its waits for create and execute.
        [](SoakCase& c, Draw& d) {
            auto& f = c.sim.dfuFaults;
            if (d.chance(0.5)) {
                f.createMs = static_cast<std::uint32_t>(d.between(1050, 1300));
                return Fault{"create answered after " + std::to_string(f.createMs) + " ms", {}};
            }
            f.executeMs = static_cast<std::uint32_t>(d.between(1050, 1400));
            return Fault{"execute answered after " + std::to_string(f.executeMs) + " ms", {}};
        },
        [](SoakCase& c, Draw&) {
            c.sim.moduleFaults.identityUnchanged = true;
            return Fault{"module keeps reporting its old firmware", {cEX_UPDATE_FAILED}};
        },
    };
    return table;
}

void injectFrom(const std::vector<Inject>& table, SoakCase& c, Draw& d)
{
    for (const auto& inject : table) {
        if (d.chance(kFaultChance))
            c.faults.push_back(inject(c, d));
    }
}

} // namespace

bool SoakCase::explains(int code) const
{
    return std::ranges::any_of(faults, [code](const Fault& f) { return std::ranges::count(f.explains, code) > 0; });
}

std::string SoakCase::describe() const
{
    std::string text = "seed " + std::to_string(seed) + ": kind " + std::to_string(kind()) + ", "
        + (kind() == 5 ? "firmware " : "image data ") + std::to_string(imageBytes) + " bytes, "
        + std::to_string(maxRepeats) + " repeats at most; ";
    if (faults.empty())
        return text + "no faults";
    text += "faults:";
    for (std::size_t i = 0; i < faults.size(); ++i)
        text += (i ? ", " : " ") + faults[i].what;
    return text;
}

SoakCase drawCase(std::uint32_t seed)
{
    Draw d(seed);
    SoakCase c;
    c.seed = seed;
    c.sim.moduleKind = d.chance(0.5) ? 4 : 5;
    // Kind 4: up to a handful of 1024-byte blocks; kind 5: up to three data objects.
    c.imageBytes = c.kind() == 4 ? static_cast<std::size_t>(d.between(1, 1500)) * 4
                                 : static_cast<std::size_t>(d.between(1, 3 * 4096));
    c.maxRepeats = d.between(0, 2);
    injectFrom(commonFaults(), c, d);
    injectFrom(c.kind() == 4 ? directTransferFaults() : dfuFaults(), c, d);
    return c;
}

} // namespace zel::soak
