/*
 * Checks the two steps that decide whether a device event calls for a new port list.
 * portChangeFromUdev turns udev's action and subsystem strings into a PortChangeEvent, and
 * isPortChange says whether that event matters. Each step is tested on its own with a table, and
 * PrintTo makes a failed row readable.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "link/port_change.h"

namespace zel {

// GoogleTest finds this through the argument's namespace, so it must stay in zel itself; inside
// the unnamed namespace below it would not be found.
void PrintTo(const PortChangeEvent& event, std::ostream* out)
{
    // Indexed by the enumerators' values, so the order here must follow the enums.
    static const char* const kinds[] = {"arrival", "removal", "other"};
    static const char* const types[] = {"serial port", "other device"};
    *out << kinds[static_cast<int>(event.kind)] << " of " << types[static_cast<int>(event.deviceType)];
}

namespace {

using Kind = PortChangeEvent::Kind;
using DeviceType = PortChangeEvent::DeviceType;

TEST(PortChange, OnlyASerialPortArrivingOrLeavingChangesThePortList)
{
    const struct {
        PortChangeEvent event;
        bool portChange;
    } cases[] = {
        {{Kind::Arrival, DeviceType::SerialPort}, true},
        {{Kind::Removal, DeviceType::SerialPort}, true},
        {{Kind::Other, DeviceType::SerialPort}, false},
        {{Kind::Arrival, DeviceType::Other}, false},
        {{Kind::Removal, DeviceType::Other}, false},
        {{Kind::Other, DeviceType::Other}, false},
        {PortChangeEvent{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPortChange(c.event), c.portChange) << testing::PrintToString(c.event);
}

TEST(PortChange, UdevActionsAndSubsystems)
{
    // Action and subsystem are judged separately and by exact match: "Add" is no arrival and
    // "ttyUSB" is no serial port, yet "remove" of "usb" is still a removal, of another device.
    const struct {
        const char* action;
        const char* subsystem;
        PortChangeEvent event;
    } cases[] = {
        {"add", "tty", {Kind::Arrival, DeviceType::SerialPort}},
        {"remove", "tty", {Kind::Removal, DeviceType::SerialPort}},
        {"change", "tty", {Kind::Other, DeviceType::SerialPort}},
        {"bind", "tty", {Kind::Other, DeviceType::SerialPort}},
        {"move", "tty", {Kind::Other, DeviceType::SerialPort}},
        {"", "tty", {Kind::Other, DeviceType::SerialPort}},
        {"Add", "tty", {Kind::Other, DeviceType::SerialPort}},
        {"add", "block", {Kind::Arrival, DeviceType::Other}},
        {"remove", "usb", {Kind::Removal, DeviceType::Other}},
        {"add", "", {Kind::Arrival, DeviceType::Other}},
        {"add", "ttyUSB", {Kind::Arrival, DeviceType::Other}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portChangeFromUdev(c.action, c.subsystem), c.event) << c.action << " / " << c.subsystem;
}

} // namespace
} // namespace zel
