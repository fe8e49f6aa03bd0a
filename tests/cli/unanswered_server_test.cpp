// zel-update-cli with a records server that does not answer, as a process
// against the simulated logger: behind a name server that never answers (the
// machine's resolver swapped for a silent one in the program's own mount
// namespace, tests/support/silent_resolver.h), and a server that takes the
// connection and never answers. An update ends within its exit wait after
// its result, a listing within its exit wait more than a listing of the
// local history takes, and each says in plain words what did not answer,
// once, as README.md shows it. The test gives the program a shorter exit wait
// than its 3 s.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/cli_fast_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/readme_block.h"
#include "tests/support/silent_server.h"
#include "tests/support/silent_resolver.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;
using test::SilentServer;

constexpr auto kExitWait = 1000ms;
// What a loaded two-core machine may add to the program's own waits.
constexpr auto kSlack = 2000ms;

// `text` with the length of each wait it names ("within 1 s", "within 0.9 s")
// as "within N s": a warning names how long the sender had waited when the
// program's end cut it short, which depends on the machine's pace.
std::string withoutSeconds(std::string text)
{
    static constexpr std::string_view kWithin = "within ";
    for (auto at = text.find(kWithin); at != std::string::npos; at = text.find(kWithin, at + 1)) {
        const auto digits = at + kWithin.size();
        const auto end = text.find_first_not_of("0123456789.", digits);
        if (end != digits && end != std::string::npos && text.compare(end, 2, " s") == 0)
            text.replace(digits, end - digits, "N");
    }
    return text;
}

// The sender's warning for the one record of an update, with its wait as
// "within N s".
std::string warningOf(const std::string& shown, const std::string& why)
{
    return "zel-update-cli: warning: Update records not sent to the records server " + shown + ": " + why
        + "; 1 record waits in the local history and goes out once the records server can be reached again.\n";
}

struct Ran {
    int status;
    std::string errors;
    Clock::duration took; // from its start, or from its result line to its end
};

class UnansweredServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = test::SilentResolver::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        resolver.emplace();
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("ZEL_TEST_RECORDS_EXIT_MS", std::to_string(kExitWait.count()).c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ZEL_TEST_RECORDS_EXIT_MS");
        fs::remove_all(folder);
    }

    // The program behind the silent name server, timed from its start.
    Ran cli(const std::vector<std::string>& args)
    {
        const auto [program, wrapped] = resolver->command(kCli, args);
        const auto started = Clock::now();
        ChildProcess process(program, wrapped);
        const int status = process.wait(30000);
        return {status, process.errors(), Clock::now() - started};
    }

    // An update with `more`, timed from its result line to its end.
    Ran update(const std::string& db, const std::vector<std::string>& more)
    {
        sim::LoggerSim logger;
        std::vector<std::string> args{"--port", logger.portPath(), "--yes", "--history-db", db};
        args.insert(args.end(), more.begin(), more.end());
        const auto [program, wrapped] = resolver->command(kCli, args);
        ChildProcess process(program, wrapped);
        std::optional<Clock::time_point> result;
        while (const auto line = process.nextLine(60000)) {
            if (line->ends_with("Update WLAN ZEL5x0R2 V1.10 succesfully completed."))
                result = Clock::now();
        }
        const int status = process.wait();
        EXPECT_TRUE(result) << "no result line: " << process.errors();
        return {status, process.errors(), Clock::now() - result.value_or(Clock::now())};
    }

    std::optional<test::SilentResolver> resolver;
    fs::path folder = fs::temp_directory_path() / ("zel-unanswered-" + std::to_string(::getpid()));
};

TEST_F(UnansweredServer, AnUpdateAndAListingEndWithinTheExitWaitAndSayOnceWhatDidNotAnswer)
{
    const SilentServer silent;
    const struct {
        const char* name;
        std::string url;
        std::string shown; // the address as the program names it
        std::string why;
    } cases[] = {
        {"a name server that never answers", "postgresql://bench@records.example/zel",
            "host=records.example dbname=zel user=bench",
            "the name lookup of records.example did not answer within N s"},
        {"a server that never answers", "host=127.0.0.1 port=" + std::to_string(silent.port()) + " dbname=zel",
            "host=127.0.0.1 port=" + std::to_string(silent.port()) + " dbname=zel", "no answer within N s"},
    };
    for (const auto& c : cases) {
        const std::string db = (folder / (std::string(c.name) + ".db")).string();
        const std::string warning = warningOf(c.shown, c.why);

        const Ran updated = update(db, {"--records-url", c.url});
        EXPECT_EQ(updated.status, 0) << c.name << ": the update's own status";
        EXPECT_LT(updated.took, kExitWait + kSlack) << c.name << ": from the result to the end";
        EXPECT_EQ(withoutSeconds(updated.errors), warning) << c.name;

        const Ran local = cli({"--history", "--history-db", db});
        ASSERT_EQ(local.status, 0) << c.name << ": " << local.errors;
        const Ran listed = cli({"--history", "--history-db", db, "--records-url", c.url});
        EXPECT_EQ(listed.status, 1) << c.name;
        EXPECT_LT(listed.took, local.took + kExitWait + kSlack) << c.name;
        EXPECT_EQ(withoutSeconds(listed.errors),
            warning + "zel-update-cli: records server " + c.shown + " not read: " + c.why + ".\n")
            << c.name;
        std::string reached = c.why;
        reached.replace(reached.find("N s"), 1, "1");
        EXPECT_NE(listed.errors.find(" not read: " + reached + ".\n"), std::string::npos)
            << c.name << ": the listing gives the server its exit wait to be reached: " << listed.errors;
    }
    EXPECT_GT(resolver->queries(), 0) << "the name lookups went to the silent name server";
    EXPECT_EQ(withoutSeconds(test::readmeBlock(ZEL_README, "once, not once\nper record:")),
        warningOf(cases[0].shown, cases[0].why))
        << "README.md shows the warning as the program gives it";
}

} // namespace
} // namespace zel
