#pragma once
// A program run to its end as a child process, for the tests that read what
// it printed and the files it wrote (poppler's tools reading a PDF, say).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zel::test {

// A program's whole output: its status, standard output's lines joined and standard error.
struct Ran {
    int status = -1;
    std::string out;
    std::string errors;
};

inline Ran ranProgram(const std::string& program, const std::vector<std::string>& args)
{
    ChildProcess child(program, args);
    Ran ran;
    ran.status = child.wait(60000);
    for (const auto& line : child.lines())
        ran.out += line + "\n";
    ran.errors = child.errors();
    return ran;
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace zel::test
