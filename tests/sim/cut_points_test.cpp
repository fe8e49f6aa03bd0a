// The cut points of the simulated logger: each step of the table by its name,
// with its count and as a torn answer; the list of every cut point of an
// update of the embedded image and of a kind-5 firmware; and the cutter
// striking once, at the step and count it names.

#include "tools/logger-sim/cut_points.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "catalogue/embedded_image.h"

namespace zel::sim {
namespace {

TEST(CutPoints, EveryStepOfTheTableIsTakenByItsNameAndCount)
{
    for (const auto& step : kCutSteps) {
        SCOPED_TRACE(std::string(step.name));
        const std::string name(step.name);
        const auto bare = parseCutPoint(name);
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->at, step.at);
        // A bare name means the first occurrence, object or write; for the other kinds of step the
        // count stays 0.
        EXPECT_EQ(bare->count,
            step.count == CutCount::Nth || step.count == CutCount::Object || step.count == CutCount::Write ? 1 : 0);
        const auto counted = parseCutPoint(name + ":7");
        EXPECT_EQ(counted.has_value(), step.count != CutCount::None);
        if (counted) {
            EXPECT_EQ(counted->count, 7);
        }
        // The last number is the bytes sent before the tear, and the count stands before it only
        // where the step takes one: "answer-torn:data:7:5" is the seventh data command, torn after
        // 5 bytes. A tornAt of 0 marks a step that has no answer to tear.
        const auto torn = parseCutPoint("answer-torn:" + name + (counted ? ":7" : "") + ":5");
        EXPECT_EQ(torn.has_value(), step.tornAt > 0);
        if (torn) {
            EXPECT_EQ(*torn, (CutPoint{step.at, counted ? 7 : bare->count, 5}));
        }
        EXPECT_THAT(cutStepsHelp(), testing::HasSubstr(std::string(step.help)));
    }
}

TEST(CutPoints, TextThatNamesNoCutPointIsRefused)
{
    // Data commands count from 1, so "data:0" is refused, while restart counts seconds from 0 and
    // refuses only what is below. A second number needs the answer-torn prefix, and that prefix
    // needs a byte number as well as a step whose answer can be torn.
    for (const char* text : {"", "data:", "data:x", "data:0", "data:-1", "data:1:2", "restart:-1", "bogus",
             "pass-through:1", "answer-torn:", "answer-torn:data", "answer-torn:data:3:x", "answer-torn:por-ack:1",
             "answer-torn:before-create-data:1:2", "answer-torn:bogus:1"}) {
        EXPECT_FALSE(parseCutPoint(text)) << text;
    }
}

// Every point once, each as its text gives it back, of the steps in `steps` only.
void expectWellFormed(const std::vector<CutPoint>& points, std::initializer_list<CutAt> outside)
{
    // `outside` names steps that must not occur in the list, such as those of the other kind of
    // update; a step in neither place is not reported here.
    std::set<std::string> texts;
    for (const auto& point : points) {
        const std::string text = cutPointText(point);
        // The text must parse back to an equal point, count and torn bytes included, since a point
        // is handed over as text.
        EXPECT_EQ(parseCutPoint(text), point) << text;
        EXPECT_TRUE(texts.insert(text).second) << "twice: " << text;
        EXPECT_EQ(std::count(outside.begin(), outside.end(), point.at), 0) << text;
    }
}

// The counts of the plain (not torn) points of step `at`, in order.
std::vector<int> countsOf(const std::vector<CutPoint>& points, CutAt at)
{
    std::vector<int> counts;
    for (const auto& point : points) {
        // A torn point carries the same step and count as its plain one, so counting both would
        // show each number twice.
        if (point.at == at && !point.tornAfter)
            counts.push_back(point.count);
    }
    return counts;
}

// For last = 3 this gives 1, 2, 3, the form in which countsOf returns a step that is cut at each
// occurrence.
std::vector<int> oneTo(int last)
{
    std::vector<int> counts(static_cast<std::size_t>(last));
    for (int i = 0; i < last; ++i)
        counts[static_cast<std::size_t>(i)] = i + 1;
    return counts;
}

TEST(CutPoints, AKindFourUpdateOfTheEmbeddedImageIsCutAtEveryStep)
{
    const auto storedSize = static_cast<std::size_t>(embeddedImages()[0].storedSize);
    // Rounded up, as a last block that is not full still takes a command: 1025 bytes make 2.
    const int dataCommands = static_cast<int>((storedSize + 1023) / 1024);
    const auto points = kind4CutPoints(storedSize);
    expectWellFormed(points, {CutAt::BeforeCreateData, CutAt::AfterExecuteCommand, CutAt::AfterWriteData});
    EXPECT_EQ(countsOf(points, CutAt::Data), oneTo(dataCommands));
    EXPECT_EQ(countsOf(points, CutAt::Command3Index0), (std::vector<int>{1, 2})) << "before and after the update";
    // Restart points are seconds from 0, so 1 to 25 becomes 0 to 24.
    std::vector<int> seconds = oneTo(25);
    std::ranges::for_each(seconds, [](int& s) { --s; });
    EXPECT_EQ(countsOf(points, CutAt::Restart), seconds);
    // These steps happen once in an update, so each has exactly one plain point.
    for (const CutAt at : {CutAt::Command1, CutAt::Command2, CutAt::PassThrough, CutAt::Por, CutAt::PorAck,
             CutAt::Begin, CutAt::End, CutAt::EndAnswer, CutAt::Reopen}) {
        EXPECT_EQ(countsOf(points, at).size(), 1U) << cutStep(at).name;
    }
    // One torn answer of each data command, after as many bytes as the table says.
    const auto tornData = std::ranges::count_if(
        points, [](const CutPoint& p) { return p.at == CutAt::Data && p.tornAfter == cutStep(CutAt::Data).tornAt; });
    EXPECT_EQ(tornData, dataCommands);
}

TEST(CutPoints, AKindFiveUpdateIsCutAtEveryObjectAndWrite)
{
    // Two full objects of 4096 bytes and a third of 100, so the object steps below count to 3 and
    // the short last object is covered too.
    const std::size_t firmwareSize = 2 * 4096 + 100;
    const auto points = kind5CutPoints(150, firmwareSize);
    expectWellFormed(points, {CutAt::Por, CutAt::Data, CutAt::End});
    for (const CutAt at : {CutAt::BeforeCreateData, CutAt::AfterCreateData, CutAt::BeforeCrcData, CutAt::AfterCrcData,
             CutAt::BeforeExecuteData, CutAt::AfterExecuteData}) {
        EXPECT_EQ(countsOf(points, at), oneTo(3)) << cutStep(at).name;
    }
    // 8292 bytes in writes of 64 make 130. Counting object by object gives the same, 64 + 64 + 2,
    // because 4096 is a multiple of 64.
    EXPECT_EQ(countsOf(points, CutAt::BeforeWriteData), oneTo(static_cast<int>((firmwareSize + 63) / 64)));
    // The 150 bytes take writes of 64, 64 and 22.
    EXPECT_EQ(countsOf(points, CutAt::AfterWriteCommand), oneTo(3)) << "150 bytes of init packet";
    EXPECT_EQ(countsOf(points, CutAt::Reopen).size(), 1U);
    EXPECT_EQ(countsOf(points, CutAt::Restart), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "the 8 s after the tool";
}

// When the simulator gives 0, the cutter counts the occurrences of its own step: "data:3" strikes
// at index 3, the third Data, and the Begin between them does not count. When it gives a number,
// that number decides: "before-create-data:2" never strikes, though the step is reached twice,
// because both times it is object 1.
TEST(CutPoints, TheCutterStrikesOnceAtTheStepAndCountItNames)
{
    const struct {
        const char* point;
        std::vector<std::pair<CutAt, int>> reached; // in order, with the number the simulator gives
        int strikesAt; // index into reached; -1: never
        std::optional<std::size_t> torn;
    } cases[] = {
        {"data:3", {{CutAt::Data, 0}, {CutAt::Begin, 0}, {CutAt::Data, 0}, {CutAt::Data, 0}, {CutAt::Data, 0}}, 3,
            std::nullopt},
        {"answer-torn:command-3-0:2:5",
            {{CutAt::Command3Index0, 0}, {CutAt::Command3Index1, 0}, {CutAt::Command3Index0, 0}}, 2, 5},
        {"restart:2", {{CutAt::Restart, 0}, {CutAt::Restart, 1}, {CutAt::Restart, 2}, {CutAt::Restart, 3}}, 2,
            std::nullopt},
        {"after-execute-data:2", {{CutAt::AfterExecuteData, 1}, {CutAt::AfterExecuteData, 2}}, 1, std::nullopt},
        {"before-create-data:2", {{CutAt::BeforeCreateData, 1}, {CutAt::BeforeCreateData, 1}}, -1, std::nullopt},
        {"por", {{CutAt::Por, 0}, {CutAt::Por, 0}}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        // A new cutter for each case, since it remembers how often its step was reached and
        // whether it has struck.
        Cutter cutter(parseCutPoint(c.point));
        for (std::size_t i = 0; i < c.reached.size(); ++i) {
            const auto action = cutter.reach(c.reached[i].first, c.reached[i].second);
            // Checked at every index, so a second strike fails as well: "por" is reached twice and
            // must cut only the first time.
            EXPECT_EQ(action.cut, static_cast<int>(i) == c.strikesAt) << i;
            if (action.cut) {
                EXPECT_EQ(action.tornAfter, c.torn);
            }
        }
    }
    EXPECT_FALSE(Cutter().reach(CutAt::Command1).cut) << "no cut point";
}

} // namespace
} // namespace zel::sim
