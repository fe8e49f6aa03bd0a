"""A converter pulled while the module restarts after its image: the run
still holds its tty open, so the kernel gives the converter a new name when
it comes back. The run must find its own adapter again by its serial, and
must not verify a module behind any other adapter."""

import unittest

from guest_case import HISTORY, GuestCase

SERIAL = "ZELBACK1"
OTHER = "ZELOTHR2"
OPTIONS = ("--yes", "--json", "--history-db", HISTORY)


class RestartTest(GuestCase):
    # The settle of 25 s passes in 5 s: time for the pull and the plug to be
    # announced on the bus while the run waits.
    speed_up = 5

    def test_adapter_pulled_during_the_restart(self):
        # What comes back on the bus, and whether the run then succeeds.
        cases = [
            ("the same adapter", self.plug_same, True),
            ("nothing", lambda port: None, False),
            # Its logger reports the image's version already: only its serial tells it apart.
            ("another adapter", lambda port: self.plug_logger("other", OTHER, "--firmware-version", "0x010A"), False),
        ]
        for back, plug, succeeds in cases:
            with self.subTest(back=back):
                self.restart_with(plug, succeeds)
            self.reset()

    def plug_same(self, port):
        self.plug_back("a")
        self.wait_for_link(SERIAL)
        # The run holds the old tty: the adapter is back under another name.
        self.assertNotEqual(self.tty_of(SERIAL), port)

    def restart_with(self, plug, succeeds):
        self.plug_logger("a", SERIAL)
        port = self.tty_of(SERIAL)
        self.start_cli("run", "--port", port, *OPTIONS)
        self.wait_for_event("run", lambda e: e["event"] == "settle", 60)
        self.pull("a")
        plug(port)
        status, output = self.job_end("run", 60)
        [record] = self.history()
        self.assertEqual(record["adapter_serial"], SERIAL)
        if succeeds:
            self.assertEqual(status, 0, output)
            self.assertEqual(record["module_version_after"], "1.10")
        else:
            self.assertNotEqual(status, 0, output)
            self.assertIsNone(record["module_version_after"], output)
            # It says which logger is missing: by its adapter, or by the port it was on.
            reason = record["result_reason"] or ""
            self.assertTrue(SERIAL in reason or port in reason, reason)


if __name__ == "__main__":
    unittest.main()
