/*
 * Gathers who runs the update, why, and whether the clock can be relied on, asking the system
 * afresh at each call.
 */
#include "history/run_account.h"

#include <pwd.h>
#include <sys/timex.h>
#include <unistd.h>

#include <array>

namespace zel {

std::string loginName()
{
    struct passwd entry { };
    struct passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    // The effective user counts: the one whose rights the program runs with.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(::geteuid());
}

std::optional<std::string> clockState()
{
    // Zeroed, its modes field asks for no change, so adjtimex only reads the clock's state.
    struct timex asked { };
    const int state = ::adjtimex(&asked);
    if (state < 0)
        return std::nullopt;
    const bool synchronised = state != TIME_ERROR && (asked.status & STA_UNSYNC) == 0;
    return synchronised ? "synchronised" : "not synchronised";
}

RunAccount accountOfNow(const RunPurpose& purpose)
{
    return {loginName(), purpose.operatorName, purpose.reason, clockState(), ZEL_VERSION};
}

} // namespace zel
