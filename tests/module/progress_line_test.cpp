#include "module/progress_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace zel {
namespace {

struct ProgressCase {
    std::string line;
    std::optional<std::pair<std::int32_t, std::int32_t>> progress; // nothing: a report line
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class ProgressLines : public ::testing::TestWithParam<ProgressCase> { };

TEST_P(ProgressLines, AreRecognisedWithTheirNumbers)
{
    std::int32_t done = -7;
    std::int32_t total = -7;
    const bool isProgress = parseProgress(GetParam().line, done, total);
    ASSERT_EQ(isProgress, GetParam().progress.has_value());
    if (isProgress) {
        EXPECT_EQ(done, GetParam().progress->first);
        EXPECT_EQ(total, GetParam().progress->second);
    }
}

INSTANTIATE_TEST_SUITE_P(ToolOutput, ProgressLines,
    ::testing::Values(ProgressCase{"4096/196608", std::pair{4096, 196608}},
        ProgressCase{"  4096 / 196608\t", std::pair{4096, 196608}},
        ProgressCase{"4096 196608", std::pair{4096, 196608}}, ProgressCase{"0/0", std::pair{0, 0}},
        ProgressCase{"-5/10", std::pair{-5, 10}},
        ProgressCase{"2147483647/2147483647", std::pair{2147483647, 2147483647}},
        ProgressCase{"-2147483648/1", std::pair{-2147483648, 1}}, ProgressCase{"2147483648/2147483648", std::nullopt},
        ProgressCase{"1/99999999999", std::nullopt}, ProgressCase{"Writing 4096/196608", std::nullopt},
        ProgressCase{"1/2/3", std::nullopt}, ProgressCase{"\"1\"/\"2\"", std::nullopt},
        ProgressCase{"\"1 / 2\"", std::nullopt}, ProgressCase{"\"4096/196608", std::nullopt},
        ProgressCase{"4096", std::nullopt}, ProgressCase{"12a/40", std::nullopt}, ProgressCase{"+12/40", std::nullopt},
        ProgressCase{"", std::nullopt}, ProgressCase{"   ", std::nullopt}, ProgressCase{"complete", std::nullopt}));

} // namespace
} // namespace zel
