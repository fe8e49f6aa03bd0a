"""A simulated logger on the host (tools/logger-sim): the far side of one
emulated converter in the guest."""

import os
import re
import select
import signal
import subprocess
import time

from child import die_with_parent

START_SECONDS = 10.0
PORT_LINE = re.compile(rb"^logger-sim: simulated logger on (/dev/pts/\d+)\n")


class SimulatedLogger:
    def __init__(self, program, arguments=(), transcript=None):
        """Starts logger-sim with ARGUMENTS (its fault switches) and waits for its port."""
        command = [str(program), *arguments]
        if transcript is not None:
            command += ["--transcript", str(transcript)]
        self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        self.tty = self._port(time.monotonic() + START_SECONDS)

    def _port(self, deadline):
        line = b""
        while not line.endswith(b"\n") and len(line) < 200:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._process.stdout], [], [], left)[0]:
                break
            byte = os.read(self._process.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        match = PORT_LINE.match(line)
        if not match:
            self.stop()
            raise RuntimeError(f"logger-sim did not name its port: {line!r}")
        return match.group(1).decode()

    def pause(self):
        """The logger falls quiet: it sends nothing until resume()."""
        self._process.send_signal(signal.SIGSTOP)

    def resume(self):
        self._process.send_signal(signal.SIGCONT)

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            self.resume()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait(timeout=5)
        self._process.stdout.close()
