/*
 * Turns the text of a cut point into a CutPoint and back, lists the cut points an update passes,
 * and decides during a run when the line goes. All of it rests on the rows of kCutSteps: the count
 * kind of a step sets its first number and who does the counting, and its tornAt says whether a
 * torn answer exists. A Cutter takes one point and compares the steps reported to reach() with it
 * until it has struck once.
 */
#include "tools/logger-sim/cut_points.h"

#include <algorithm>
#include <charconv>

namespace zel::sim {
namespace {

constexpr std::string_view kTorn = "answer-torn:";
constexpr std::size_t kBlockSize = 1024; // the updater's data commands
constexpr std::size_t kObjectSize = 4096; // the DFU tool's data objects
constexpr std::size_t kWritePacket = 64; // data in one write at the target's MTU
// The updater's wait for the module to restart after a kind-4 transfer and
// after a run of the DFU tool.
constexpr int kKind4RestartSeconds = 25;
constexpr int kKind5RestartSeconds = 8;

// Takes the whole text or nothing: from_chars stops at the first character that is no digit, so
// "17x" fails on the end check, and empty or overflowing text fails on the error.
std::optional<int> number(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

const CutStep* stepNamed(std::string_view name)
{
    for (const auto& step : kCutSteps) {
        if (step.name == name)
            return &step;
    }
    return nullptr;
}

// The lowest count of a step, which is also its count when the text gives none. Steps without a
// count get 0 in the parser and in the lists alike, so a parsed point compares equal to the listed
// one.
int firstCount(CutCount count)
{
    return count == CutCount::Second || count == CutCount::None ? 0 : 1;
}

// "STEP" or "STEP:N".
std::optional<CutPoint> stepAndCount(std::string_view text)
{
    const auto colon = text.find(':');
    const CutStep* step = stepNamed(text.substr(0, colon));
    if (!step)
        return std::nullopt;
    CutPoint point{step->at, firstCount(step->count), std::nullopt};
    if (colon == std::string_view::npos)
        return point;
    const auto count = number(text.substr(colon + 1));
    // "data:0" is refused and "restart:0" taken, because seconds start at 0 and the other counts
    // at 1. A step that comes once takes no count at all, so "begin:1" is refused too.
    if (step->count == CutCount::None || !count || *count < firstCount(step->count))
        return std::nullopt;
    point.count = *count;
    return point;
}

// The points of step `at` with counts first..last, and a torn answer of each
// when the step is at one.
void addPoints(std::vector<CutPoint>& points, CutAt at, int first, int last)
{
    const CutStep& step = cutStep(at);
    for (int count = first; count <= last; ++count) {
        points.push_back({at, count, std::nullopt});
        if (step.tornAt > 0)
            points.push_back({at, count, step.tornAt});
    }
}

void addPoint(std::vector<CutPoint>& points, CutAt at)
{
    const int count = firstCount(cutStep(at).count);
    addPoints(points, at, count, count);
}

// Rounds up: 1024 bytes make 1 block and 1025 make 2. Size 0 gives 0, and addPoints from 1 to 0
// then adds nothing.
int piecesOf(std::size_t size, std::size_t piece)
{
    return static_cast<int>((size + piece - 1) / piece);
}

// What the updater asks the logger before the pass-through, in its order.
void addIdentification(std::vector<CutPoint>& points)
{
    for (const CutAt at : {CutAt::Command1, CutAt::Command3Index2, CutAt::Command3Index0, CutAt::Command3Index1,
             CutAt::Command2, CutAt::PassThrough})
        addPoint(points, at);
}

// The restart, each second of the updater's wait for it, and its check of the new firmware.
void addCheck(std::vector<CutPoint>& points, int waitSeconds)
{
    addPoints(points, CutAt::Restart, 0, waitSeconds - 1);
    addPoint(points, CutAt::Reopen);
    // addIdentification already lists the first time this command comes. The Cutter counts
    // arrivals over the whole run, so the check after the restart is number 2.
    addPoints(points, CutAt::Command3Index0, 2, 2);
}

} // namespace

std::optional<CutPoint> parseCutPoint(std::string_view text)
{
    if (!text.starts_with(kTorn))
        return stepAndCount(text);
    text.remove_prefix(kTorn.size());
    // The byte count is behind the last colon, as the step may carry a count of its own:
    // "data:17:5" splits into "data:17" and 5. "data:5" therefore means count 1 torn after 5
    // bytes, not count 5.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto point = stepAndCount(text.substr(0, colon));
    const auto bytes = number(text.substr(colon + 1));
    if (!point || !bytes || cutStep(point->at).tornAt == 0)
        return std::nullopt;
    point->tornAfter = static_cast<std::size_t>(*bytes);
    return point;
}

std::string cutPointText(const CutPoint& point)
{
    const CutStep& step = cutStep(point.at);
    // Appended piece by piece: GCC 12 at -O3 takes a sum of a literal and a
    // temporary string for an overflow.
    std::string text(point.tornAfter ? kTorn : "");
    text += step.name;
    if (step.count != CutCount::None) {
        text += ':';
        text += std::to_string(point.count);
    }
    if (point.tornAfter) {
        text += ':';
        text += std::to_string(*point.tornAfter);
    }
    return text;
}

std::string cutStepsHelp()
{
    std::string text;
    for (const auto& step : kCutSteps) {
        std::string name(step.name);
        if (step.count != CutCount::None)
            name += step.count == CutCount::Second ? ":S" : "[:N]";
        name.resize(std::max<std::size_t>(name.size() + 1, 26), ' ');
        text += "    " + name + std::string(step.help) + (step.tornAt > 0 ? " (can be torn)" : "") + "\n";
    }
    return text;
}

std::vector<CutPoint> kind4CutPoints(std::size_t storedSize)
{
    std::vector<CutPoint> points;
    addIdentification(points);
    for (const CutAt at : {CutAt::Por, CutAt::PorAck, CutAt::Begin})
        addPoint(points, at);
    addPoints(points, CutAt::Data, 1, piecesOf(storedSize, kBlockSize));
    addPoint(points, CutAt::End);
    addPoint(points, CutAt::EndAnswer);
    addCheck(points, kKind4RestartSeconds);
    return points;
}

std::vector<CutPoint> kind5CutPoints(std::size_t initPacketSize, std::size_t firmwareSize)
{
    std::vector<CutPoint> points;
    addIdentification(points);
    addPoint(points, CutAt::BeforeCreateCommand);
    addPoint(points, CutAt::AfterCreateCommand);
    addPoints(points, CutAt::BeforeWriteCommand, 1, piecesOf(initPacketSize, kWritePacket));
    addPoints(points, CutAt::AfterWriteCommand, 1, piecesOf(initPacketSize, kWritePacket));
    for (const CutAt at : {CutAt::BeforeCrcCommand, CutAt::AfterCrcCommand, CutAt::BeforeExecuteCommand,
             CutAt::AfterExecuteCommand})
        addPoint(points, at);
    const int objects = piecesOf(firmwareSize, kObjectSize);
    for (const CutAt at : {CutAt::BeforeCreateData, CutAt::AfterCreateData, CutAt::BeforeCrcData,
             CutAt::AfterCrcData, CutAt::BeforeExecuteData, CutAt::AfterExecuteData})
        addPoints(points, at, 1, objects);
    // Write packets are numbered through the whole firmware, not per object: 5000 bytes give 2
    // objects but 79 writes.
    addPoints(points, CutAt::BeforeWriteData, 1, piecesOf(firmwareSize, kWritePacket));
    addPoints(points, CutAt::AfterWriteData, 1, piecesOf(firmwareSize, kWritePacket));
    addCheck(points, kKind5RestartSeconds);
    return points;
}

Cutter::Cutter(std::optional<CutPoint> point)
    : point_(point)
{
}

Cutter::Action Cutter::reach(CutAt at, int number)
{
    const CutStep& step = cutStep(at);
    // Counted before the test below, since arrivals that do not cut must still move the number on:
    // for "data:17" the first 16 calls return no cut and the 17th strikes. The number passed in is
    // overwritten here.
    if (step.count == CutCount::Nth)
        number = ++reached_[static_cast<std::size_t>(at)];
    // waitsAt comes first because it makes sure that point_ holds a value before its count is
    // read.
    if (!waitsAt(at) || (step.count != CutCount::None && number != point_->count))
        return {};
    struck_ = true;
    return {true, point_->tornAfter};
}

bool Cutter::waitsAt(CutAt at) const
{
    return point_ && !struck_ && point_->at == at;
}

} // namespace zel::sim
