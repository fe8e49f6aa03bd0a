"""A converter pulled in the middle of a run: the kernel hangs its tty up, and
the run must end at once with the unplug as its reason, whether it was
waiting for the logger's answer or writing the image to it; the logger on
the other converter is updated all the same."""

import time
import unittest

from guest_case import HISTORY, GuestCase

# How soon after the pull the run must have ended.
END_SECONDS = 1.0
# How far the transfer has come when the converter is pulled, in percent.
PROGRESS = 5
MODES = ("station", "single port")
OPTIONS = ("--yes", "--json", "--history-db", HISTORY)


def of(port, kind):
    """A test of an event: of the run on PORT, and of KIND."""
    return lambda event: event["port"] == port and event["event"] == kind


def line_went_dead(case, job, port):
    case.wait_for_transcript("pulled", "the line goes dead", timeout=30)


def transfer_under_way(case, job, port):
    case.wait_for_event(job, lambda e: of(port, "progress")(e) and e["value"] >= PROGRESS, 30)


# The moment of the pull: the faulty logger's switches, and how the test
# knows that the moment has come.
MOMENTS = {
    # The line goes dead at the 40th data command: the run waits for its answer.
    "waiting for an answer": (("--drop-after-data", "40"), line_went_dead),
    # Every answer comes a byte at a time, 3 ms apart: the image's transfer
    # takes seconds, and the pull comes while frames of it are on their way.
    "writing the image": (("--pieces", "1"), transfer_under_way),
}


class UnplugTest(GuestCase):
    def test_pull_ends_the_run_at_once(self):
        for moment, (faults, moment_came) in MOMENTS.items():
            for mode in MODES:
                with self.subTest(moment=moment, mode=mode):
                    self.pull_mid_run(mode, faults, moment_came)
                self.reset()

    def pull_mid_run(self, mode, faults, moment_came):
        jobs, ports = self.start_runs(mode, faults)
        moment_came(self, jobs["pulled"], ports["pulled"])
        pulled_at = time.monotonic()
        self.pull("pulled")
        end = self.wait_for_event(jobs["pulled"], of(ports["pulled"], "result"), 10)
        self.assertLess(time.monotonic() - pulled_at, END_SECONDS, end)
        self.assertNotEqual(end["code"], 0)
        failed = self.wait_for_event(jobs["pulled"], of(ports["pulled"], "failed"), 1)
        self.assertIn("unplugged", failed.get("reason", "") + " " + end["text"])
        kept = self.wait_for_event(jobs["kept"], of(ports["kept"], "result"), 60)
        self.assertEqual(kept["code"], 0, kept)

    def start_runs(self, mode, faults):
        """The job and the port of each logger's run: the pulled one's with FAULTS, the kept one's."""
        if mode == "station":
            self.start_cli("station", "--station", *OPTIONS)
            self.wait_in_guest("grep -q 'waiting for loggers' /tmp/job-station.out", 10)
        self.plug_logger("pulled", "ZELPULL1", *faults)
        self.plug_logger("kept", "ZELKEEP1")
        ports = {name: self.tty_of(converter.serial) for name, converter in self.converters.items()}
        if mode == "station":
            return {name: "station" for name in ports}, ports
        for name, port in ports.items():
            self.start_cli(name, "--port", port, *OPTIONS)
        return {name: name for name in ports}, ports

if __name__ == "__main__":
    unittest.main()
