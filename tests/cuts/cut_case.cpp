#include "tests/cuts/cut_case.h"

#include <sstream>

#include "catalogue/embedded_image.h"
#include "tests/sim/dfu_requests.h"

namespace zel::cuts {
namespace {

using sim::CutAt;
using sim::CutMode;
using sim::CutPoint;

constexpr std::string_view kPower = "power";
constexpr std::string_view kCable = "cable";
constexpr std::string_view kThen = "then";
// One case in this many of kind 4 is cut a second time during its recovery.
constexpr std::size_t kSecondCutEvery = 10;
// The sample of the normal test run: one case in this many, spread over
// both kinds, both cuts, torn answers and second cuts alike.
constexpr std::size_t kSampleEvery = 40;

std::string_view modeName(CutMode mode)
{
    return mode == CutMode::Power ? kPower : kCable;
}

std::optional<CutMode> modeNamed(std::string_view name)
{
    if (name == kPower)
        return CutMode::Power;
    if (name == kCable)
        return CutMode::Cable;
    return std::nullopt;
}

std::optional<Cut> cutOf(std::string_view mode, std::string_view point)
{
    const auto m = modeNamed(mode);
    const auto p = sim::parseCutPoint(point);
    if (!m || !p)
        return std::nullopt;
    return Cut{*p, *m};
}

// While the logger passes the line through to the module, a pulled cable
// leaves it so; before and after, it leaves the logger as a power loss does.
bool passingThrough(CutAt at)
{
    return (at >= CutAt::PassThrough && at <= CutAt::EndAnswer) || at >= CutAt::BeforeCreateCommand;
}

// Each torn answer of a kind-4 update at one byte, half and all but one
// byte; the cut points list the half (an answer of twice that many bytes).
// Of the data commands only the first, a middle and the last one.
std::vector<CutPoint> kind4Points()
{
    const auto stored = static_cast<std::size_t>(embeddedImages()[0].storedSize);
    const int lastData = static_cast<int>((stored + 1023) / 1024);
    std::vector<CutPoint> points;
    for (const CutPoint& p : sim::kind4CutPoints(stored)) {
        if (!p.tornAfter) {
            points.push_back(p);
            continue;
        }
        if (p.at == CutAt::Data && p.count != 1 && p.count != lastData / 2 && p.count != lastData)
            continue;
        for (const std::size_t bytes : {std::size_t{1}, *p.tornAfter, 2 * *p.tornAfter - 1})
            points.push_back({p.at, p.count, bytes});
    }
    return points;
}

std::vector<CutPoint> kind5Points()
{
    const test::Bytes firmware = test::testFirmware(kKind5FirmwareSize);
    return sim::kind5CutPoints(test::initPacketFor(firmware).size(), firmware.size());
}

// The second cut of the case numbered `index`: a point of the recovery's
// own list, spread over it by the index, by a pulled cable where it can
// leave the logger passing through, for every other case.
Cut secondCut(int kind, std::size_t index)
{
    const auto& points = cutPointsOf(kind);
    const CutPoint point = points[(index * 2654435761U) % points.size()];
    const bool cable = index % 2 == 1 && passingThrough(point.at);
    return {point, cable ? CutMode::Cable : CutMode::Power};
}

void addCases(std::vector<CutCase>& cases, int kind)
{
    for (const CutPoint& point : cutPointsOf(kind)) {
        for (const CutMode mode : {CutMode::Power, CutMode::Cable}) {
            if (mode == CutMode::Cable && !passingThrough(point.at))
                continue;
            CutCase c{kind, {point, mode}, std::nullopt};
            const std::size_t index = cases.size();
            if (kind == 5 || index % kSecondCutEvery == 0)
                c.second = secondCut(kind, index);
            cases.push_back(c);
        }
    }
}

} // namespace

std::string CutCase::text() const
{
    std::string line
        = std::to_string(kind) + " " + std::string(modeName(first.mode)) + " " + sim::cutPointText(first.point);
    if (second)
        line += " " + std::string(kThen) + " " + std::string(modeName(second->mode)) + " "
            + sim::cutPointText(second->point);
    return line;
}

std::optional<CutCase> parseCase(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if ((words.size() != 3 && words.size() != 6) || (words[0] != "4" && words[0] != "5"))
        return std::nullopt;
    CutCase c;
    c.kind = words[0][0] - '0';
    const auto first = cutOf(words[1], words[2]);
    if (!first)
        return std::nullopt;
    c.first = *first;
    if (words.size() == 3)
        return c;
    c.second = cutOf(words[4], words[5]);
    if (words[3] != kThen || !c.second)
        return std::nullopt;
    return c;
}

const std::vector<CutPoint>& cutPointsOf(int kind)
{
    static const std::vector<CutPoint> four = kind4Points();
    static const std::vector<CutPoint> five = kind5Points();
    return kind == 4 ? four : five;
}

std::vector<CutCase> matrixCases()
{
    std::vector<CutCase> cases;
    addCases(cases, 4);
    addCases(cases, 5);
    return cases;
}

std::vector<CutCase> sampledCases()
{
    const auto all = matrixCases();
    std::vector<CutCase> sample;
    for (std::size_t i = 0; i < all.size(); i += kSampleEvery)
        sample.push_back(all[i]);
    return sample;
}

} // namespace zel::cuts
