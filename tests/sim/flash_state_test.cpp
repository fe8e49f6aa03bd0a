// The module's flash as the simulator keeps it in its state file: every state
// back as it was written, a missing file the old firmware, and a file that is
// no state refused with its reason.

#include "tools/logger-sim/flash_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/dfu_requests.h"
#include "tools/logger-sim/dfu_target.h"
#include "tests/support/temp_dir.h"

namespace zel::sim {
namespace {

using Holds = FlashState::Holds;

// A kind-5 module that executed `objects` data objects of a two-object firmware.
FlashState dfuPart(std::size_t objects)
{
    // The 100 bytes past two full objects keep even dfuPart(2) short of the whole firmware.
    // `objects` may be 0 to 2: a larger count would take the iterator past the firmware's end.
    const auto firmware = test::testFirmware(2 * kDfuDataMaxSize + 100);
    return {.kind = 5,
        .holds = Holds::Part,
        .initPacket = test::initPacketFor(firmware),
        .verified = std::vector<std::uint8_t>(firmware.begin(), firmware.begin() + objects * kDfuDataMaxSize)};
}

// Sets both flags on a finished state, for cases whose state comes from a builder and so can't
// name them in an initializer. The state is taken by value, so the caller's own copy keeps its
// flags.
FlashState withFlags(FlashState state, bool passThrough, bool ran)
{
    state.passThrough = passThrough;
    state.ran = ran;
    return state;
}

// Saves each state, loads it back and compares the two. All cases share one path, so the first
// save creates the file and each later one has to replace the file of another state.
TEST(FlashState, EveryStateComesBackFromItsFileAsItWasWritten)
{
    // In "transfer started over" only `holds` differs from an untouched kind 5 module, as there is
    // neither an init packet nor a verified byte. That field has to survive the round trip even
    // when nothing else is set.
    const struct {
        const char* name;
        FlashState state;
    } cases[] = {
        {"kind 4 untouched", {.kind = 4}},
        {"kind 5 untouched, logger passing through", {.kind = 5, .passThrough = true}},
        {"kind 4 part",
            {.kind = 4, .holds = Holds::Part, .imageSize = 784724, .storedSize = 484241, .storedBytes = 17408}},
        {"kind 5 part, init packet only", dfuPart(0)},
        {"kind 5 part, one object verified, passing through", withFlags(dfuPart(1), true, false)},
        {"kind 5 part, transfer started over", {.kind = 5, .holds = Holds::Part}},
        {"kind 4 whole, not run", wholeImage(4, {1, 2, 3}, {26153, 0x010A})},
        {"kind 5 whole, run", withFlags(wholeImage(5, test::testFirmware(300), {26153, 0x0109}), false, true)},
    };
    test::TempDir folder;
    const std::string path = folder.file("flash.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // A failed save ends the test here, as the load below would otherwise read the file of the
        // case before.
        ASSERT_TRUE(saveFlashState(path, c.state, why)) << why;
        // The kind is the case's own, because a file of the other kind is refused.
        const auto loaded = loadFlashState(path, c.state.kind, why);
        ASSERT_TRUE(loaded) << why;
        EXPECT_EQ(*loaded, c.state);
        EXPECT_FALSE(std::filesystem::exists(path + ".new")) << "the new file was renamed over the old";
    }
}

TEST(FlashState, AMissingFileIsTheOldFirmware)
{
    test::TempDir folder;
    for (const int kind : {4, 5}) {
        std::string why;
        const auto state = loadFlashState(folder.file("none.json"), kind, why);
        ASSERT_TRUE(state) << why;
        // Only the kind is set and the rest are defaults, the same value as the untouched states
        // above.
        EXPECT_EQ(*state, FlashState{.kind = kind});
    }
}

TEST(FlashState, AFileThatIsNoStateIsRefusedWithItsReason)
{
    // 64 hex digits make 32 bytes, the length the parser asks for; "abcd" in the last case makes 2
    // and is refused.
    const std::string sha(64, 'a');
    // Ends open after "reports": each case that uses it appends the value and the closing brace,
    // so 7 and a brace put a number where an object belongs.
    const std::string whole = R"("flash": "whole", "bytes": 10, "sha256": ")" + sha + R"(", "ran": true, "reports": )";
    const struct {
        std::string text;
        const char* why;
        // The cases on a kind 5 part pass 5 here. With the default 4 the kind alone would be a
        // reason to refuse them, and the field under test might never be reached.
        int kind = 4; // the simulator's
    } cases[] = {
        {"", "not JSON"},
        {"{\"version\": 1, \"kind\": 4", "not JSON"},
        {"[1, 4]", "not a JSON object"},
        {R"({"version": 2, "kind": 4, "passThrough": false, "flash": "untouched"})", "unknown version 2"},
        {R"({"version": "1", "kind": 4, "passThrough": false, "flash": "untouched"})", "\"version\" is not a number"},
        {R"({"kind": 4, "passThrough": false, "flash": "untouched"})", "no \"version\""},
        {R"({"version": 1, "kind": 5, "passThrough": false, "flash": "untouched"})", "of bootloader kind 5"},
        {R"({"version": 1, "kind": 4, "passThrough": 1, "flash": "untouched"})",
            "\"passThrough\" is not true or false"},
        {R"({"version": 1, "kind": 4, "passThrough": false, "flash": "half"})", "none of untouched, part, whole"},
        {R"({"version": 1, "kind": 4, "passThrough": false, "flash": "part", "imageSize": 10, "storedSize": 5, "storedBytes": 6})",
            "more stored bytes than the stored size"},
        {R"({"version": 1, "kind": 4, "passThrough": false, "flash": "part", "imageSize": 10, "storedSize": 5000000, "storedBytes": 6})",
            "\"storedSize\" is not a number from 1 to 4194304"},
        {R"({"version": 1, "kind": 4, "passThrough": false, "flash": "part", "imageSize": -1, "storedSize": 5, "storedBytes": 1})",
            "\"imageSize\" is not a number"},
        {R"({"version": 1, "kind": 4, "passThrough": false, "flash": "part", "imageSize": 10, "storedSize": 5})",
            "no \"storedBytes\""},
        {R"({"version": 1, "kind": 5, "passThrough": false, "flash": "part", "initPacket": "0g", "verified": ""})",
            "\"initPacket\" is not hex bytes", 5},
        {R"({"version": 1, "kind": 5, "passThrough": false, "flash": "part", "initPacket": "123", "verified": ""})",
            "\"initPacket\" is not hex bytes", 5},
        {R"({"version": 1, "kind": 5, "passThrough": false, "flash": "part", "initPacket": "0102", "verified": ""})",
            "no init packet of an application", 5},
        {R"({"version": 1, "kind": 5, "passThrough": false, "flash": "part", "initPacket": "", "verified": "00"})",
            "\"verified\" without an init packet", 5},
        {(R"({"version": 1, "kind": 4, "passThrough": false, )" + whole + R"({"class": 26153, "version": 70000}})"),
            "\"version\" is not a number from 0 to 65535"},
        {(R"({"version": 1, "kind": 4, "passThrough": false, )" + whole + R"(7})"), "\"reports\" is not an object"},
        {R"({"version": 1, "kind": 4, "passThrough": false, "flash": "whole", "bytes": 10, "sha256": "abcd", "ran": true, "reports": {"class": 1, "version": 1}})",
            "\"sha256\" is not 32 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(parseFlashJson(c.text, c.kind, why));
        EXPECT_THAT(why, testing::HasSubstr(c.why));
    }
}

TEST(FlashState, AKindFivePartMustBeWholeObjectsShortOfTheApplication)
{
    // The application is 2 * kDfuDataMaxSize + 100 bytes long. Two full objects leave 100 bytes to
    // come and are taken; one object and 64 bytes is no multiple of the object size; the full
    // length leaves nothing to come, so it is no part.
    const struct {
        const char* name;
        std::size_t verified;
        bool taken;
    } cases[] = {
        {"two objects", 2 * kDfuDataMaxSize, true},
        {"part of an object", kDfuDataMaxSize + 64, false},
        {"as long as the application", 2 * kDfuDataMaxSize + 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashState state = dfuPart(0);
        // Only the verified bytes change from case to case. The init packet stays the one
        // dfuPart(0) made, and with it the application's length.
        state.verified = test::testFirmware(c.verified);
        std::string why;
        EXPECT_EQ(parseFlashJson(flashJson(state), 5, why).has_value(), c.taken) << why;
    }
}

} // namespace
} // namespace zel::sim
