// The bench's update settings: what each line of the file requires, the one
// warning a line that is no setting costs, and the reason no update starts
// while what they require is missing.

#include "station/update_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zel {
namespace {

// One row of the parser's table: `text` is the whole content of an update file, and `rules` and
// `warnings` are everything that parsing it must give.
struct RulesCase {
    const char* what;
    const char* text;
    // The first flag requires the operator's name, the second a reason: `{true, false}` is what
    // "require operator" alone sets.
    UpdateRules rules;
    // Compared as an ordered list, so an extra, a missing or a swapped warning fails the row.
    std::vector<std::string> warnings;
};

class RulesText : public ::testing::TestWithParam<RulesCase> { };

// The file name handed to the parser comes back at the head of each expected warning, so the rows
// must spell it "update.conf" too.
TEST_P(RulesText, RequireWhatTheirLinesSayAndWarnOfEveryOtherLine)
{
    const RulesCase& c = GetParam();
    std::vector<std::string> warnings;
    const auto rules
        = parseUpdateRules(c.text, "update.conf", [&warnings](const std::string& w) { warnings.push_back(w); });
    // The suite is instantiated without a name generator, so gtest only numbers its rows; `what`
    // tells in a failure which one it was.
    EXPECT_EQ(rules, c.rules) << c.what;
    EXPECT_EQ(warnings, c.warnings) << c.what;
}

INSTANTIATE_TEST_SUITE_P(UpdateRules, RulesText,
    ::testing::Values(RulesCase{"empty", "", {false, false}, {}},
        RulesCase{"comments and blank lines", "# the bench\n\n   \n  # require operator\n", {false, false}, {}},
        RulesCase{"operator", "require operator\n", {true, false}, {}},
        RulesCase{"reason, no last newline", "require reason", {false, true}, {}},
        RulesCase{"both, blanks and CR LF", "  require \t operator \r\nrequire reason\r\n", {true, true}, {}},
        RulesCase{"unknown lines", "require operator\nrequire badge\nRequire reason\n", {true, false},
            {"update.conf, line 2: \"require badge\" is no setting of this program and is ignored",
                "update.conf, line 3: \"Require reason\" is no setting of this program and is ignored"}},
        RulesCase{"a comment after a setting is no setting", "require reason # WO number\n", {false, false},
            {"update.conf, line 1: \"require reason # WO number\" is no setting of this program and is "
             "ignored"}}));

// A file that is not there counts as an empty one: the default rules come back and the warning
// callback is not called.
TEST(UpdateRulesFile, WithoutTheFileNothingIsRequiredAndNothingWarned)
{
    int warned = 0;
    EXPECT_EQ(readUpdateRules("/nonexistent/update.conf", [&warned](const std::string&) { ++warned; }), UpdateRules{});
    EXPECT_EQ(warned, 0);
}

TEST(UpdateRulesFile, TheFilesLinesAreItsRulesAndItsNameIsInTheWarnings)
{
    const test::TempDir folder;
    const std::string path = folder.file("update.conf");
    // The unnamed stream is destroyed at the end of this statement, which writes the text out and
    // closes the file before `readUpdateRules` opens it.
    std::ofstream(path) << "require reason\nrequire\n";
    std::vector<std::string> warnings;
    EXPECT_EQ(readUpdateRules(path, [&warnings](const std::string& w) { warnings.push_back(w); }),
        (UpdateRules{false, true}));
    EXPECT_EQ(warnings,
        std::vector<std::string>{path + ", line 2: \"require\" is no setting of this program and is ignored"});
}

// One row for `missingForUpdate`: the same rules and purpose are asked about twice, once for each
// kind of input, and `std::nullopt` means that nothing is missing.
struct MissingCase {
    const char* what;
    UpdateRules rules;
    // Holds the operator first and the reason second, each optional: `{"Ana", ""}` has an operator
    // and an empty reason.
    RunPurpose purpose;
    std::optional<std::string> window;
    std::optional<std::string> commandLine;
};

// Messages are compared as whole strings, so a change of wording must be made here as well. The
// window's texts point to an entry field, the command line's to an option.
const std::string kNoOperator = "No update starts without the operator's name: enter it (Operator) and start again.";
const std::string kNoReason = "No update starts without a reason for it: enter it (Reason) and start again.";
const std::string kNoOperatorOption = "no update starts without the operator's name: pass --operator NAME";
const std::string kNoReasonOption = "no update starts without a reason for it: pass --reason TEXT";

class Missing : public ::testing::TestWithParam<MissingCase> { };

TEST_P(Missing, SaysWhatTheRulesRequireAndThePurposeLacks)
{
    const MissingCase& c = GetParam();
    EXPECT_EQ(missingForUpdate(c.rules, c.purpose, PurposeInput::Window), c.window) << c.what;
    EXPECT_EQ(missingForUpdate(c.rules, c.purpose, PurposeInput::CommandLine), c.commandLine) << c.what;
}

// An absent, an empty and a blank value all count as missing, as " \t" shows for the operator. A
// value that is not required may be absent without a message. When both are required and absent,
// only the operator's message comes; the reason's appears once the operator is given.
INSTANTIATE_TEST_SUITE_P(UpdateRules, Missing,
    ::testing::Values(MissingCase{"nothing required", {false, false}, {}, std::nullopt, std::nullopt},
        MissingCase{"operator required, none", {true, false}, {std::nullopt, "WO-1"}, kNoOperator, kNoOperatorOption},
        MissingCase{"operator required, blanks", {true, false}, {" \t", std::nullopt}, kNoOperator, kNoOperatorOption},
        MissingCase{"operator required, given", {true, false}, {"4711", std::nullopt}, std::nullopt, std::nullopt},
        MissingCase{"reason required, empty", {false, true}, {"Ana", ""}, kNoReason, kNoReasonOption},
        MissingCase{"both required, none: the operator first", {true, true}, {}, kNoOperator, kNoOperatorOption},
        MissingCase{
            "both required, the reason missing", {true, true}, {"Ana", std::nullopt}, kNoReason, kNoReasonOption},
        MissingCase{"both required, both given", {true, true}, {"Ana", "WO-1"}, std::nullopt, std::nullopt}));

} // namespace
} // namespace zel
