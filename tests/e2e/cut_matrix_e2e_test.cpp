// A sample of the cut matrix (tests/cuts/cut_case.h) in the normal test run:
// the update against a simulated logger whose line is cut at steps of a
// kind-4 and a kind-5 update, by a power loss or a pulled cable, and then the
// recovery on the flash the module was left with, some cut a second time.
// The same cases and properties as zel-cut-matrix (tests/cuts/cut_run.h),
// which runs every cut point.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cuts/cut_case.h"
#include "tests/cuts/cut_run.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using cuts::CutCase;

std::string caseName(const testing::TestParamInfo<CutCase>& info)
{
    std::string name = info.param.text();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class CutMatrix : public testing::TestWithParam<CutCase> {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    const fs::path folder = fs::temp_directory_path() / ("zel-cut-test-" + std::to_string(::getpid()));
};

TEST_P(CutMatrix, TheCutRunEndsTruthfullyAndTheRecoveryVerifiesTheNewImage)
{
    const CutCase& c = GetParam();
    const cuts::CaseVerdict verdict = cuts::runCase(c, folder, 0);

    EXPECT_TRUE(verdict.problems.empty())
        << testing::PrintToString(verdict.problems) << "\nruns: " << testing::PrintToString(verdict.seen);
    EXPECT_TRUE(verdict.recovered);
    EXPECT_EQ(verdict.falseSuccesses, 0);
    EXPECT_TRUE(fs::is_empty(folder)) << "the case left its link or a DFU tool's folder behind";
}

INSTANTIATE_TEST_SUITE_P(Sampled, CutMatrix, testing::ValuesIn(cuts::sampledCases()), caseName);

TEST(CutCaseText, ReadsBackAsTheCase)
{
    for (const CutCase& c : cuts::sampledCases())
        EXPECT_EQ(cuts::parseCase(c.text()), c) << c.text();
    EXPECT_FALSE(cuts::parseCase("4 power"));
    EXPECT_FALSE(cuts::parseCase("6 power data:1"));
    EXPECT_FALSE(cuts::parseCase("4 water data:1"));
    EXPECT_FALSE(cuts::parseCase("4 power data:1 and power begin"));
}

} // namespace
} // namespace zel
