/*
 * Looks up device classes, platforms and prints in the naming tables and compares the texts; a
 * number without a name gives "?". Some names contain the name of a class, and for those the
 * expected text is built with getClassName. A sweep over all 16-bit numbers counts the named ones,
 * which catches rows that the single cases do not cover. The last test ties the check functions to
 * kNoValue, their answer for an unknown number.
 */
#include <gtest/gtest.h>

#include "catalogue/naming_tables.h"

namespace zel {
namespace {

struct ClassCase {
    std::uint16_t deviceClass;
    std::uint16_t print;
    const char* name;
};

TEST(NamingTables, ClassNames)
{
    // The print decides the name for 26145 and 26135: 38 gives "R2", 39 gives "R" and the other
    // prints tried give "Rx". For 26153 the name is the same with print 38 and with none.
    const ClassCase cases[] = {
        {26145, 38, "ZEL520R2"},
        {26145, 39, "ZEL520R"},
        {26145, 31, "ZEL520Rx"},
        {26145, kNoValue, "ZEL520Rx"},
        {26135, 38, "ZEL500R2"},
        {26135, 39, "ZEL500R"},
        {26135, 0, "ZEL500Rx"},
        {26153, 38, "WLAN ZEL5x0R2"},
        {26153, kNoValue, "WLAN ZEL5x0R2"},
        {26155, 0, "WLAN Production"},
        {26156, 0, "BLE2 ZEL5x0R"},
        {26157, 0, "BLE1 ZEL500R"},
        {26000, 0, "Prototype"},
        {26122, 0, "SD CARD"},
        {51200, 0, "BL"},
        {51201, 0, "BL2"},
        {51202, 0, "BL3"},
        {26125, 0, "?"},
        {0, 0, "?"},
        {65535, 0, "?"},
        {26112, 0, "?"},
        {26159, 0, "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getClassName(c.deviceClass, c.print), c.name) << c.deviceClass << " print " << c.print;
}

TEST(NamingTables, EveryLoggerModelHasAName)
{
    // The rows that hold one logger model name each, and 26154 built from 26150.
    for (unsigned c = 26113; c <= 26158; ++c) {
        // 26125 is the one gap between 26113 and 26158, so a name missing elsewhere fails here,
        // and so does a name given to the gap.
        const bool unnamed = c == 26125;
        EXPECT_EQ(getClassName(static_cast<std::uint16_t>(c), kNoValue) == "?", unnamed) << c;
    }
    EXPECT_EQ(getClassName(26154, 0), "WLAN " + getClassName(26150, 0));
}

struct NumberCase {
    std::uint16_t number;
    const char* name;
};

TEST(NamingTables, PlatformNames)
{
    const NumberCase cases[] = {
        {0, "F1612 A"},
        {11, "F5340 SD"},
        {18, "NINA"},
        {19, "BlueGiga"},
        {21, "F5438 WD2"},
        {65534, "F1611 C-SP"},
        {22, "?"},
        {65533, "?"},
        {65535, "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getPlatformName(c.number), c.name) << c.number;
    // Built from the class name rather than written out, so the test holds the two tables together
    // when the name of 26151 changes.
    EXPECT_EQ(getPlatformName(20), "F5438 (" + getClassName(26151, 0) + ")");
}

TEST(NamingTables, PrintNames)
{
    const NumberCase cases[] = {
        {0, "A0"},
        {10, "A6/A7/A8"},
        {23, "PM3"},
        {31, "NINA W1 UART"},
        {38, "A10e WLAN UART"},
        {39, "A10e BLE UART"},
        {44, "A9e"},
        {41, "?"},
        {42, "?"},
        {45, "?"},
        {65535, "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getPrintName(c.number), c.name) << c.number;
    // Here too the class name is looked up; only the text around it, such as "B" or " v2", belongs
    // to the print table.
    EXPECT_EQ(getPrintName(12), "A7/A8 (" + getClassName(26123, 0) + ")");
    EXPECT_EQ(getPrintName(27), "A10 (" + getClassName(26144, 0) + "B)");
    EXPECT_EQ(getPrintName(28), "A10 (" + getClassName(26147, 0) + " v2)");
    EXPECT_EQ(getPrintName(40), "A9 (" + getClassName(26141, 0) + " v3)");
    EXPECT_EQ(getPrintName(43), "A11 (" + getClassName(26151, 0) + ")");
}

TEST(NamingTables, TablesHoldTheirNumberOfKeys)
{
    int classes = 0, platforms = 0, prints = 0;
    // The counter has to be wider than 16 bits: a std::uint16_t would wrap from 65535 to 0 and the
    // loop would not end.
    for (unsigned n = 0; n <= 0xFFFF; ++n) {
        const auto key = static_cast<std::uint16_t>(n);
        // Each comparison adds 1 for a number with a name and 0 for "?".
        classes += getClassName(key, kNoValue) != "?";
        platforms += getPlatformName(key) != "?";
        prints += getPrintName(key) != "?";
    }
    // Adding or removing a named number means changing these totals, even when no single case
    // mentions it.
    EXPECT_EQ(classes, 49);
    EXPECT_EQ(platforms, 23);
    EXPECT_EQ(prints, 43);
}

// A known number comes back unchanged and an unknown one as kNoValue: print 41 and platform 22,
// both "?" in the tests above, are turned into it.
TEST(NamingTables, ChecksPassKnownNumbersOnly)
{
    EXPECT_EQ(checkPrint(31), 31);
    EXPECT_EQ(checkPrint(41), kNoValue);
    EXPECT_EQ(checkPrint(24), 24);
    EXPECT_EQ(checkPlatform(65534), 65534);
    EXPECT_EQ(checkPlatform(18), 18);
    EXPECT_EQ(checkPlatform(20), 20);
    EXPECT_EQ(checkPlatform(22), kNoValue);
    EXPECT_EQ(checkPlatform(kNoValue), kNoValue);
}

} // namespace
} // namespace zel
