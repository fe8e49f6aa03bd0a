"""A logger switched off and on again after its update: its converter leaves
the bus and comes back with a fresh logger behind it, which is updated again,
by the station as it is plugged in and by a run started by hand alike."""

import unittest

from guest_case import HISTORY, GuestCase

SERIAL = "ZELCYCL1"
OPTIONS = ("--yes", "--json", "--history-db", HISTORY)


class PowerCycleTest(GuestCase):
    def test_updated_again_after_a_power_cycle(self):
        for mode, update in (("station", self.station_update), ("single port", self.single_update)):
            with self.subTest(mode=mode):
                self.plug_logger("a", SERIAL)
                if mode == "station":
                    self.start_cli("station", "--station", *OPTIONS)
                for turn in (1, 2):
                    if turn == 2:
                        self.power_cycle("a")
                    self.assertEqual(update(turn), 0)
                records = self.history()
                self.assertEqual([(r["adapter_serial"], r["result_code"], r["module_version_after"]) for r in records],
                                 [(SERIAL, 0, "1.10")] * 2)
            self.reset()

    def station_update(self, turn):
        """The result of the station's TURN-th run, which the plug started."""
        return self.wait_for_event("station", lambda e: e["event"] == "result", 60, nth=turn)["code"]

    def single_update(self, _turn):
        status, output = self.cli("--port", self.tty_of(SERIAL), *OPTIONS)
        self.assertIn('"event":"result"', output)
        return status


if __name__ == "__main__":
    unittest.main()
