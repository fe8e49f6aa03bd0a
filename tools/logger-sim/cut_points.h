#pragma once
// Where the simulated logger's line can be cut during an update
// (logger-sim --cut STEP[:N], --cut answer-torn:STEP[:N]:B), and how.
//
// Every step is one row of kCutSteps, in the order of CutAt: its name on the
// command line, its description for --help and what its count N means. The
// simulator reports each step it reaches, with its number, to a Cutter, which
// says whether the line goes now, or (a torn answer) after how many bytes of
// the answer the step is at. A cut strikes once, at the first step that
// matches; the simulator then ends.
//
// Two kinds of cut:
//   - power: the logger loses its power. The simulator writes the module's
//     flash (see flash_state.h), closes the line (the client sees a hang-up)
//     and logger-sim exits with status 3. The logger comes back powered up,
//     not passing through.
//   - cable: the cable is pulled, the logger keeps its power and its
//     pass-through. The line closes in the same way and logger-sim exits with
//     status 4, but the flash file records that the logger is left passing
//     through: a simulator started from it gives the line straight to the
//     module, and the logger answers no command, until it is started with
//     --power-cycle (the logger unplugged and powered up again), which clears
//     the flag.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::sim {

enum class CutAt : std::size_t {
    Command1,
    Command3Index0,
    Command3Index1,
    Command3Index2,
    Command2,
    PassThrough,
    Por,
    PorAck,
    Begin,
    Data,
    End,
    EndAnswer,
    Restart,
    Reopen,
    BeforeCreateCommand,
    AfterCreateCommand,
    BeforeWriteCommand,
    AfterWriteCommand,
    BeforeCrcCommand,
    AfterCrcCommand,
    BeforeExecuteCommand,
    AfterExecuteCommand,
    BeforeCreateData,
    AfterCreateData,
    BeforeWriteData,
    AfterWriteData,
    BeforeCrcData,
    AfterCrcData,
    BeforeExecuteData,
    AfterExecuteData,
};

// What a step's count N says.
enum class CutCount {
    None, // the step comes once in a run
    Nth, // the N-th time the step comes (1)
    Second, // second N of the wait (0)
    Object, // data object N, the one at firmware offset (N-1) x 4096 (1)
    Write, // the write packet at offset (N-1) x 64 of its object type (1)
};

struct CutStep {
    CutAt at;
    std::string_view name;
    std::string_view help;
    CutCount count;
    // >0: the answer the step is at can be torn; a listed torn case sends this many of its bytes.
    std::size_t tornAt;
};

inline constexpr std::size_t kLoggerTorn = 4; // of 8
inline constexpr std::size_t kModuleTorn = 3; // of 6, a long frame with the result
inline constexpr std::size_t kPorTorn = 11; // of 22
inline constexpr std::size_t kDfuTorn = 2; // a response starts 0x60, its op code

inline constexpr std::array<CutStep, 30> kCutSteps{{
    {CutAt::Command1, "command-1", "before the answer to logger command 1 (identity)", CutCount::Nth, kLoggerTorn},
    {CutAt::Command3Index0, "command-3-0", "before the answer to command 3, information 0 (running firmware)",
        CutCount::Nth, kLoggerTorn},
    {CutAt::Command3Index1, "command-3-1", "before the answer to command 3, information 1 (platform)",
        CutCount::Nth, kLoggerTorn},
    {CutAt::Command3Index2, "command-3-2", "before the answer to command 3, information 2 (update class)",
        CutCount::Nth, kLoggerTorn},
    {CutAt::Command2, "command-2", "before the answer to command 2 (pass-through)", CutCount::Nth, kLoggerTorn},
    {CutAt::PassThrough, "pass-through", "after the logger switched to pass-through", CutCount::None, 0},
    {CutAt::Por, "por", "kind 4: instead of the POR", CutCount::None, kPorTorn},
    {CutAt::PorAck, "por-ack", "kind 4: after the acknowledgement of the POR", CutCount::None, 0},
    {CutAt::Begin, "begin", "kind 4: the begin command taken, not answered", CutCount::None, kModuleTorn},
    {CutAt::Data, "data", "kind 4: data command N taken and written to flash, not answered", CutCount::Nth,
        kModuleTorn},
    {CutAt::End, "end", "kind 4: the end command taken (the image whole), not answered", CutCount::None,
        kModuleTorn},
    {CutAt::EndAnswer, "end-answer", "kind 4: after the answer to the end command, before the restart",
        CutCount::None, 0},
    {CutAt::Restart, "restart", "at second S of the wait after the module restarted with a new image",
        CutCount::Second, 0},
    {CutAt::Reopen, "reopen", "at the first byte at 9600 baud after the module restarted (the check)",
        CutCount::None, 0},
    {CutAt::BeforeCreateCommand, "before-create-command", "kind 5: before the create of the command object",
        CutCount::None, 0},
    {CutAt::AfterCreateCommand, "after-create-command", "kind 5: after the create of the command object, answered",
        CutCount::None, kDfuTorn},
    {CutAt::BeforeWriteCommand, "before-write-command", "kind 5: before write packet N of the init packet",
        CutCount::Write, 0},
    {CutAt::AfterWriteCommand, "after-write-command", "kind 5: after write packet N of the init packet, written",
        CutCount::Write, 0},
    {CutAt::BeforeCrcCommand, "before-crc-command", "kind 5: before the CRC request of the command object",
        CutCount::None, 0},
    {CutAt::AfterCrcCommand, "after-crc-command", "kind 5: after the CRC request of the command object, answered",
        CutCount::None, kDfuTorn},
    {CutAt::BeforeExecuteCommand, "before-execute-command", "kind 5: before the execute of the command object",
        CutCount::None, 0},
    {CutAt::AfterExecuteCommand, "after-execute-command",
        "kind 5: after the execute of the command object, answered", CutCount::None, kDfuTorn},
    {CutAt::BeforeCreateData, "before-create-data", "kind 5: before the create of data object N", CutCount::Object,
        0},
    {CutAt::AfterCreateData, "after-create-data", "kind 5: after the create of data object N, answered",
        CutCount::Object, kDfuTorn},
    {CutAt::BeforeWriteData, "before-write-data", "kind 5: before firmware write packet N", CutCount::Write, 0},
    {CutAt::AfterWriteData, "after-write-data", "kind 5: after firmware write packet N, written", CutCount::Write,
        0},
    {CutAt::BeforeCrcData, "before-crc-data", "kind 5: before the CRC request of data object N", CutCount::Object,
        0},
    {CutAt::AfterCrcData, "after-crc-data", "kind 5: after the CRC request of data object N, answered",
        CutCount::Object, kDfuTorn},
    {CutAt::BeforeExecuteData, "before-execute-data", "kind 5: before the execute of data object N",
        CutCount::Object, 0},
    {CutAt::AfterExecuteData, "after-execute-data", "kind 5: after the execute of data object N, answered",
        CutCount::Object, kDfuTorn},
}};

constexpr bool stepsInOrder()
{
    for (std::size_t i = 0; i < kCutSteps.size(); ++i) {
        if (static_cast<std::size_t>(kCutSteps[i].at) != i)
            return false;
    }
    return true;
}
static_assert(stepsInOrder(), "kCutSteps is indexed by CutAt");

inline const CutStep& cutStep(CutAt at)
{
    return kCutSteps[static_cast<std::size_t>(at)];
}

enum class CutMode { Power, Cable };

// One cut: where, which one, and for a torn answer how many of its bytes go out.
struct CutPoint {
    CutAt at = CutAt::Command1;
    int count = 1;
    std::optional<std::size_t> tornAfter;
    bool operator==(const CutPoint&) const = default;
};

// "data:17", "answer-torn:data:17:5", "restart:3"; nothing for text that
// names no step, a count the step has not, or a torn answer of a step that
// is at none.
std::optional<CutPoint> parseCutPoint(std::string_view text);
// The text parseCutPoint takes for the point.
std::string cutPointText(const CutPoint& point);
// The lines of --help that list the steps.
std::string cutStepsHelp();

// Every cut point of an update as the updater runs it: the logger commands
// before and after, the module's steps of a kind-4 image of `storedSize`
// stored bytes (data commands of 1024 bytes) or a kind-5 firmware of
// `firmwareSize` bytes with an init packet of `initPacketSize` bytes
// (objects of 4096, writes of 64 bytes), each second of the updater's wait
// for the restart (25 s after a kind-4 transfer, 8 s after the DFU tool),
// and one torn answer of every step that is at an answer.
std::vector<CutPoint> kind4CutPoints(std::size_t storedSize);
std::vector<CutPoint> kind5CutPoints(std::size_t initPacketSize, std::size_t firmwareSize);

// Says when the line goes.
class Cutter {
public:
    explicit Cutter(std::optional<CutPoint> point = std::nullopt);

    struct Action {
        bool cut = false;
        std::optional<std::size_t> tornAfter; // with cut: send only this many bytes of the answer first
    };
    // The simulator reached the step; `number` counts for Second, Object and
    // Write steps, Nth steps are counted here.
    Action reach(CutAt at, int number = 0);

private:
    bool waitsAt(CutAt at) const;

    std::optional<CutPoint> point_;
    std::array<int, kCutSteps.size()> reached_{};
    bool struck_ = false;
};

} // namespace zel::sim
