/*
 * Ties a directory to an object's lifetime: the constructor creates it under the parent and keeps
 * its path, the destructor deletes the whole tree.
 */
#include "module/private_temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zel {

std::filesystem::path PrivateTempDir::systemTempPath()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return "/tmp";
}

PrivateTempDir::PrivateTempDir(const std::filesystem::path& parent)
{
    // mkdtemp writes the final name over the six X in place, so it needs a writable string.
    std::string pattern = (parent / "zel-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(
            errno, std::generic_category(), "cannot make a private directory in " + parent.string());
    path_ = pattern;
}

PrivateTempDir::~PrivateTempDir()
{
    // Without the error code a failed removal would throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace zel
