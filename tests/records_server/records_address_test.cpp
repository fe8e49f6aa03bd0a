// Where the records server is (records_server/records_address.h): --records-url,
// else ZEL_RECORDS_URL, else the first line of records.conf that is no
// comment; and the address as the program shows it, never with a password.

#include "records_server/records_address.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zel {
namespace {

namespace fs = std::filesystem;

class RecordsAddress : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv(kRecordsUrlVariable); }
    void TearDown() override
    {
        ::unsetenv(kRecordsUrlVariable);
        fs::remove(config);
    }

    fs::path config = fs::temp_directory_path() / ("zel-records-" + std::to_string(::getpid()) + ".conf");
};

TEST_F(RecordsAddress, TheOptionThenTheEnvironmentThenTheFile)
{
    EXPECT_FALSE(recordsUrl(std::nullopt, config)) << "nothing anywhere: no server";
    std::ofstream(config) << "# the bench's records server\n\n   \n  host=from-file dbname=zel  \nhost=second\n";
    EXPECT_EQ(recordsUrl(std::nullopt, config), "host=from-file dbname=zel");
    ::setenv(kRecordsUrlVariable, "host=from-environment", 1);
    EXPECT_EQ(recordsUrl(std::nullopt, config), "host=from-environment");
    EXPECT_EQ(recordsUrl("host=from-option", config), "host=from-option");
    EXPECT_FALSE(recordsUrl("", config)) << "an empty option: no server, whatever the others say";
    std::ofstream(config) << "# host=commented-out\n";
    ::unsetenv(kRecordsUrlVariable);
    EXPECT_FALSE(recordsUrl(std::nullopt, config));
}

TEST_F(RecordsAddress, IsShownWithoutItsPassword)
{
    const struct {
        const char* url;
        const char* shown;
        const char* password;
    } cases[] = {
        {"postgresql://bench:s3cr%27t@db.example:5433/zel?sslmode=require",
            "host=db.example port=5433 dbname=zel user=bench sslmode=require", "s3cr't"},
        {"host=db.example dbname=zel user=bench password='pass word'", "host=db.example dbname=zel user=bench",
            "pass word"},
        {"service=records", "service=records", ""},
        {"", "(libpq's defaults)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownAddress(c.url), c.shown) << c.url;
        EXPECT_EQ(passwordIn(c.url), c.password) << c.url;
    }
    const std::string unreadable = "host=db password=hidden nonsense";
    EXPECT_EQ(shownAddress(unreadable).find("hidden"), std::string::npos) << shownAddress(unreadable);
    EXPECT_FALSE(passwordIn(unreadable));
}

} // namespace
} // namespace zel
