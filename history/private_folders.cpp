/*
 * Walks the path from its first element down, making what is missing and stopping at the first
 * failure; folders that exist keep their mode.
 */
#include "history/private_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zel {

std::optional<std::string> makePrivateFolders(const std::filesystem::path& folder)
{
    std::filesystem::path soFar;
    for (const auto& element : folder) {
        soFar /= element;
        struct stat status { };
        if (::stat(soFar.c_str(), &status) == 0)
            continue;
        // EEXIST means another program made it since the stat.
        if (::mkdir(soFar.c_str(), 0700) != 0 && errno != EEXIST)
            return "folder " + soFar.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace zel
