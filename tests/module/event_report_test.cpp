/*
 * Checks how describeEvent turns one worker event and a port name into a report: the line of text,
 * the flags that route it, the reason of a failure, and the decoded values and image names beside
 * the line. Events are mostly built through a small helper, run from tables of cases and compared
 * with literal texts. Two image headers, one from the compiled-in firmware and one fixed here,
 * differ in class, version, print and bootloader, so a mix-up of images shows in the text. The
 * last test ties the start event to startLine and checks the stamp that timestampedLine puts in
 * front of a text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "catalogue/embedded_image.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "tests/support/report_line.h"

namespace zel {
namespace {

// The text is both the expected line and the label printed when the case fails.
struct LineCase {
    WorkerEvent event;
    const char* text;
};

// Builds an event from a bare header, so a case needs to name only what matters to it. Without a
// header the event carries no image at all, which is a different case from an image with empty
// fields.
WorkerEvent event(int code, std::int32_t value, std::string text = {}, std::optional<TBl3FileHeader> image = {})
{
    // Only the header is filled in; the other members of EventImage keep their defaults. A test
    // that needs them has to build its EventImage itself.
    std::optional<EventImage> named;
    if (image)
        named = EventImage{*image};
    return {code, value, std::move(text), std::move(named)};
}

// The firmware compiled in, and another image of a production module with a
// one-digit minor version, for another board print and bootloader.
const TBl3FileHeader& wlanFirmware()
{
    // The expected texts below spell out this image as class 26153, V1.10, print 31 and BL4.0. If
    // another image comes first in the list, or its version changes, those texts have to change
    // with it.
    return embeddedImages()[0].header;
}

// Minor version 5 is the telling value: image lines pad it to two digits, so 2 and 5 give "V2.05",
// where an unpadded form would give "V2.5".
const TBl3FileHeader kOtherImage{.zel_class = 26155,
    .zel_verH = 2,
    .zel_verL = 5,
    .zel_platform = 18,
    .zel_print = 32,
    .zel_date = "",
    .zel_bl = 5,
    .zel_bl_ver = 1};

using EventTexts = ::testing::Test;

// A version event packs the major number in the high byte and the minor in the low byte: 0x010A is
// 1 and 10, giving "1.10", and 0x0205 gives "2.5" without padding. Numbers without a known name
// still make a line, with "?" in the brackets. An empty text event is reported as an empty line,
// and the value of a start event leaves its text unchanged.
TEST_F(EventTexts, ReportLines)
{
    const LineCase cases[] = {
        {event(cEV_PROGRESS, 42), "Progress 42%"},
        {event(cEV_CLASS, 26145), "Class 26145 [ZEL520Rx]"},
        {event(cEV_CLASS, 12345), "Class 12345 [?]"},
        {event(cEV_VERSION, 0x0205), "Version 2.5"},
        {event(cEV_VERSION, 0x010A), "Version 1.10"},
        {event(cEV_PLATFORM, 18), "Platform 18 [NINA]"},
        {event(cEV_PLATFORM, 65535), "Platform 65535 [?]"},
        {event(cEV_PRINT, 31), "Print 31 [NINA W1 UART]"},
        {event(cEV_UPDATE_CLASS, 26153), "Update class 26153 [WLAN ZEL5x0R2]"},
        {event(cEV_CHECK, 1, {}, wlanFirmware()), "Check WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0"},
        {event(cEV_UPDATE, 0, {}, wlanFirmware()), "Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0"},
        {event(cEV_UNKNOWN_MODULE, 0), "Unknown version of radio module."},
        {event(cEV_TEXT, 1, "CL26153 PF18 PR31 V1 B4 [NINA]"), "CL26153 PF18 PR31 V1 B4 [NINA]"},
        {event(cEV_TEXT, 0, ""), ""},
        {event(cEV_DONE, 0, {}, wlanFirmware()), "Update WLAN ZEL5x0R2 V1.10 succesfully completed."},
        {event(cEV_FAILED, cEX_PORT_NOT_READY), "Aborted because serial port \"COM9\" is not ready!"},
        {event(cEV_FAILED, cEX_KE_STATUS11), "Fatal Exception has occurred!"},
        {event(cEV_FAILED, cEX_OTHER), "Fatal Exception has occurred!"},
        {event(cEV_RETRY, 0), "Repeat update because communication error!"},
        // A run that gave up after its limit of repeats: not the repeat text.
        {event(cEV_FAILED, cEX_NO_ANSWER), "Aborted because the logger did not answer, also after the automatic repeats!"},
        {event(cEV_START, 0), "Start at serial port \"COM9\""},
        {event(cEV_START, 3), "Start at serial port \"COM9\""},
    };
    for (const auto& c : cases) {
        const EventReport report = describeEvent(c.event, "COM9");
        EXPECT_TRUE(report.toReport) << c.text;
        EXPECT_EQ(report.text, c.text);
    }
}

TEST_F(EventTexts, ImageLinesComeFromTheEventsOwnImage)
{
    // Two events of the same kind with different images, described in
    // turn and then again: each text is its own event's, whatever came before.
    const struct {
        // One event code with the text expected for each of the two images.
        int code;
        const char* wlan;
        const char* other;
    } cases[] = {
        {cEV_CHECK, "Check WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0",
            "Check WLAN Production V2.05, NINA W1 SPI, BL5.1"},
        {cEV_UPDATE, "Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0",
            "Update WLAN Production V2.05, NINA W1 SPI, BL5.1"},
        {cEV_DONE, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.",
            "Update WLAN Production V2.05 succesfully completed."},
    };
    for (const auto& c : cases) {
        const WorkerEvent wlan = event(c.code, 1, {}, wlanFirmware());
        const WorkerEvent other = event(c.code, 1, {}, kOtherImage);
        EXPECT_EQ(describeEvent(wlan, "").text, c.wlan);
        EXPECT_EQ(describeEvent(other, "").text, c.other);
        // Describing the first event again after the second would expose an image remembered
        // between calls, which a single pass over both could miss.
        EXPECT_EQ(describeEvent(wlan, "").text, c.wlan);
    }
}

// A missing image gives "?" for names and zeros for numbers instead of a failure, so the line
// keeps its shape. The minor version is padded here too: 0 and 0 become "V0.00".
TEST_F(EventTexts, EventWithoutAnImageNamesNoDevice)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {cEV_CHECK, "Check ? V0.00, ?, BL0.0"},
        {cEV_UPDATE, "Update ? V0.00, ?, BL0.0"},
        {cEV_DONE, "Update ? V0.00 succesfully completed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeEvent(event(c.code, 1), "").text, c.text);
}

// Beside its line, an event's report carries the values the line is made of:
// the number an identification event reports, its name or a version's text,
// and the image with its names; an event that names nothing carries none.
TEST_F(EventTexts, TheValuesOfTheLineComeDecodedBesideIt)
{
    // The number is 16 bits wide while the event's value is 32. The update class row sets a bit
    // above them: 0x10000 + 26153 is 91689, and 26153 is what must remain, both as number and for
    // the name lookup. In the version row the name stays empty and the version reads "2.05",
    // padded unlike the event's own line "Version 2.5".
    const struct {
        WorkerEvent event;
        std::uint16_t number;
        const char* name;
        const char* version;
    } cases[] = {
        {event(cEV_CLASS, 26145), 26145, "ZEL520Rx", ""},
        {event(cEV_UPDATE_CLASS, 0x10000 + 26153), 26153, "WLAN ZEL5x0R2", ""},
        {event(cEV_PLATFORM, 22), 22, "?", ""},
        {event(cEV_PRINT, 31), 31, "NINA W1 UART", ""},
        {event(cEV_VERSION, 0x0205), 0x0205, "", "2.05"},
    };
    for (const auto& c : cases) {
        const EventReport report = describeEvent(c.event, "");
        // An ASSERT, because the next lines dereference the optional; it leaves the test when
        // there is no value.
        ASSERT_TRUE(report.value) << report.text;
        EXPECT_EQ(report.value->number, c.number) << report.text;
        EXPECT_EQ(report.value->name, c.name) << report.text;
        EXPECT_EQ(report.value->version, c.version) << report.text;
        EXPECT_FALSE(report.image) << report.text;
    }

    // Built without the helper, which would drop the 1234 and "ab12". Comparing the whole
    // EventImage below shows that these travel into the report along with the header.
    const EventImage programmed{kOtherImage, 1234, "ab12"};
    const EventReport update = describeEvent({cEV_UPDATE, 0, {}, programmed}, "");
    ASSERT_TRUE(update.image);
    EXPECT_EQ(update.image->image, programmed);
    EXPECT_EQ(update.image->className, "WLAN Production");
    EXPECT_EQ(update.image->platformName, "NINA");
    EXPECT_EQ(update.image->printName, "NINA W1 SPI");
    EXPECT_EQ(update.image->version, "2.05");
    EXPECT_FALSE(update.value);

    const EventReport progress = describeEvent(event(cEV_PROGRESS, 42), "");
    // The percentage appears in the line alone: progress identifies nothing, so neither optional
    // is set.
    EXPECT_FALSE(progress.value || progress.image);
    EXPECT_FALSE(describeEvent(event(cEV_CHECK, 1), "").image) << "an event without an image carries none";
}

// Pads the minor version of a header whose names are those of the compiled-in firmware: 1 and 5
// must read "V1.05", which cannot be confused with 1.50 or 1.5.
TEST_F(EventTexts, MinorVersionHasTwoDigitsInImageLines)
{
    const TBl3FileHeader header{.zel_class = 26153,
        .zel_verH = 1,
        .zel_verL = 5,
        .zel_platform = 18,
        .zel_print = 31,
        .zel_date = "",
        .zel_bl = 3,
        .zel_bl_ver = 0};
    EXPECT_EQ(
        describeEvent(event(cEV_CHECK, 0, {}, header), "").text, "Check WLAN ZEL5x0R2 V1.05, NINA W1 UART, BL3.0");
}

TEST_F(EventTexts, FailureReasonTravelsWithTheEvent)
{
    // The reason is kept apart from the line: the text is chosen by the failure code and the port
    // name passed in, while this sentence arrives unchanged in the reason field.
    const std::string why = "The port /dev/ttyUSB0 is held by another program; close it and try again.";
    const EventReport withReason = describeEvent(event(cEV_FAILED, cEX_PORT_NOT_READY, why), "/dev/ttyUSB0");
    EXPECT_EQ(withReason.text, "Aborted because serial port \"/dev/ttyUSB0\" is not ready!");
    EXPECT_EQ(withReason.reason, why);
    EXPECT_TRUE(withReason.failed);
    EXPECT_EQ(describeEvent(event(cEV_FAILED, cEX_CANCELLED), "").reason, "");
    // Only a failure has a reason: the text of a report line stays its line.
    EXPECT_EQ(describeEvent(event(cEV_TEXT, 0, why), "").reason, "");
}

// The flags are filled by position, so a new one belongs at the end or every row must be adapted;
// swapped columns would still compile.
struct RouteCase {
    int code;
    bool status, message, ends, failed, restarts;
};

// A retry sets restarts but not endsRun, since the run goes on. Done and failed both end the run
// and show a message, and failed alone tells them apart. Progress, class and text events set none
// of these flags, though each still has a report line.
TEST_F(EventTexts, WhereEachEventGoes)
{
    const RouteCase cases[] = {
        {cEV_START, true, false, false, false, false},
        {cEV_DONE, true, true, true, false, false},
        {cEV_FAILED, true, true, true, true, false},
        {cEV_RETRY, true, false, false, false, true},
        {cEV_UPDATE, true, false, false, false, false},
        {cEV_PROGRESS, false, false, false, false, false},
        {cEV_CLASS, false, false, false, false, false},
        {cEV_TEXT, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const EventReport r = describeEvent(event(c.code, 0), "");
        EXPECT_EQ(r.toStatus, c.status) << c.code;
        EXPECT_EQ(r.toMessage, c.message) << c.code;
        EXPECT_EQ(r.endsRun, c.ends) << c.code;
        EXPECT_EQ(r.failed, c.failed) << c.code;
        EXPECT_EQ(r.restarts, c.restarts) << c.code;
    }
}

TEST_F(EventTexts, UnknownEventsShowNothing)
{
    // The event carries a value and a text, so it is the unknown code alone that keeps it out of
    // the report.
    for (const int code : {5, 41, 99})
        EXPECT_FALSE(describeEvent(event(code, 1, "x"), "").toReport) << code;
}

TEST_F(EventTexts, StartAndTimestampedLines)
{
    EXPECT_EQ(startLine("/dev/ttyUSB0"), "Start at serial port \"/dev/ttyUSB0\"");
    EXPECT_EQ(describeEvent(event(cEV_START, 1), "/dev/ttyUSB0").text, startLine("/dev/ttyUSB0"));
    const std::string line = timestampedLine("x y");
    EXPECT_TRUE(test::hasTimeStamp(line)) << line;
    // The stamp has a fixed length, so cutting it off must leave exactly the text given. On a line
    // shorter than the stamp, substr would throw.
    EXPECT_EQ(line.substr(test::kStampLength), "x y");
}

} // namespace
} // namespace zel
