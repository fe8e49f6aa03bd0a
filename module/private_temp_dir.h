#pragma once
// A directory of our own for the files of one tool run: made with mkdtemp
// (mode 0700) under the system's temporary path, so no other local user can
// replace the tool between our writing and our running it; removed with
// everything in it when the run ends, however it ends.

#include <filesystem>

namespace zel {

class PrivateTempDir {
public:
    // The system's temporary path: $TMPDIR when set, /tmp otherwise.
    static std::filesystem::path systemTempPath();

    // Throws std::system_error when the directory can't be made.
    explicit PrivateTempDir(const std::filesystem::path& parent = systemTempPath());
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace zel
