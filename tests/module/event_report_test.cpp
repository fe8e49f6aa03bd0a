#include <gtest/gtest.h>

#include "catalogue/image_store.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "tests/support/report_line.h"

namespace zel {
namespace {

struct LineCase {
    WorkerEvent event;
    const char* text;
};

class EventTexts : public ::testing::Test {
protected:
    void SetUp() override { selectedImage = 1; }
    void TearDown() override
    {
        selectedImage = -1;
        fileHeader = {};
    }
};

TEST_F(EventTexts, ReportLines)
{
    const LineCase cases[] = {
        {{cEV_PROGRESS, 42, {}}, "Progress 42%"},
        {{cEV_CLASS, 26145, {}}, "Class 26145 [ZEL520Rx]"},
        {{cEV_CLASS, 12345, {}}, "Class 12345 [?]"},
        {{cEV_VERSION, 0x0205, {}}, "Version 2.5"},
        {{cEV_VERSION, 0x010A, {}}, "Version 1.10"},
        {{cEV_PLATFORM, 18, {}}, "Platform 18 [NINA]"},
        {{cEV_PLATFORM, 65535, {}}, "Platform 65535 [?]"},
        {{cEV_PRINT, 31, {}}, "Print 31 [NINA W1 UART]"},
        {{cEV_UPDATE_CLASS, 26153, {}}, "Update class 26153 [WLAN ZEL5x0R2]"},
        {{cEV_CHECK, 1, {}}, "Check WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0"},
        {{cEV_UPDATE, 0, {}}, "Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0"},
        {{cEV_UNKNOWN_MODULE, 0, {}}, "Unknown version of radio module."},
        {{cEV_TEXT, 1, "CL26153 PF18 PR31 V1 B4 [NINA]"}, "CL26153 PF18 PR31 V1 B4 [NINA]"},
        {{cEV_TEXT, 0, ""}, ""},
        {{cEV_DONE, 0, {}}, "Update WLAN ZEL5x0R2 V1.10 succesfully completed."},
        {{cEV_FAILED, cEX_PORT_NOT_READY, {}}, "Aborted because serial port \"COM9\" is not ready!"},
        {{cEV_FAILED, cEX_KE_STATUS11, {}}, "Fatal Exception has occurred!"},
        {{cEV_FAILED, cEX_OTHER, {}}, "Fatal Exception has occurred!"},
        {{cEV_RETRY, 0, {}}, "Repeat update because communication error!"},
    };
    for (const auto& c : cases) {
        const EventReport report = describeEvent(c.event, "COM9");
        EXPECT_TRUE(report.toReport) << c.text;
        EXPECT_EQ(report.text, c.text);
    }
}

TEST_F(EventTexts, MinorVersionHasTwoDigitsInImageLines)
{
    fileHeader = {.zel_class = 26153,
        .zel_verH = 1,
        .zel_verL = 5,
        .zel_platform = 18,
        .zel_print = 31,
        .zel_date = "",
        .zel_bl = 3,
        .zel_bl_ver = 0};
    EXPECT_EQ(describeEvent({cEV_CHECK, 0, {}}, "").text, "Check WLAN ZEL5x0R2 V1.05, NINA W1 UART, BL3.0");
}

struct RouteCase {
    int code;
    bool status, message, ends, failed, restarts;
};

TEST_F(EventTexts, WhereEachEventGoes)
{
    const RouteCase cases[] = {
        {cEV_DONE, true, true, true, false, false},
        {cEV_FAILED, true, true, true, true, false},
        {cEV_RETRY, true, false, false, false, true},
        {cEV_UPDATE, true, false, false, false, false},
        {cEV_PROGRESS, false, false, false, false, false},
        {cEV_CLASS, false, false, false, false, false},
        {cEV_TEXT, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const EventReport r = describeEvent({c.code, 0, {}}, "");
        EXPECT_EQ(r.toStatus, c.status) << c.code;
        EXPECT_EQ(r.toMessage, c.message) << c.code;
        EXPECT_EQ(r.endsRun, c.ends) << c.code;
        EXPECT_EQ(r.failed, c.failed) << c.code;
        EXPECT_EQ(r.restarts, c.restarts) << c.code;
    }
}

TEST_F(EventTexts, UnknownEventsShowNothing)
{
    for (const int code : {5, 41, 99})
        EXPECT_FALSE(describeEvent({code, 1, "x"}, "").toReport) << code;
}

TEST_F(EventTexts, StartAndTimestampedLines)
{
    EXPECT_EQ(startLine("/dev/ttyUSB0"), "Start at serial port \"/dev/ttyUSB0\"");
    const std::string line = timestampedLine("x y");
    EXPECT_TRUE(test::hasTimeStamp(line)) << line;
    EXPECT_EQ(line.substr(test::kStampLength), "x y");
}

} // namespace
} // namespace zel
