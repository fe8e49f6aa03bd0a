// A bench's name (history/bench_name.h): one given on the command line is
// text of 64 characters at the most, or refused with the reason; a host name
// of any bytes is made such a name.

#include "history/bench_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zel {
namespace {

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(BenchName, AGivenNameIsTextOf64CharactersAtTheMost)
{
    const struct {
        std::string name;
        const char* problem; // nullptr: fit
    } cases[] = {
        {"north", nullptr},
        {"bench 'north'; 2", nullptr},
        {std::string(64, 'b'), nullptr},
        {repeated("\u00FC", 64), nullptr}, // 128 bytes, 64 characters
        {repeated("\u5317", 64), nullptr}, // 192 bytes
        {std::string(65, 'b'), "takes at most 64 characters, not 65"},
        {repeated("\u00FC", 65), "takes at most 64 characters, not 65"},
        {std::string(3000, 'b'), "takes at most 64 characters, not 3000"},
        {"north\xFF", "needs UTF-8 text without control characters, not north\\xFF"},
        {"north\x1B[2J", "needs UTF-8 text without control characters, not north\\x1B[2J"},
        {std::string("a\0b", 3), "needs UTF-8 text without control characters, not a\\x00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        const auto problem = benchNameProblem(c.name);
        if (c.problem == nullptr)
            EXPECT_FALSE(problem) << *problem;
        else
            EXPECT_EQ(problem.value_or("fit"), c.problem);
    }
}

TEST(BenchName, AHostNameOfAnyBytesIsMadeAFitName)
{
    const struct {
        std::string host;
        std::string name;
    } cases[] = {
        {"bench-7", "bench-7"}, {std::string(64, 'h'), std::string(64, 'h')}, // the longest host name Linux keeps
        {"north\xFF\x1B", "north\\xFF\\x1B"},
        {std::string(64, '\xFF'), repeated("\\xFF", 16)}, // 256 characters made text, cut to 64
        {repeated("\u00FC", 70), repeated("\u00FC", 64)}, // never cut inside a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.substr(0, 20));
        const std::string name = fitBenchName(c.host);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(benchNameProblem(name)) << "a fit name is taken as it is";
    }
}

} // namespace
} // namespace zel
