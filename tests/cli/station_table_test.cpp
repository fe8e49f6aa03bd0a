// The live table of several runs: one row per port with what a technician
// on the bench wants to see at a glance, drawn anew in place.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/embedded_image.h"
#include "cli/station_table.h"
#include "link/failure_codes.h"
#include "tests/support/manual_clock.h"

namespace zel::cli {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Table : public ::testing::Test {
protected:
    void SetUp() override
    {
        request.port = "/dev/ttyUSB0";
        request.clock = &clock;
        table.addRun(request, AdapterInfo{"FT4XYZ12", "0403", "6001"});
    }
    void TearDown() override { std::fclose(terminal); }

    void post(const WorkerEvent& event) { table.onEvent("/dev/ttyUSB0", event); }

    test::ManualClock clock;
    UpdateRequest request;
    std::FILE* terminal = std::tmpfile();
    StationTable table{terminal};
};

TEST_F(Table, ARowFollowsItsRunFromIdentificationToTheResult)
{
    const TBl3FileHeader& image = embeddedImages()[0].header;
    post({cEV_START, 0, {}});
    post({cEV_CLASS, 26145, {}});
    post({cEV_VERSION, 0x0205, {}});
    post({cEV_UPDATE_CLASS, 26153, {}});
    post({cEV_CLASS, 26153, {}});
    post({cEV_VERSION, 0x0109, {}});
    ASSERT_EQ(table.lines().size(), 2U);
    std::string row = table.lines()[1];
    EXPECT_TRUE(contains(row, "/dev/ttyUSB0") && contains(row, "FT4XYZ12")) << row;
    EXPECT_TRUE(contains(row, "26145 V2.05")) << row;
    EXPECT_TRUE(contains(row, "identifying")) << row;

    post({cEV_UPDATE, 0, {}, image});
    clock.sleepMs(10000);
    post({cEV_PROGRESS, 33, {}});
    row = table.lines()[1];
    EXPECT_TRUE(contains(row, "33%")) << row;
    EXPECT_TRUE(contains(row, "B/s") && contains(row, "left")) << row;

    post({cEV_PROGRESS, 99, {}});
    EXPECT_TRUE(contains(table.lines()[1], "module restarting")) << table.lines()[1];
    post({cEV_CLASS, 26153, {}});
    post({cEV_VERSION, 0x010A, {}});
    post({cEV_DONE, 0, {}, image});
    row = table.lines()[1];
    EXPECT_TRUE(contains(row, "1.09 -> 1.10")) << row;
    EXPECT_TRUE(contains(row, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.")) << row;
}

TEST_F(Table, AFailedRunShowsItsTextAndRepeats)
{
    post({cEV_START, 0, {}});
    post({cEV_RETRY, 0, {}});
    post({cEV_START, 1, {}});
    post({cEV_FAILED, cEX_CANCELLED, {}});
    const std::string row = table.lines()[1];
    EXPECT_TRUE(contains(row, "failed")) << row;
    EXPECT_TRUE(contains(row, " 1 ")) << "one automatic repeat: " << row;
    EXPECT_TRUE(contains(row, "Process cancelled!")) << row;
}

TEST_F(Table, APortPluggedInAgainGetsANewRowAndTheTableIsDrawnInPlace)
{
    post({cEV_FAILED, cEX_PORT_IO, {}});
    table.addRun(request, AdapterInfo{});
    ASSERT_EQ(table.lines().size(), 3U);
    EXPECT_TRUE(contains(table.lines()[1], "failed"));
    EXPECT_TRUE(contains(table.lines()[2], "identifying"));

    std::rewind(terminal);
    std::string drawn;
    for (int c; (c = std::fgetc(terminal)) != EOF;)
        drawn += static_cast<char>(c);
    EXPECT_TRUE(contains(drawn, "\033[2A")) << "the two lines drawn before are overwritten";
}

} // namespace
} // namespace zel::cli
