#pragma once
// Whole text files, as the simulator's state files are read and written.

#include <fstream>
#include <iterator>
#include <string>

namespace zel::test {

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace zel::test
