#include "history/run_owner.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace zel {
namespace {

std::string firstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string bootId()
{
    static const std::string id = firstLineOf("/proc/sys/kernel/random/boot_id");
    return id;
}

// A running process's start time since boot, in clock ticks (the 22nd field
// of /proc/PID/stat); empty when there is no such process or it has ended
// and only waits to be reaped.
std::string startTimeOf(long pid)
{
    const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces: count from its end.
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return {};
    // Fields 4 to 21 come before the start time.
    std::string field;
    for (int number = 4; number <= 22; ++number)
        fields >> field;
    return fields ? field : std::string();
}

} // namespace

// Not kept: a child made by fork() is another program.
std::string thisProgram()
{
    const long pid = static_cast<long>(::getpid());
    return bootId() + " " + std::to_string(pid) + " " + startTimeOf(pid);
}

bool programGone(const std::string& owner)
{
    std::istringstream fields(owner);
    std::string boot;
    long pid = 0;
    std::string started;
    if (!(fields >> boot >> pid >> started) || boot != bootId())
        return true;
    return startTimeOf(pid) != started;
}

} // namespace zel
