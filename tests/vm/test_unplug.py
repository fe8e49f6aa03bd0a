"""A converter pulled in the middle of a run: the kernel hangs its tty up, and
the run must end at once with the unplug as its reason, whether it was
waiting for the logger's answer or writing the image to it; the logger on
the other converter is updated all the same."""

import time
import unittest

from guest_case import HISTORY, GuestCase

# How soon after the pull the run must have ended.
END_SECONDS = 1.0
# The moment of the pull: the faulty logger's switches, and how the test
# knows the moment has come.
MOMENTS = {
    # The line goes dead at the 40th data command: the run waits for its answer.
    "waiting for an answer": (("--drop-after-data", "40"), "transcript", "the line goes dead"),
    # Every answer comes a byte at a time, 3 ms apart: the image's transfer
    # takes seconds, and the pull comes while frames of it are on their way.
    "writing the image": (("--pieces", "1"), "progress", None),
}
# How far the transfer has come when the converter is pulled, in percent.
PROGRESS = 5
MODES = ("station", "single port")
OPTIONS = ("--yes", "--json", "--history-db", HISTORY)


class UnplugTest(GuestCase):
    def test_pull_ends_the_run_at_once(self):
        for moment, (faults, sign, text) in MOMENTS.items():
            for mode in MODES:
                with self.subTest(moment=moment, mode=mode):
                    self.pull_mid_run(mode, faults, sign, text)
                self.reset()

    def pull_mid_run(self, mode, faults, sign, text):
        if mode == "station":
            self.start_cli("station", "--station", *OPTIONS)
            self.wait_in_guest("grep -q 'waiting for loggers' /tmp/job-station.out", 10)
        self.plug_logger("pulled", "ZELPULL1", *faults)
        self.plug_logger("kept", "ZELKEEP1")
        ports = {name: self.tty_of(converter.serial) for name, converter in self.converters.items()}
        jobs = {name: "station" for name in ports}
        if mode == "single port":
            for name, port in ports.items():
                self.start_cli(name, "--port", port, *OPTIONS)
            jobs = {name: name for name in ports}
        of = {name: (lambda event, port=port: event["port"] == port) for name, port in ports.items()}

        if sign == "transcript":
            self.wait_for_transcript("pulled", text, timeout=30)
        else:
            self.wait_for_event(jobs["pulled"], lambda e: of["pulled"](e) and e["event"] == "progress"
                                and e["value"] >= PROGRESS, 30)
        pulled_at = time.monotonic()
        self.pull("pulled")
        end = self.wait_for_event(jobs["pulled"], lambda e: of["pulled"](e) and e["event"] == "result", 10)
        self.assertLess(time.monotonic() - pulled_at, END_SECONDS, end)
        reasons = [e.get("reason", "") + " " + e["text"] for e in self.events(jobs["pulled"])
                   if of["pulled"](e) and e["event"] in ("failed", "result")]
        self.assertIn("unplugged", " ".join(reasons))
        self.assertNotEqual(end["code"], 0)

        kept = self.wait_for_event(jobs["kept"], lambda e: of["kept"](e) and e["event"] == "result", 60)
        self.assertEqual(kept["code"], 0, kept)


if __name__ == "__main__":
    unittest.main()
