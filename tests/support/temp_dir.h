#pragma once
// A private temporary folder for a test's files, removed with everything in
// it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zel::test {

class TempDir {
public:
    // Its name starts with `prefix`; by default with a blank in it, as a
    // user's temporary folder may have one.
    explicit TempDir(const std::string& prefix = "zel test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace zel::test
