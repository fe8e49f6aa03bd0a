// The program that writes an unfinished record (history/run_owner.h): this
// one is running; one that ended, one from before the machine's restart and
// a text that names no program are gone.

#include "history/run_owner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "history/record_uuid.h"

namespace zel {
namespace {

TEST(RunOwner, ThisProgramRunsAndOneThatEndedIsGone)
{
    EXPECT_FALSE(programGone(thisProgram()));

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string owner = thisProgram();
        const auto written = ::write(pipe[1], owner.data(), owner.size());
        ::_exit(written == static_cast<ssize_t>(owner.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    char buffer[256] = {};
    const auto got = ::read(pipe[0], buffer, sizeof buffer - 1);
    ::close(pipe[0]);
    ASSERT_GT(got, 0);
    const std::string childOwner(buffer, static_cast<std::size_t>(got));
    EXPECT_NE(childOwner, thisProgram()) << "a child made by fork() is a program of its own";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(programGone(childOwner));
}

TEST(RunOwner, AProgramFromBeforeARestartOrNoProgramIsGone)
{
    std::istringstream fields(thisProgram());
    std::string boot, pid, started;
    fields >> boot >> pid >> started;
    const std::string cases[]
        = {newRecordUuid() + " " + pid + " " + started, // the same process id and start, another boot
            boot + " " + pid + " " + std::to_string(std::stoll(started) + 1), // the process id given again
            "", "nonsense", boot + " 0 0"};
    for (const auto& owner : cases)
        EXPECT_TRUE(programGone(owner)) << owner;
}

} // namespace
} // namespace zel
