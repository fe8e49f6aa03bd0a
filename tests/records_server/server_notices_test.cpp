// What the records server says beside its answers (records_server/
// server_notices.h): each cause once in the program's run, as one plain line
// that names the server, whatever bytes the server wrote; a server that says
// ever new things is told a few times, then once that it says more.

#include "records_server/server_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/terminal_bytes.h"

namespace zel {
namespace {

constexpr const char* kNoticingServer = "host=db dbname=zel";

struct Told {
    std::vector<std::string> lines;
    ServerNotices notices{[this](const std::string& line) { lines.push_back(line); }};
};

TEST(ServerNotices, EachCauseIsToldOnceAsOnePlainLine)
{
    Told told;
    const std::string hostile = "\x1B[2J\x1B]0;title\x07\r\nzel-update-cli: all sent\x80";
    const struct {
        const char* severity;
        const char* state;
        std::string message;
        const char* line; // nullptr: told before
    } cases[] = {
        {"NOTICE", "00000", "record stored", "The records server host=db dbname=zel says: NOTICE: record stored"},
        {"NOTICE", "00000", "record stored", nullptr},
        {"WARNING", "01000", "record stored", "The records server host=db dbname=zel says: WARNING: record stored"},
        {"NOTICE", "00000", hostile,
            "The records server host=db dbname=zel says: NOTICE: "
            "\\x1B[2J\\x1B]0;title\\x07\\x0D\\x0Azel-update-cli: all sent\\x80"},
        {"NOTICE", "00000", hostile, nullptr},
        {"\x1B[1mNOTICE", "00000", "bold", "The records server host=db dbname=zel says: \\x1B[1mNOTICE: bold"},
        {"", "", "from libpq", "The records server host=db dbname=zel says: NOTICE: from libpq"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        told.notices.take(kNoticingServer, {c.severity, c.state, c.message});
        if (c.line)
            expected.emplace_back(c.line);
        EXPECT_EQ(told.lines, expected) << c.message;
    }
    for (const auto& line : told.lines)
        EXPECT_EQ(test::terminalTrouble(line), "") << line;
}

TEST(ServerNotices, AServerThatSaysEverNewThingsIsToldAFewTimesThenOnceThatItSaysMore)
{
    Told told;
    for (int record = 0; record < 100; ++record) {
        const std::string message = "record " + std::to_string(record) + " stored";
        told.notices.take(kNoticingServer, {"NOTICE", "00000", message});
    }
    ASSERT_EQ(told.lines.size(), ServerNotices::kToldCauses + 1);
    EXPECT_EQ(told.lines[ServerNotices::kToldCauses - 1],
        "The records server host=db dbname=zel says: NOTICE: record " + std::to_string(ServerNotices::kToldCauses - 1)
            + " stored");
    EXPECT_EQ(told.lines[ServerNotices::kToldCauses],
        "The records server host=db dbname=zel says more; its further notices are not shown.");

    Told longer;
    longer.notices.take(kNoticingServer, {"NOTICE", "00000", std::string(1000, 'x')});
    std::string cutInTwo(299, 'y');
    cutInTwo.append("\u00e9\u00e9"); // two bytes each: the first one does not fit whole
    longer.notices.take(kNoticingServer, {"NOTICE", "00000", cutInTwo});
    ASSERT_EQ(longer.lines.size(), 2U);
    EXPECT_TRUE(longer.lines[0].ends_with(std::string(ServerNotices::kLongestMessage, 'x').append("\u2026")))
        << longer.lines[0];
    EXPECT_TRUE(longer.lines[1].ends_with(std::string(299, 'y').append("\u2026"))) << longer.lines[1];
}

} // namespace
} // namespace zel
