// zel-update-cli as a process against the simulated logger: its report lines,
// its result text and its exit status.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_fast_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/report_line.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using test::ChildProcess;

// The text of a report line, after checking its "hh-nn-ss -> " stamp.
std::string textOf(const std::string& line)
{
    // EXPECT, not ASSERT: a function that returns a value cannot hold a fatal assertion, so a bad
    // stamp is reported and the test goes on.
    EXPECT_TRUE(test::hasTimeStamp(line)) << line;
    // A line no longer than the stamp comes back whole. Without the length check substr() would
    // throw std::out_of_range on a shorter line and hide which line was wrong.
    return line.size() > test::kStampLength ? line.substr(test::kStampLength) : line;
}

// Checks the stamp of every line on the way, so it suits only plain output of a single port. JSON
// lines carry no stamp, and with several ports the port stands before it; those tests read
// cli.lines() themselves.
std::vector<std::string> texts(const ChildProcess& cli)
{
    std::vector<std::string> result;
    for (const auto& line : cli.lines())
        result.push_back(textOf(line));
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // rfind() from position 0 can match only at the very start, so the rest of the text is not
    // searched.
    return text.rfind(prefix, 0) == 0;
}

// Reads report lines until one starts with `prefix`; false if none comes.
bool waitForLine(ChildProcess& cli, const std::string& prefix)
{
    // Lines read here are used up: the next call goes on behind the match. That lets a test wait
    // for the same text twice and know that it was printed twice.
    while (auto line = cli.nextLine(30000)) {
        if (startsWith(textOf(*line), prefix))
            return true;
    }
    return false;
}

TEST(CliProcess, SuccessfulUpdateReportsEveryStepAndExitsZero)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    std::vector<std::string> steps;
    std::vector<int> progress;
    // Progress values are kept apart from the fixed sequence of steps. "Progress 42" gives 42, as
    // the prefix is nine characters long. Lines with POR or CL are cut before their first digit,
    // because the numbers in them are not compared; "Class ..." is not caught, since the
    // comparison is case-sensitive.
    for (const auto& text : texts(cli)) {
        if (startsWith(text, "Progress "))
            progress.push_back(std::stoi(text.substr(9)));
        else if (startsWith(text, "POR") || startsWith(text, "CL"))
            steps.push_back(text.substr(0, text.find_first_of("0123456789")));
        else
            steps.push_back(text);
    }
    const std::vector<std::string> expected{
        "Start at serial port \"" + logger.portPath() + "\"",
        "Class 26145 [ZEL520Rx]",
        "Version 2.5",
        "Update class 26153 [WLAN ZEL5x0R2]",
        "Platform 18 [NINA]",
        "Print 31 [NINA W1 UART]",
        "Class 26153 [WLAN ZEL5x0R2]",
        "Version 1.9",
        "Print 31 [NINA W1 UART]",
        "Platform 18 [NINA]",
        "Check WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0",
        "Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0",
        "POR",
        "CL",
        "Class 26153 [WLAN ZEL5x0R2]",
        "Version 1.10",
        "Update WLAN ZEL5x0R2 V1.10 succesfully completed.",
    };
    // Comparing the whole vector fixes the order too: a missing, extra or moved line fails. The
    // module's class and version stand in it both before and after the transfer, 1.9 and then
    // 1.10.
    EXPECT_EQ(steps, expected);
    // Progress only on change, up to 99: 100 is the module's own work.
    ASSERT_FALSE(progress.empty());
    // Sorted still allows equal neighbours, and adjacent_find() rules those out, so together the
    // values must rise strictly: 5, 5, 9 passes the first check and fails the second.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
    EXPECT_EQ(progress.back(), 99);
}

// One row of the failure table: the simulator to build, the arguments that follow --port, and how
// the run must end.
struct FailureCase {
    // Only labels the messages of a failed check.
    const char* name;
    sim::SimOptions options;
    std::vector<std::string> extraArgs;
    int status;
    // The whole text of the last output line, without its stamp.
    const char* lastLine;
};

// Default options with nothing but the class changed, as one expression that fits into a table
// row.
sim::SimOptions loggerClass(std::uint16_t value)
{
    sim::SimOptions options;
    options.identity.loggerClass = value;
    return options;
}

TEST(CliProcess, FailuresEndWithTheirTextAndCode)
{
    const FailureCase cases[] = {
        {"another logger", loggerClass(26135), {"--yes"}, 40,
            "Aborted because no update is available for this logger!"},
        {"read info only", sim::SimOptions{}, {"--read-info-only"}, 70, "Only read update info!"},
    };
    for (const auto& c : cases) {
        // A new simulator for each row, so that its list of frames holds this run's traffic and
        // nothing from the row before.
        sim::LoggerSim logger(c.options);
        std::vector<std::string> args{"--port", logger.portPath()};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(), c.status) << c.name << cli.errors();
        ASSERT_FALSE(cli.lines().empty()) << c.name;
        EXPECT_EQ(textOf(cli.lines().back()), c.lastLine) << c.name;
        // Looked at after wait(), when the program can send nothing more. Both rows have to stop
        // before the module is reached, so no frame may begin with the byte that switches the
        // logger over.
        for (const auto& frame : logger.framesFromClient())
            EXPECT_NE(frame[0], 0x82) << c.name << ": the logger was switched to pass-through";
    }
}

TEST(CliProcess, MissingPortFailsWithTenAndSaysWhy)
{
    ChildProcess cli(kCli, {"--port", "/dev/zel-missing", "--yes"});
    EXPECT_EQ(cli.wait(), 10);
    const auto lines = texts(cli);
    // Fatal, because the lines are indexed below: the start, the reason and the result, in that
    // order.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "Start at serial port \"/dev/zel-missing\"");
    EXPECT_TRUE(startsWith(lines[1], "There is no port /dev/zel-missing")) << lines[1];
    EXPECT_EQ(lines[2], "Aborted because serial port \"/dev/zel-missing\" is not ready!");
}

// The update goes on to its verified end when its output goes away halfway
// through the transfer: the module is never left half-written.
struct LostOutput {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*lose)(ChildProcess& cli);
};

TEST(CliProcess, LosingTheOutputMidTransferDoesNotStopTheUpdate)
{
    // Both losses end a process by default: writing to a pipe without a reader raises SIGPIPE, and
    // SIGHUP terminates. The program has to withstand each of them to reach its normal exit.
    const LostOutput cases[] = {
        {"closed pipe", [](ChildProcess& cli) { cli.closeOutput(); }},
        {"hang-up", [](ChildProcess& cli) { cli.signal(SIGHUP); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LoggerSim logger;
        ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
        // The first progress line shows that the transfer is under way; without this wait the
        // output could vanish before there is anything to interrupt.
        ASSERT_TRUE(waitForLine(cli, "Progress "));
        c.lose(cli);
        // With the output gone, the exit status and the commands the simulator received are the
        // evidence that is left.
        EXPECT_EQ(cli.wait(60000), 0);
        const auto commands = logger.moduleCommands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().code, 0x0D) << "the transfer ran to its end command";
    }
}

TEST(CliProcess, TerminateCancelsLikeCtrlC)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_TRUE(waitForLine(cli, "Progress "));
    cli.signal(SIGTERM);
    // An exit status of its own and a last line show that the program handled SIGTERM and ended in
    // order, instead of being killed by it.
    EXPECT_EQ(cli.wait(), 20);
    EXPECT_EQ(textOf(cli.lines().back()), "Process cancelled!");
}

TEST(CliProcess, InterruptCancelsTheTransfer)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_TRUE(waitForLine(cli, "Progress "));
    cli.interrupt();
    EXPECT_EQ(cli.wait(), 20);
    EXPECT_EQ(textOf(cli.lines().back()), "Process cancelled!");
}

// Every user of the machine reads the command line of every process: a
// password in --records-url leaves it once the program has started, the
// rest stays as it was, and one warning says where a password belongs.
TEST(CliProcess, APasswordInTheRecordsUrlLeavesTheProcessListAndIsWarnedOfOnce)
{
    sim::SimOptions silent; // the run goes on until it is cancelled
    silent.answers.silent = true;
    sim::LoggerSim logger(silent);
    const std::string history
        = (std::filesystem::temp_directory_path() / ("zel-password-" + std::to_string(::getpid()) + ".db")).string();
    const std::vector<std::string> given{
        "--port", logger.portPath(), "--yes", "--history-db", history, "--records-url"};
    std::vector<std::string> args = given;
    args.push_back("postgresql://bench:S3cret-pw@127.0.0.1:1/zel");
    ChildProcess cli(kCli, args);
    ASSERT_TRUE(waitForLine(cli, "Start at serial port"));
    std::string shown = kCli + '\0';
    for (const auto& arg : given)
        shown += arg + '\0';
    shown += "postgresql://bench:*********@127.0.0.1:1/zel";
    shown += '\0';
    EXPECT_EQ(cli.commandLine(), shown);

    cli.interrupt();
    EXPECT_EQ(cli.wait(), 20);
    std::filesystem::remove(history);
    const std::string& errors = cli.errors();
    EXPECT_EQ(errors.find("S3cret-pw"), std::string::npos) << errors;
    const std::string warning = "zel-update-cli: warning: the password in --records-url was on the command line, "
                                "which every user of this machine can read (ps);";
    ASSERT_EQ(errors.find(warning), 0U) << errors;
    EXPECT_EQ(errors.find(warning, 1), std::string::npos) << "once: " << errors;
    const std::string line = errors.substr(0, errors.find('\n'));
    for (const char* way : {"~/.pgpass", "PGPASSFILE", "ZEL_RECORDS_URL", "/etc/zel-update/records.conf"})
        EXPECT_NE(line.find(way), std::string::npos) << way << " in " << line;
}

// No --max-repeats is given, so only the interrupt ends this run. A repeat, a new start and a
// second repeat, awaited in that order, prove that it goes on after the first one.
TEST(CliProcess, SilentLoggerIsTriedAgainUntilCancelled)
{
    sim::SimOptions options;
    options.answers.silent = true;
    sim::LoggerSim logger(options);
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_TRUE(waitForLine(cli, "Repeat update because communication error!"));
    ASSERT_TRUE(waitForLine(cli, "Start at serial port"));
    ASSERT_TRUE(waitForLine(cli, "Repeat update because communication error!"));
    cli.interrupt();
    EXPECT_EQ(cli.wait(), 20);
    EXPECT_EQ(textOf(cli.lines().back()), "Process cancelled!");
}

TEST(CliProcess, ALimitOfRepeatsEndsAnUnattendedRunWithThirty)
{
    sim::SimOptions options;
    options.answers.silent = true;
    sim::LoggerSim logger(options);
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes", "--max-repeats", "1"});
    EXPECT_EQ(cli.wait(60000), 30);
    const auto lines = texts(cli);
    // std::count compares whole texts, so the reason line, which also speaks of a repeat, is not
    // counted. A limit of 1 means two attempts with one repeat line between them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Repeat update because communication error!"), 1)
        << "one repeat, then no more";
    // Guards the index size() - 2 below, which would wrap around with fewer than two lines. The
    // reason stands there, just before the result.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines[lines.size() - 2].find("after 1 automatic repeat:"), std::string::npos) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Aborted because the logger did not answer, also after the automatic repeats!");
}

TEST(CliProcess, JsonGivesOneParsableObjectPerEventAndTheResultLast)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes", "--json"});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    ASSERT_FALSE(cli.lines().empty());
    std::vector<std::string> names;
    // Parsed as they come, without textOf(): in this mode the time is a member of the object and
    // no stamp precedes it.
    for (const auto& line : cli.lines()) {
        const auto object = nlohmann::json::parse(line); // throws, and fails the test, on a line that is not JSON
        for (const char* key : {"time", "port", "event", "code", "text"})
            EXPECT_TRUE(object.contains(key)) << key << " missing in " << line;
        EXPECT_EQ(object.at("port"), logger.portPath());
        names.push_back(object.at("event"));
    }
    EXPECT_EQ(names.front(), "start");
    ASSERT_GE(names.size(), 2U);
    EXPECT_EQ(names[names.size() - 2], "done");
    const auto result = nlohmann::json::parse(cli.lines().back());
    EXPECT_EQ(result.at("event"), "result");
    EXPECT_EQ(result.at("code"), 0);
    EXPECT_EQ(result.at("text"), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
}

TEST(CliProcess, SeveralPortsRunAtOnceEachLinePrefixedWithItsPort)
{
    sim::SimOptions faulty;
    faulty.answers.errorBitCommand = 3; // the logger refuses the module query
    sim::LoggerSim good;
    sim::LoggerSim bad(faulty);
    ChildProcess cli(kCli, {"--port", good.portPath(), "--port", bad.portPath(), "--yes"});
    // One run succeeds and one fails; the failure must not be covered by the other's 0.
    EXPECT_EQ(cli.wait(), 41) << "the status of the run that failed";

    // The two runs may interleave in any way, so the lines are sorted by port and their order is
    // checked only within one port.
    std::map<std::string, std::vector<std::string>> byPort;
    for (const auto& line : cli.lines()) {
        // A line reads like "/dev/pts/5: hh-nn-ss -> text". The first ": " ends the port, so a
        // later one in the text does no harm; the two characters are skipped and textOf() takes
        // the rest.
        const auto colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        byPort[line.substr(0, colon)].push_back(textOf(line.substr(colon + 2)));
    }
    // Checked before the lookups, since operator[] on a map would quietly add an empty entry for a
    // port that printed nothing.
    ASSERT_EQ(byPort.size(), 2U);
    const auto& goodLines = byPort[good.portPath()];
    const auto& badLines = byPort[bad.portPath()];
    ASSERT_FALSE(goodLines.empty());
    ASSERT_FALSE(badLines.empty());
    EXPECT_EQ(goodLines.front(), "Start at serial port \"" + good.portPath() + "\"");
    EXPECT_EQ(goodLines.back(), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    EXPECT_EQ(badLines.back(), "Aborted because the logger is not ready!");
}

TEST(CliProcess, SeveralPortsThatAllSucceedExitZero)
{
    sim::LoggerSim first;
    sim::LoggerSim second;
    ChildProcess cli(kCli, {"--port", first.portPath(), "--port", second.portPath(), "--yes", "--json"});
    EXPECT_EQ(cli.wait(), 0);
    int results = 0;
    for (const auto& line : cli.lines()) {
        const auto object = nlohmann::json::parse(line);
        // Results are counted wherever they appear, because the port that ends first gives its
        // result while the other may still be reporting.
        if (object.at("event") == "result") {
            ++results;
            EXPECT_EQ(object.at("code"), 0);
        }
    }
    EXPECT_EQ(results, 2);
}

TEST(CliProcess, RefusesToStartWithoutConfirmation)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath()});
    EXPECT_EQ(cli.wait(), 2);
    EXPECT_TRUE(cli.lines().empty());
    EXPECT_NE(cli.errors().find("--yes"), std::string::npos);
    // Not one frame has arrived: the refusal comes before anything is sent to the logger.
    EXPECT_TRUE(logger.framesFromClient().empty());
}

TEST(CliProcess, UsageErrorsAreRefused)
{
    // The first element spells out its type because the compiler deduces the list's element type
    // from it; the inner braces alone would give it nothing to deduce from. It also stands for a
    // call without arguments.
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{}, {"--port"}, {"--bogus"}, {"--list-ports", "--catalogue"},
            {"--port", "ttyUSB0", "--yes", "--max-repeats", "x"}, {"--port", "ttyUSB0", "--yes", "--max-repeats", "-1"},
            {"--port", "ttyUSB0", "--yes", "--max-repeats"}, {"--port", "ttyUSB0", "--port", "ttyUSB0", "--yes"}}) {
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(), 2);
        // The start, the end and the count of two line breaks leave room for one line naming the
        // problem and the pointer to --help, nothing else.
        EXPECT_TRUE(cli.errors().starts_with("zel-update-cli: ")) << cli.errors();
        EXPECT_TRUE(cli.errors().ends_with("\nsee zel-update-cli --help\n")) << cli.errors();
        EXPECT_EQ(std::count(cli.errors().begin(), cli.errors().end(), '\n'), 2) << "the problem and where to look";
    }
}

TEST(CliProcess, CatalogueListsTheEmbeddedImage)
{
    ChildProcess cli(kCli, {"--catalogue"});
    EXPECT_EQ(cli.wait(), 0);
    ASSERT_EQ(cli.lines().size(), 1U);
    // Tied to the embedded image: another image changes this text. The stored size, 484241, is
    // also the bytes_sent that the history tests expect of a full update.
    EXPECT_EQ(cli.lines()[0],
        "1  WLAN ZEL5x0R2 V1.10  platform 18 [NINA]  print 31 [NINA W1 UART]  "
        "01.07.2021 11:50:27  BL4.0  784724 bytes (484241 stored)");
}

// The ports are this machine's: without a converter of the logger's kind the
// list is empty, and standard error says so; the exit status is 0 either way.
TEST(CliProcess, ListPortsSaysWhenThereAreNone)
{
    ChildProcess cli(kCli, {"--list-ports"});
    EXPECT_EQ(cli.wait(), 0);
    const bool saysNone = cli.errors().find("no logger port") != std::string::npos;
    // Passes with the message and no lines, or with lines and no message. A message beside a list
    // fails, and so does an empty list without a word.
    EXPECT_EQ(saysNone, cli.lines().empty()) << cli.errors();
}

// With status 0 only `out` is compared and standard error must be empty; with another status only
// `problem` is, and standard output must be empty.
struct UsageCase {
    // Must not be empty: the first argument names the case in messages.
    std::vector<std::string> args;
    int status;
    const char* out; // the start of standard output, "" for none
    const char* problem; // part of standard error, "" for none
};

TEST(CliProcess, HelpAndVersionStandAlone)
{
    const UsageCase cases[] = {
        {{"--version"}, 0, "zel-update-cli ", ""},
        {{"--help"}, 0, "usage: zel-update-cli --port PATH", ""},
        {{"-h"}, 0, "usage: zel-update-cli --port PATH", ""},
        {{"--version", "--catalogue"}, 2, "", "--version takes no other argument"},
        {{"--list-ports", "--help"}, 2, "", "--help takes no other argument"},
        {{"--port", "/dev/null", "--yes", "--version"}, 2, "", "--version takes no other argument"},
        {{"--help", "--version"}, 2, "", "--help and --version exclude each other"},
        {{"--versions"}, 2, "", "unknown argument --versions"},
        {{"--header-file"}, 2, "", "--header-file needs a value"},
    };
    for (const auto& c : cases) {
        ChildProcess cli(kCli, c.args);
        const std::string name = c.args.front();
        EXPECT_EQ(cli.wait(), c.status) << name;
        if (c.status == 0) {
            ASSERT_FALSE(cli.lines().empty()) << name;
            EXPECT_TRUE(startsWith(cli.lines().front(), c.out)) << name << ": " << cli.lines().front();
            EXPECT_EQ(cli.errors(), "") << name;
        } else {
            EXPECT_TRUE(cli.lines().empty()) << name;
            // Compared whole, so `problem` has to be the complete wording between the program's
            // name and the pointer to --help.
            EXPECT_EQ(cli.errors(), std::string("zel-update-cli: ") + c.problem + "\nsee zel-update-cli --help\n");
        }
    }
}

TEST(CliProcess, VersionIsTheProjectsOwn)
{
    ChildProcess cli(kCli, {"--version"});
    ASSERT_EQ(cli.wait(), 0);
    ASSERT_EQ(cli.lines().size(), 1U);
    const std::string& line = cli.lines()[0];
    const std::string version = line.substr(std::string("zel-update-cli ").size());
    // "MAJOR.MINOR" or longer, digits and dots only.
    EXPECT_FALSE(version.empty()) << line;
    // "2.4.1" passes; "2.4-rc" fails here, "2" for want of a dot and ".5" by its first character.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << line;
    EXPECT_NE(version.find('.'), std::string::npos) << line;
    EXPECT_NE(version.front(), '.') << line;
}

} // namespace
} // namespace zel
