// A password in --records-url (records_server/command_line_password.h): the
// process list shows stars where it stood, as many as it had characters, and
// the rest of the address as it was; where the password is written in some
// other form than it is, nothing of the address.

#include "records_server/command_line_password.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/readme_block.h"

namespace zel {
namespace {

TEST(CommandLinePassword, StarsStandWhereThePasswordStood)
{
    const struct {
        const char* what;
        std::string url;
        std::string shown;
    } cases[] = {
        {"in a URI", "postgresql://bench:S3cret@db.example/zel", "postgresql://bench:******@db.example/zel"},
        {"among a URI's parameters", "postgresql://bench@db/zel?sslmode=require&password=S3cret",
            "postgresql://bench@db/zel?sslmode=require&password=******"},
        {"as key=value", "host=db password=S3cret dbname=zel", "host=db password=****** dbname=zel"},
        {"quoted, with a blank", "host=db password='S3 cret' dbname=zel", "host=db password='*******' dbname=zel"},
        {"as the user's name too", "postgresql://bench:bench@db/zel", "postgresql://*****:*****@db/zel"},
        {"%-escaped", "postgresql://bench:S3%40cret@db/zel", std::string(35, '*')},
        {"with an escaped quote", "host=db password='S3\\'cret'", std::string(27, '*')},
        {"none", "postgresql://bench@db/zel", "postgresql://bench@db/zel"},
        {"an empty one", "postgresql://bench:@db/zel", "postgresql://bench:@db/zel"},
        {"no address libpq reads", "host=db password='S3cret", "host=db password='S3cret"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withPasswordHidden(c.url), c.shown) << c.what;
        EXPECT_EQ(withPasswordHidden(c.url).size(), c.url.size()) << c.what;
    }
}

TEST(CommandLinePassword, OnlyTheValuesOfRecordsUrlAreWrittenOver)
{
    std::string program = "zel-update-cli", option = "--records-url", url = "host=db password=S3cret",
                bench = "--bench-name", name = "password=S3cret", last = "--records-url";
    char* argv[] = {program.data(), bench.data(), name.data(), option.data(), url.data(), last.data(), nullptr};
    EXPECT_TRUE(hidePasswordArguments(6, argv));
    EXPECT_EQ(url, "host=db password=******");
    EXPECT_EQ(name, "password=S3cret") << "a bench's name is no address";
    EXPECT_EQ(last, "--records-url") << "nothing follows it";

    std::string plain = "host=db dbname=zel";
    char* without[] = {program.data(), option.data(), plain.data(), nullptr};
    EXPECT_FALSE(hidePasswordArguments(3, without));
    EXPECT_EQ(plain, "host=db dbname=zel");
}

TEST(CommandLinePassword, TheReadmeShowsTheWarningAsTheProgramGivesIt)
{
    EXPECT_EQ(test::readmeBlock(ZEL_README, "It says so in one warning on standard error:"),
        std::string("zel-update-cli: warning: ") + kPasswordArgumentWarning + "\n");
}

} // namespace
} // namespace zel
