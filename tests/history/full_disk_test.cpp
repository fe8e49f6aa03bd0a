// A history on a disk that is full: the warning says so in plain words, and
// the records the file holds can still be listed. The disk is a small one of
// the test's own (tests/support/small_disk.h).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "history/update_history.h"
#include "tests/history/run_samples.h"
#include "tests/support/other_connection.h"
#include "tests/support/small_disk.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (disk.whyNot())
            GTEST_SKIP() << *disk.whyNot();
    }

    // A record too large for what is left once the disk is full.
    static RunRecord largeRecord()
    {
        RunRecord record = test::finished(test::started("/dev/ttyUSB1", "2026-12-16T09:00:00.000Z"));
        record.resultReason = std::string(64 * 1024, 'r');
        return record;
    }

    const test::SmallDisk disk{fs::temp_directory_path() / ("zel-full-disk-" + std::to_string(::getpid()))};
    const fs::path path = disk.where() / "history.db";
};

// Whether another program holds the file open (and its readers' index with
// it) or nobody does.
TEST_F(FullDisk, TheWarningSaysTheDiskIsFullAndThatTheRunsRecordIsLost)
{
    const UpdateHistory history(path);
    const RunRecord kept = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T08:00:00.000Z"));
    ASSERT_TRUE(history.complete(kept));
    std::optional<test::OtherConnection> holder;
    holder.emplace(path);
    holder->rows("SELECT COUNT(*) FROM runs");
    disk.fill();

    for (const bool held : {true, false}) {
        for (const bool ended : {false, true}) {
            SCOPED_TRACE(std::string(held ? "held open, " : "closed, ") + (ended ? "complete" : "begin"));
            const auto stored = ended ? history.complete(largeRecord()) : history.begin(largeRecord());
            ASSERT_FALSE(stored);
            EXPECT_TRUE(stored.error().diskFull);
            EXPECT_EQ(stored.error().warning,
                "Update record lost: the disk holding " + path.string()
                    + " is full, so this run's record was not written and is lost. Free space on that disk; the "
                      "update itself goes on.");
            EXPECT_TRUE(tellsOfALostRecord(stored.error().warning));
        }
        holder.reset();
    }
}

// Where the disk filled up before the history was made.
TEST_F(FullDisk, AHistoryThatCannotBeMadeForTheFullDiskLosesTheRecordInTheSameWords)
{
    disk.fill();
    const auto stored = UpdateHistory(path).begin(largeRecord());
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().warning, recordLostWarning(path).warning);
    EXPECT_FALSE(fs::exists(path)) << "no half-made history";
}

// A disk without a file left to make (tmpfs counts its files too).
TEST(FullDiskOfFiles, LosesTheRecordInTheSameWords)
{
    const test::SmallDisk disk(
        fs::temp_directory_path() / ("zel-no-files-" + std::to_string(::getpid())), "size=512k,nr_inodes=1");
    if (disk.whyNot())
        GTEST_SKIP() << *disk.whyNot();
    const fs::path path = disk.where() / "history.db";
    const auto stored = UpdateHistory(path).begin(test::started("/dev/ttyUSB0", "2026-12-16T08:00:00.000Z"));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().warning, recordLostWarning(path).warning);
}

// Other warnings are not taken for it.
TEST(LostRecord, IsToldOnlyByItsOwnWarning)
{
    EXPECT_FALSE(tellsOfALostRecord("Update history not written: /tmp/h.db is read-only."));
    EXPECT_FALSE(tellsOfALostRecord(""));
}

// What the file held before the disk filled up is still listed: the readers'
// index, which the last program removed as it closed the file, cannot be made
// again (SQLite gives an I/O error with ENOSPC).
TEST_F(FullDisk, TheHistoryIsStillListedAfterAWriteFailedForTheFullDisk)
{
    const UpdateHistory history(path);
    RunRecord kept = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T08:00:00.000Z"));
    ASSERT_TRUE(history.complete(kept));
    disk.fill();
    ASSERT_FALSE(history.complete(largeRecord()));

    const auto listed = history.list();
    ASSERT_TRUE(listed) << listed.error().warning;
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ(listed->front().startTime, kept.startTime);
}

} // namespace
} // namespace zel
