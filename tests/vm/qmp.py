"""qemu's monitor protocol (QMP) on a unix socket: commands and their answers,
and the events that arrive between them, read with a bound on time and size."""

import json
import socket
import time

# No answer or event of the commands used here comes near this.
MAX_LINE = 64 * 1024


class QmpError(Exception):
    pass


class Qmp:
    def __init__(self, path, timeout):
        self._socket = connect_when_there(path, timeout)
        self._buffer = b""
        self._events = []
        self._read_message(time.monotonic() + timeout)  # the greeting
        self.execute("qmp_capabilities")

    def close(self):
        self._socket.close()

    def execute(self, command, timeout=10.0, **arguments):
        """The command's return value; its error raises QmpError."""
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self._socket.sendall(json.dumps(message).encode() + b"\n")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if "event" in answer:
                self._events.append(answer)
            elif "error" in answer:
                raise QmpError(f"{command}: {answer['error'].get('desc', answer['error'])}")
            elif "return" in answer:
                return answer["return"]

    def wait_event(self, name, timeout, **data):
        """The first event NAME whose data has the items given, waiting at most TIMEOUT s."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self._events:
                if event["event"] == name and data.items() <= event.get("data", {}).items():
                    self._events.remove(event)
                    return event
            self._events.append(self._read_message(deadline))

    def _read_message(self, deadline):
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise QmpError("qemu's monitor did not answer in time")
            if len(self._buffer) > MAX_LINE:
                raise QmpError("qemu's monitor sent a line too long")
            self._socket.settimeout(left)
            try:
                chunk = self._socket.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise QmpError("qemu's monitor closed")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)


def connect_when_there(path, timeout):
    """A connection to the unix socket PATH, which qemu makes soon after its start."""
    deadline = time.monotonic() + timeout
    while True:
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            client.connect(str(path))
            return client
        except (FileNotFoundError, ConnectionRefusedError):
            client.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)
