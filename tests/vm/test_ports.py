"""The logger ports as the kernel's ftdi_sio driver and udev make them: the
port list, the package's udev rule, and the names and adapter serials that
the records keep."""

import re
import unittest

from guest_case import HISTORY, GuestCase


class PortsTest(GuestCase):
    def listed_ports(self):
        status, output = self.cli("--list-ports")
        self.assertEqual(status, 0, output)
        return sorted(line for line in output.splitlines() if line.startswith("/dev/"))

    def test_list_shows_exactly_the_converters_plugged_in(self):
        self.assertEqual(self.listed_ports(), [])
        # Each step: plug (+) or pull (-) a converter, then the list is those left.
        steps = [("+", "a", "ZELPORTA"), ("+", "b", "ZELPORTB"), ("-", "a", "ZELPORTA"), ("-", "b", "ZELPORTB")]
        plugged = []
        for action, name, serial in steps:
            with self.subTest(action=action, converter=serial):
                if action == "+":
                    self.plug_logger(name, serial)
                    plugged.append(serial)
                else:
                    self.pull(name, logger_gone=True)
                    plugged.remove(serial)
                    self.wait_in_guest(f"! ls /dev/serial/by-id 2>/dev/null | grep -q _{serial}-", 10)
                self.assertEqual(self.listed_ports(), sorted(self.tty_of(s) for s in plugged))
        self.assertIn("no logger port", self.cli("--list-ports")[1])

    def test_udev_rule_sets_the_latency_timer_the_by_id_link_and_keeps_modem_managers_away(self):
        self.plug_logger("a", "ZELLATE1")
        tty = self.tty_of("ZELLATE1")
        self.assertRegex(tty, r"^/dev/ttyUSB\d+$")
        name = tty.rsplit("/", 1)[1]
        # The emulation's own timer reads 0 until set: 1 is the rule's doing.
        self.assertEqual(self.guest.check(f"cat /sys/bus/usb-serial/devices/{name}/latency_timer").strip(), "1")
        properties = self.guest.check(f"udevadm info -q property -n {tty}")
        self.assertIn("uaccess", properties)
        # Modem managers leave the logger alone instead of probing it.
        self.assertIn("ID_MM_DEVICE_IGNORE=1", properties.splitlines())

    def test_record_keeps_the_port_and_reads_the_adapter_serial(self):
        serial = "ZELNAME7"
        self.plug_logger("a", serial)
        tty = self.tty_of(serial)
        link = self.guest.check(f"ls /dev/serial/by-id/*_{serial}-if00-port0").strip()
        # Whichever name the technician gives, the serial comes from the USB device.
        for given in (tty.removeprefix("/dev/"), tty, link):
            with self.subTest(port=given):
                self.guest.check(f"rm -f {HISTORY}")
                status, output = self.cli("--port", given, "--yes", "--read-info-only", "--history-db", HISTORY)
                self.assertIn(f'Start at serial port "{given}"', output)
                self.assertIn("Only read update info!", output)
                [record] = self.history()
                self.assertEqual((record["port"], record["result_code"]), (given, status))
                self.assertEqual((record["adapter_serial"], record["adapter_vendor"]), (serial, "0403"))
                listing = self.guest.check(f"zel-update-cli --history --history-db {HISTORY}")
                # The line names the record by its UUID, as the records server does.
                self.assertRegex(listing, rf"^{record['uuid'][:8]}  \S+  {re.escape(given)}  {serial}  ")

if __name__ == "__main__":
    unittest.main()
