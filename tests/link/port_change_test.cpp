/*
 * Checks how a device event is judged to change the list of ports, and how udev's action and
 * subsystem strings become such an event. The two tables meet in PortChangeEvent: the second test
 * produces the values that the first one judges.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "link/port_change.h"

namespace zel {

// Lets a failed check print words instead of raw bytes. GoogleTest finds it through the event's
// namespace, so it must stay outside the unnamed one.
void PrintTo(const PortChangeEvent& event, std::ostream* out)
{
    // Indexed by the enum's value, so the order must follow the enumerators.
    static const char* const kinds[] = {"arrival", "removal", "other"};
    static const char* const types[] = {"serial port", "other device"};
    *out << kinds[static_cast<int>(event.kind)] << " of " << types[static_cast<int>(event.deviceType)];
}

namespace {

using Change = PortChangeEvent::Kind;
using DeviceType = PortChangeEvent::DeviceType;

TEST(PortChange, OnlyASerialPortArrivingOrLeavingChangesThePortList)
{
    const struct {
        PortChangeEvent event;
        bool portChange;
    } cases[] = {
        {{Change::Arrival, DeviceType::SerialPort}, true},
        {{Change::Removal, DeviceType::SerialPort}, true},
        {{Change::Other, DeviceType::SerialPort}, false},
        {{Change::Arrival, DeviceType::Other}, false},
        {{Change::Removal, DeviceType::Other}, false},
        {{Change::Other, DeviceType::Other}, false},
        {PortChangeEvent{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPortChange(c.event), c.portChange) << testing::PrintToString(c.event);
}

TEST(PortChange, UdevActionsAndSubsystems)
{
    // Both strings must match exactly: "Add" is no arrival and "ttyUSB" is no serial port. The two
    // are judged separately, so an unknown one leaves the other's result intact.
    const struct {
        const char* action;
        const char* subsystem;
        PortChangeEvent event;
    } cases[] = {
        {"add", "tty", {Change::Arrival, DeviceType::SerialPort}},
        {"remove", "tty", {Change::Removal, DeviceType::SerialPort}},
        {"change", "tty", {Change::Other, DeviceType::SerialPort}},
        {"bind", "tty", {Change::Other, DeviceType::SerialPort}},
        {"move", "tty", {Change::Other, DeviceType::SerialPort}},
        {"", "tty", {Change::Other, DeviceType::SerialPort}},
        {"Add", "tty", {Change::Other, DeviceType::SerialPort}},
        {"add", "block", {Change::Arrival, DeviceType::Other}},
        {"remove", "usb", {Change::Removal, DeviceType::Other}},
        {"add", "", {Change::Arrival, DeviceType::Other}},
        {"add", "ttyUSB", {Change::Arrival, DeviceType::Other}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portChangeFromUdev(c.action, c.subsystem), c.event) << c.action << " / " << c.subsystem;
}

} // namespace
} // namespace zel
