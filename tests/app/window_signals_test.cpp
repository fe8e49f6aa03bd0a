// zel-update as a process, on Qt's offscreen platform, against simulated
// loggers: SIGTERM (a logout, a shutdown) during a bench run stops every run
// without asking, and the program ends with status 0 once they have ended,
// each leaving a record that says "Process cancelled!". A password in
// --records-url leaves the process list once the window is up.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/update_history.h"
#include "link/failure_codes.h"
#include "tests/support/child_process.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel::test {
namespace {

const std::string kWindow = ZEL_WINDOW_FAST_CLOCK;
constexpr int kStartLimitMs = 30000;
constexpr int kEndLimitMs = 30000; // a cancelled run ends at its next test, within a second

// The records in `history`, once the file is there.
std::vector<RunRecord> recordsIn(const std::filesystem::path& history)
{
    if (!std::filesystem::exists(history))
        return {};
    const auto listed = UpdateHistory(history).list();
    return listed ? *listed : std::vector<RunRecord>{};
}

TEST(WindowProcess, TerminateDuringABenchRunCancelsEveryRunAndEndsWithStatusZero)
{
    sim::SimOptions paced; // a transfer of a minute and more: the runs still go when the signal comes
    paced.paced = true;
    std::vector<std::unique_ptr<sim::LoggerSim>> loggers;
    std::vector<std::string> args{"--station", "--yes"};
    for (int i = 0; i < 3; ++i) {
        loggers.push_back(std::make_unique<sim::LoggerSim>(paced));
        args.insert(args.end(), {"--port", loggers.back()->portPath()});
    }
    QTemporaryDir folder;
    const std::filesystem::path history = folder.filePath(QStringLiteral("history.db")).toStdString();
    args.insert(args.end(), {"--history-db", history.string()});
    ChildProcess window(kWindow, args);

    // Each run has opened its port once its record is there.
    ASSERT_TRUE(QTest::qWaitFor([&history] { return recordsIn(history).size() == 3; }, kStartLimitMs))
        << window.errors();
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(kEndLimitMs), 0) << window.errors();

    const auto records = recordsIn(history);
    ASSERT_EQ(records.size(), 3U);
    for (const RunRecord& record : records) {
        SCOPED_TRACE(record.port);
        EXPECT_TRUE(record.finished());
        EXPECT_EQ(record.resultCode, cEX_CANCELLED);
        EXPECT_EQ(record.resultText, "Process cancelled!");
    }
}

// Every user of the machine reads the command line of every process: once
// the window has taken the records server's address, the password in it is
// stars there, and one warning on standard error says where it belongs.
TEST(WindowProcess, APasswordInTheRecordsUrlLeavesTheProcessListOnceTheWindowIsUp)
{
    QTemporaryDir folder;
    const std::string history = folder.filePath(QStringLiteral("history.db")).toStdString();
    ChildProcess window(
        kWindow, {"--history-db", history, "--records-url", "host=127.0.0.1 port=1 password=S3cret-pw"});
    const std::string hidden = "--records-url" + std::string(1, '\0') + "host=127.0.0.1 port=1 password=*********";
    ASSERT_TRUE(QTest::qWaitFor(
        [&window, &hidden] { return window.commandLine().find(hidden) != std::string::npos; }, kStartLimitMs))
        << window.commandLine();
    EXPECT_EQ(window.commandLine().find("S3cret-pw"), std::string::npos);
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(kEndLimitMs), 0) << window.errors();
    const std::string warning = "zel-update: warning: the password in --records-url was on the command line";
    const std::string& errors = window.errors();
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_EQ(errors.find(warning, errors.find(warning) + 1), std::string::npos) << "once: " << errors;
}

} // namespace
} // namespace zel::test
