"""Whole updates through the kernel's ftdi_sio driver: the baud rates the
worker sets reach the simulated logger through the converter, and the module
is verified after its restart."""

import unittest

from guest_case import HISTORY, GuestCase

NEW_VERSION = "1.10"


class UpdateTest(GuestCase):
    def assert_updated(self, record, serial):
        self.assertEqual((record["result_code"], record["adapter_serial"]), (0, serial), record)
        self.assertEqual((record["module_version"], record["module_version_after"]), ("1.09", NEW_VERSION))

    def test_whole_update_verified(self):
        self.plug_logger("a", "ZELUPD01")
        status, output = self.cli("--port", "ttyUSB0", "--yes", "--history-db", HISTORY)
        self.assertEqual(status, 0, output)
        self.assertIn(f"V{NEW_VERSION} succesfully completed", output.splitlines()[-1])
        [record] = self.history()
        self.assert_updated(record, "ZELUPD01")
        self.assertGreater(record["bytes_sent"], 0)

    def test_two_converters_at_once(self):
        serials = {"a": "ZELTWO0A", "b": "ZELTWO0B"}
        for name, serial in serials.items():
            self.plug_logger(name, serial)
        ports = {serial: self.tty_of(serial) for serial in serials.values()}
        status, output = self.cli("--port", ports["ZELTWO0A"], "--port", ports["ZELTWO0B"], "--yes",
                                  "--history-db", HISTORY)
        self.assertEqual(status, 0, output)
        records = {record["port"]: record for record in self.history()}
        self.assertEqual(sorted(records), sorted(ports.values()))
        for serial, port in ports.items():
            with self.subTest(adapter=serial):
                self.assert_updated(records[port], serial)


if __name__ == "__main__":
    unittest.main()
