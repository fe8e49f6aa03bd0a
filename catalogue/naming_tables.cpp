/*
 * Turns class, platform and print numbers into display names through constant tables searched from
 * front to back. Platform and print lookups try a table of fixed names first, then one whose names
 * are built around a logger's name; class lookups settle three classes in code and take the rest
 * from a table. A number found by neither route becomes "?", and the check functions test for that
 * same text to decide whether a number is known.
 */
#include "catalogue/naming_tables.h"

#include <algorithm>
#include <array>
#include <span>

namespace zel {
namespace {

// No table entry may use this text as its name, or checkPlatform and checkPrint would report a
// listed number as unknown.
constexpr const char* kUnknown = "?";

struct Name {
    std::uint16_t key;
    const char* text;
};

// Logger models and radio modules. Classes 26135 and 26145 depend on the
// board print and are handled in getClassName; 26125 has no entry.
constexpr std::array<Name, 46> kClasses{{
    {26000, "Prototype"},
    {26113, "ZEL100"},
    {26114, "ZEL110"},
    {26115, "ZEL120"},
    {26116, "ZEL130"},
    {26117, "ZEL140"},
    {26118, "ZEL150"},
    {26119, "ZEL160"},
    {26120, "ZEL170"},
    {26121, "ZEL180"},
    {26122, "SD CARD"},
    {26123, "ZEL200"},
    {26124, "ZEL210"},
    {26126, "ZEL220"},
    {26127, "ZEL230"},
    {26128, "ZEL240"},
    {26129, "ZEL250"},
    {26130, "ZEL260"},
    {26131, "ZEL270"},
    {26132, "ZEL300"},
    {26133, "ZEL310"},
    {26134, "ZEL320"},
    {26136, "ZEL330"},
    {26137, "ZEL340"},
    {26138, "ZEL350"},
    {26139, "ZEL360"},
    {26140, "ZEL370"},
    {26141, "ZEL400"},
    {26142, "ZEL410"},
    {26143, "ZEL420"},
    {26144, "ZEL430"},
    {26146, "ZEL440"},
    {26147, "ZEL450"},
    {26148, "ZEL460"},
    {26149, "ZEL470"},
    {26150, "ZEL480"},
    {26151, "ZEL490"},
    {26152, "ZEL600"},
    {26153, "WLAN ZEL5x0R2"},
    {26155, "WLAN Production"},
    {26156, "BLE2 ZEL5x0R"},
    {26157, "BLE1 ZEL500R"},
    {26158, "ZEL610"},
    {51200, "BL"},
    {51201, "BL2"},
    {51202, "BL3"},
}};

// 20 is absent here because kComposedPlatforms supplies it. 0 is a listed platform, so a zeroed
// field gets a name and not "?".
constexpr std::array<Name, 22> kPlatforms{{
    {0, "F1612 A"},
    {1, "F1612 B"},
    {2, "F2617 B"},
    {3, "F1611 SD"},
    {4, "F1611 B"},
    {5, "F1610 B"},
    {6, "F1611 C"},
    {7, "F2617 C"},
    {8, "F5528 A"},
    {9, "F1611 D"},
    {10, "F2274 A"},
    {11, "F5340 SD"},
    {12, "F5328 A"},
    {13, "F5419 A"},
    {14, "F5438 A"},
    {15, "F5438 WD"},
    {16, "F5328 B"},
    {17, "F5328 C"},
    {18, "NINA"},
    {19, "BlueGiga"},
    {21, "F5438 WD2"},
    {0xFFFE, "F1611 C-SP"},
}};

// The gaps at 12, 24 to 29, 40 and 43 are filled by kComposedPrints; 41 and 42 are in neither
// table and give "?".
constexpr std::array<Name, 34> kPrints{{
    {0, "A0"},
    {1, "A1"},
    {2, "A2"},
    {3, "B3"},
    {4, "C1"},
    {5, "A3"},
    {6, "A5"},
    {7, "C2"},
    {8, "D1"},
    {9, "C3"},
    {10, "A6/A7/A8"},
    {11, "N1/2 Display"},
    {13, "PM0"},
    {14, "N1/2 DAC"},
    {15, "PB0"},
    {16, "E3"},
    {17, "B5"},
    {18, "A9b"},
    {19, "A10"},
    {20, "C5"},
    {21, "C6"},
    {22, "AR9"},
    {23, "PM3"},
    {30, "A9d"},
    {31, "NINA W1 UART"},
    {32, "NINA W1 SPI"},
    {33, "A10 WLAN UART"},
    {34, "A10 WLAN SPI"},
    {35, "NINA B3 UART"},
    {36, "BlueGiga UART"},
    {37, "A10e"},
    {38, "A10e WLAN UART"},
    {39, "A10e BLE UART"},
    {44, "A9e"},
}};

// Entries whose name embeds a logger model's name: prefix + name of class + suffix.
struct Composed {
    // Must not also be a key in the matching table of fixed names, which is searched first and
    // would hide this entry.
    std::uint16_t key;
    const char* prefix;
    // Needs an entry in kClasses: 26135, 26145 and 26154 are named only in getClassName and would
    // appear as "?" inside the text.
    std::uint16_t deviceClass;
    const char* suffix;
};

constexpr std::array<Composed, 1> kComposedPlatforms{{{20, "F5438 (", 26151, ")"}}};

// The suffix carries the closing bracket, so text can follow the model name inside it: 27 becomes
// "A10 (ZEL430B)" and 28 "A10 (ZEL450 v2)".
constexpr std::array<Composed, 9> kComposedPrints{{
    {12, "A7/A8 (", 26123, ")"},
    {24, "A9 (", 26142, ")"},
    {25, "A9 (", 26143, ")"},
    {26, "A10 (", 26144, ")"},
    {27, "A10 (", 26144, "B)"},
    {28, "A10 (", 26147, " v2)"},
    {29, "A9 (", 26141, " v2)"},
    {40, "A9 (", 26141, " v3)"},
    {43, "A11 (", 26151, ")"},
}};

constexpr std::uint16_t kPrintWlanUart = 38; // board "A10e WLAN UART"
constexpr std::uint16_t kPrintBleUart = 39; // board "A10e BLE UART"

// Returns nullptr when no entry has the key, which lets callers tell a miss from a name and choose
// their own fallback.
const char* find(std::span<const Name> table, std::uint16_t key)
{
    const auto it = std::find_if(table.begin(), table.end(), [key](const Name& name) { return name.key == key; });
    return it == table.end() ? nullptr : it->text;
}

std::string plainClassName(std::uint16_t deviceClass)
{
    const char* text = find(kClasses, deviceClass);
    return text ? text : kUnknown;
}

// An empty result means only that the key has no entry, because each prefix in the tables is
// non-empty; the callers rely on this.
std::string composedName(std::span<const Composed> table, std::uint16_t key)
{
    const auto it = std::find_if(table.begin(), table.end(), [key](const Composed& c) { return c.key == key; });
    if (it == table.end())
        return {};
    return it->prefix + plainClassName(it->deviceClass) + it->suffix;
}

// The two logger families built with a WLAN or a BLE radio board.
std::string byRadioBoard(const char* family, std::uint16_t print)
{
    if (print == kPrintWlanUart)
        return std::string(family) + "R2";
    if (print == kPrintBleUart)
        return std::string(family) + "R";
    // Any other print, kNoValue included, leaves the variant open: class 26135 then reads
    // "ZEL500Rx", against "ZEL500R2" for print 38.
    return std::string(family) + "Rx";
}

} // namespace

std::string getClassName(std::uint16_t deviceClass, std::uint16_t print)
{
    switch (deviceClass) {
    case 26135:
        return byRadioBoard("ZEL500", print);
    case 26145:
        return byRadioBoard("ZEL520", print);
    // Built from the entry for 26150, giving "WLAN ZEL480", so a change to that name carries over.
    case 26154:
        return "WLAN " + plainClassName(26150);
    default:
        return plainClassName(deviceClass);
    }
}

std::string getPlatformName(std::uint16_t platform)
{
    if (const char* text = find(kPlatforms, platform))
        return text;
    const std::string composed = composedName(kComposedPlatforms, platform);
    return composed.empty() ? kUnknown : composed;
}

std::string getPrintName(std::uint16_t print)
{
    if (const char* text = find(kPrints, print))
        return text;
    const std::string composed = composedName(kComposedPrints, print);
    return composed.empty() ? kUnknown : composed;
}

std::uint16_t checkPlatform(std::uint16_t platform)
{
    // The left side is a std::string, so this compares characters and not addresses. 0xFFFE is
    // listed and comes back unchanged.
    return getPlatformName(platform) == kUnknown ? kNoValue : platform;
}

std::uint16_t checkPrint(std::uint16_t print)
{
    // Composed names count as known too: 12 gives "A7/A8 (ZEL200)" and is returned, while 41
    // becomes 0xFFFF.
    return getPrintName(print) == kUnknown ? kNoValue : print;
}

} // namespace zel
