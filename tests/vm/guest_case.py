"""The base of the tests on the real USB serial driver: one guest booted per
test class, converters plugged in with a simulated logger behind each, and
the product's command line run in the guest, in the foreground or as a job
in the background. Every test starts with no converter plugged in.

Set by ./run (vm_tests): ZEL_VM_IMAGES (the guest that make_guest.sh
made), ZEL_VM_SIM (the host's logger-sim) and ZEL_VM_WORK (a folder for the
consoles and the simulators' transcripts)."""

import json
import os
import re
import shlex
import sys
import time
import unittest
from pathlib import Path

from guest import Guest
from logger_sim import SimulatedLogger

IMAGES = Path(os.environ.get("ZEL_VM_IMAGES", "build/vm"))
SIMULATOR = Path(os.environ.get("ZEL_VM_SIM", "build/tools/logger-sim/logger-sim"))
WORK = Path(os.environ.get("ZEL_VM_WORK", "build/vm-work"))
HISTORY = "/root/history.db"
# What the kernel says of the converters in the console's log.
DRIVER_LINE = re.compile(r"ftdi_sio|FTDI USB Serial|ttyUSB")
POLL = 0.05


class Converter:
    """A converter of the test: its serial, the logger behind it, whether it is plugged in."""

    def __init__(self, serial, logger):
        self.serial = serial
        self.logger = logger
        self.plugged = True


class GuestCase(unittest.TestCase):
    # ZEL_TEST_SPEED_UP for the guest's command line: how many times faster
    # its waits pass (the fast-clock build's own 20 when None).
    speed_up = None

    @classmethod
    def setUpClass(cls):
        cls.guest = Guest(IMAGES, WORK / cls.__name__)
        cls.addClassCleanup(cls._show_driver_lines)
        cls.addClassCleanup(cls.guest.stop)
        cls.guest.boot()

    @classmethod
    def _show_driver_lines(cls):
        if not cls.guest.console_log.exists():
            return
        text = cls.guest.console_log.read_bytes()[-1024 * 1024:].decode(errors="replace")
        for line in text.splitlines():
            if DRIVER_LINE.search(line):
                print(f"{cls.__name__} kernel: {line.strip()}", file=sys.stderr)

    def setUp(self):
        self.converters = {}  # name -> Converter
        self.jobs = []
        self.addCleanup(self.reset)
        self.reset()

    def reset(self):
        """No job running, no converter plugged in, no record: as after the boot."""
        for job in self.jobs:
            self.guest.run(f"kill -9 $(cat /tmp/job-{job}.pid) 2>/dev/null")
        self.jobs = []
        for name in list(self.converters):
            self.pull(name, logger_gone=True)
        if self.guest.monitor is not None:
            self.wait_in_guest("! ls /dev/ttyUSB* >/dev/null 2>&1", 10)
            self.guest.check(f"rm -f {HISTORY} /tmp/job-*")

    # --- converters ---------------------------------------------------------

    def plug_logger(self, name, serial, *faults):
        """A converter NAME with USB serial number SERIAL, a fresh simulated
        logger with the fault switches FAULTS behind it; returns once udev
        has made its by-id link."""
        logger = SimulatedLogger(SIMULATOR, faults, transcript=self.transcript(name))
        self.converters[name] = Converter(serial, logger)
        self.guest.plug(name, serial, logger.tty)
        self.wait_for_link(serial)

    def pull(self, name, logger_gone=False):
        """Pulls converter NAME; with LOGGER_GONE its logger goes too."""
        converter = self.converters[name]
        if self.guest.monitor is not None:
            if converter.plugged:
                # The logger falls quiet as the cable comes out: qemu 7.2 can
                # crash when bytes reach a converter while it is being pulled.
                converter.logger.pause()
                self.guest.unplug(name)
            if logger_gone:
                self.guest.close_line(name)
        converter.plugged = False
        if logger_gone:
            converter.logger.stop()
            del self.converters[name]

    def plug_back(self, name):
        """Converter NAME plugged in again, with the same logger behind it."""
        self.guest.replug(name, self.converters[name].serial)
        self.converters[name].logger.resume()
        self.converters[name].plugged = True

    def power_cycle(self, name, *faults):
        """Converter NAME unplugged, a fresh simulated logger behind it, plugged in again."""
        serial = self.converters[name].serial
        self.pull(name, logger_gone=True)
        self.plug_logger(name, serial, *faults)

    def transcript(self, name):
        return WORK / f"{self.id()}-{name}.txt"

    def wait_for_transcript(self, name, text, timeout=10.0):
        """Waits until the simulated logger behind NAME has noted TEXT."""
        deadline = time.monotonic() + timeout
        while text not in self.transcript(name).read_text(errors="replace")[-65536:]:
            if time.monotonic() > deadline:
                self.fail(f"the logger behind {name} did not note {text!r} within {timeout} s")
            time.sleep(POLL)

    def tty_of(self, serial):
        """The /dev/ttyUSBn behind the by-id link of the converter SERIAL."""
        return self.guest.check(f"readlink -f /dev/serial/by-id/*_{serial}-if00-port0").strip()

    def wait_for_link(self, serial, timeout=10.0):
        self.wait_in_guest(f"ls /dev/serial/by-id 2>/dev/null | grep -q _{serial}-if00", timeout)

    # --- the guest ----------------------------------------------------------

    def wait_in_guest(self, condition, timeout):
        """Waits until the guest's shell CONDITION holds, for at most TIMEOUT s."""
        tries = max(1, int(timeout / POLL))
        command = f"i=0; until {condition}; do i=$((i+1)); [ $i -ge {tries} ] && exit 1; sleep {POLL}; done"
        status, _ = self.guest.run(command, timeout + 10)
        if status != 0:
            self.fail(f"not within {timeout} s: {condition}")

    def cli(self, *arguments, timeout=60.0):
        """(exit status, output) of zel-update-cli ARGUMENTS in the guest."""
        return self.guest.run(self._cli_line(arguments) + " 2>&1", timeout)

    def _cli_line(self, arguments):
        speed = f"ZEL_TEST_SPEED_UP={self.speed_up} " if self.speed_up else ""
        return speed + "zel-update-cli " + " ".join(shlex.quote(a) for a in arguments)

    def start_cli(self, name, *arguments):
        """zel-update-cli ARGUMENTS as a job in the guest's background."""
        files = f"/tmp/job-{name}"
        inner = f"{self._cli_line(arguments)} & echo $! >{files}.pid; wait $!; echo $? >{files}.rc"
        self.guest.check(f"sh -c {shlex.quote(inner)} >{files}.out 2>&1 &")
        self.jobs.append(name)

    def job_output(self, name):
        return self.guest.check(f"cat /tmp/job-{name}.out")

    def stop_job(self, name):
        """Ctrl+C to job NAME: the station stops as a technician stops it."""
        self.guest.check(f"kill -INT $(cat /tmp/job-{name}.pid)")

    def job_end(self, name, timeout=60.0):
        """(exit status, output) of job NAME once it has ended."""
        self.wait_in_guest(f"[ -s /tmp/job-{name}.rc ]", timeout)
        self.jobs.remove(name)
        return int(self.guest.check(f"cat /tmp/job-{name}.rc")), self.job_output(name)

    def events(self, name):
        return json_lines(self.job_output(name))

    def wait_for_event(self, name, predicate, timeout, nth=1):
        """The NTH event of job NAME's --json output that PREDICATE accepts."""
        deadline = time.monotonic() + timeout
        while True:
            found = [event for event in self.events(name) if predicate(event)]
            if len(found) >= nth:
                return found[nth - 1]
            if time.monotonic() > deadline:
                self.fail(f"no such event of {name} within {timeout} s:\n{self.job_output(name)}")
            time.sleep(POLL)

    def history(self):
        """The update records of the guest's history, oldest first."""
        return list(reversed(json_lines(self.guest.check(f"zel-update-cli --history --json --history-db {HISTORY}"))))


def json_lines(text):
    """The JSON objects of TEXT, one a line; other lines are left out."""
    objects = []
    for line in text.splitlines():
        if line.startswith("{"):
            try:
                objects.append(json.loads(line))
            except json.JSONDecodeError:
                pass
    return objects
