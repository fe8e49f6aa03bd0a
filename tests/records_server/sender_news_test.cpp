// What the records sender tells (records_server/sender_news.h), without a
// server: which tries give news and which do not, how often the warning
// comes, the counts, and the words, which are README's.

#include "records_server/sender_news.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/readme_block.h"
#include "tests/support/waiting_records.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// TheReadmesLinesAreWhatTheCommandLinePrints compares README's text with lines built from this
// string, so a change here needs the same change in README's example.
const std::string kServer = "host=records.example dbname=zel user=bench";

using Step = std::function<void(SenderNews&)>;

// The step holds `records` by value, so it can run long after this call has returned.
Step sent(std::size_t records)
{
    return [records](SenderNews& news) { news.sent(records); };
}
const Step down = [](SenderNews& news) { news.notSent("connection refused"); };
const Step done = [](SenderNews& news) { news.allSent(); };

// News and warnings are counted apart because a repeated failure gives news again but no second
// warning.
struct Story {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> told; // kind and count of each news
    std::size_t warnings;
};

// GoogleTest finds this by its name and parameter type; without it a failing story would be
// printed as raw bytes.
void PrintTo(const Story& story, std::ostream* os)
{
    *os << story.name;
}

class NewsStory : public ::testing::TestWithParam<Story> {
protected:
    void TearDown() override { fs::remove_all(folder); }

    // The name of a parameterized test holds a slash (test/story), so this path is two levels deep
    // and needs create_directories. The process id keeps test programs that run at the same time
    // apart.
    fs::path folder = fs::temp_directory_path()
        / ("zel-news-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// The history holds two waiting records throughout: the count is the
// history's, whatever the sender sent.
TEST_P(NewsStory, TellsWhatThePeopleAtTheBenchNeedToKnow)
{
    fs::create_directories(folder);
    const UpdateHistory history(folder / "history.db");
    test::fillWithWaitingRecords(history.path(), 2, "north");
    // Both lists stand before `news` because its callbacks hold references to them.
    std::vector<std::string> warnings;
    std::vector<RecordsNews> told;
    SenderNews news(
        kServer, &history, [&warnings](const std::string& line) { warnings.push_back(line); },
        [&told](const RecordsNews& one) { told.push_back(one); });
    // All steps act on one SenderNews, so each story also tests what an earlier step leaves behind
    // for a later one.
    for (const Step& step : GetParam().steps)
        step(news);

    std::vector<std::string> kinds;
    for (const RecordsNews& one : told) {
        const bool waiting = one.kind == RecordsNews::Kind::Waiting;
        // A news without a count becomes a number that no story expects, so it fails the
        // comparison below instead of throwing here.
        kinds.push_back((waiting ? "waiting " : "sent ") + std::to_string(one.count.value_or(-1)));
        EXPECT_EQ(one.line.empty(), !waiting && one.count == 0) << "a line for every news but a trouble gone quietly";
        EXPECT_EQ(one.brief, waiting ? "\u26A0 2 unsent" : "");
    }
    EXPECT_EQ(kinds, GetParam().told);
    EXPECT_EQ(warnings.size(), GetParam().warnings);
}

// A count starts anew at a trouble: after sent(250), down, sent(50) and done, the news says 50,
// not 300. One warning covers failures in a row, and a successful send between two failures earns
// a second one. GoogleTest takes only letters, digits and underscores in the names that the last
// argument returns.
INSTANTIATE_TEST_SUITE_P(Stories, NewsStory,
    ::testing::Values(Story{"NothingWaitedAtTheStart", {done}, {}, 0},
        Story{"WhatAnEarlierStartLeftGoesOut", {sent(2), done}, {"sent 2"}, 0},
        Story{"ARunsRecordAfterThatIsNoNews", {sent(2), done, sent(1), done}, {"sent 2"}, 0},
        Story{"DownTwiceThenUp", {down, down, sent(3), done}, {"waiting 2", "waiting 2", "sent 3"}, 1},
        Story{"CutOffHalfwayCountsWhatWentAfterTheTrouble", {sent(250), down, sent(50), done}, {"waiting 2", "sent 50"},
            1},
        Story{"ReachedInBetweenWarnsAgain", {down, sent(1), down}, {"waiting 2", "waiting 2"}, 2},
        Story{"SentBySomeoneElseTheTroubleGoesQuietly", {down, done, done}, {"waiting 2", "sent 0"}, 1}),
    [](const ::testing::TestParamInfo<Story>& story) { return std::string(story.param.name); });

TEST(SenderNewsWords, OneRecordOrManyOrNoneCounted)
{
    // The three waiting lines share this beginning and differ only after the semicolon, in number
    // and verb.
    const std::string trouble = "Update records not sent to the records server " + kServer + ": connection refused; ";
    EXPECT_EQ(waitingLine(kServer, "connection refused", 1),
        trouble + "1 record waits in the local history and goes out once the records server can be reached again.");
    EXPECT_EQ(waitingLine(kServer, "connection refused", 3),
        trouble + "3 records wait in the local history and go out once the records server can be reached again.");
    EXPECT_EQ(waitingLine(kServer, "connection refused", std::nullopt),
        trouble + "they wait in the local history and go out once the records server can be reached again.");
    EXPECT_EQ(sentLine(kServer, 1), "1 waiting update record sent to the records server " + kServer + ".");
}

// A history that cannot be read: the trouble is told without a count.
TEST(SenderNewsWords, AHistoryThatCannotBeCountedIsToldWithoutACount)
{
    const fs::path file = fs::temp_directory_path() / ("zel-news-" + std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // history is used.
    std::ofstream(file) << "not a history\n";
    const UpdateHistory history(file);
    std::vector<RecordsNews> told;
    // The warning callback is empty here, and notSent must still give its news.
    SenderNews news(kServer, &history, {}, [&told](const RecordsNews& one) { told.push_back(one); });
    news.notSent("connection refused");
    // Removed before the assertions, so a failing ASSERT_EQ leaves no file behind.
    fs::remove(file);
    ASSERT_EQ(told.size(), 1U);
    EXPECT_FALSE(told[0].count);
    EXPECT_EQ(told[0].line, waitingLine(kServer, "connection refused", std::nullopt));
    EXPECT_EQ(told[0].brief, "\u26A0 unsent");
}

TEST(SenderNewsWords, TheReadmesLinesAreWhatTheCommandLinePrints)
{
    // The comparison is exact, down to the program's prefix on each line and the last newline, so
    // new wording in waitingLine or sentLine needs new wording in README.
    const std::string example = test::readmeBlock(ZEL_README, "one line says how many:");
    EXPECT_EQ(example,
        "zel-update-cli: warning: " + waitingLine(kServer, "authentication failed", 3)
            + "\nzel-update-cli: " + sentLine(kServer, 3) + "\n");
}

} // namespace
} // namespace zel
