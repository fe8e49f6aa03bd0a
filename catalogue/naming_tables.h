#pragma once
// Names for the numbers by which loggers, radio modules and firmware headers
// identify a device: the device class, the platform (processor or module
// family) and the board print. A number without a name gives "?".

#include <cstdint>
#include <string>

namespace zel {

inline constexpr std::uint16_t kNoValue = 0xFFFF;

// The board print matters only for the two logger classes that exist in a
// WLAN and a BLE variant (26135, 26145); pass kNoValue when it is unknown.
std::string getClassName(std::uint16_t deviceClass, std::uint16_t print);
std::string getPlatformName(std::uint16_t platform);
std::string getPrintName(std::uint16_t print);

// The number unchanged when the table knows it, else kNoValue.
std::uint16_t checkPlatform(std::uint16_t platform);
std::uint16_t checkPrint(std::uint16_t print);

} // namespace zel
