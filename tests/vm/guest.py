"""The guest: Debian's kernel under qemu with an xHCI controller, on which
qemu's emulated FTDI converters are plugged and pulled through its monitor.
Commands run in the guest through the agent of its init (guest_init.sh) on a
virtio console. What the guest sends is untrusted: every read is bounded in
time and size."""

import os
import secrets
import socket
import subprocess
import time
from pathlib import Path

from child import die_with_parent
from qmp import Qmp, connect_when_there

BOOT_SECONDS = 60.0
# A short first try of KVM: where /dev/kvm is there but a guest would hang
# on it, the boot falls back to TCG after this.
KVM_BOOT_SECONDS = 15.0
MAX_OUTPUT = 1024 * 1024
READY = b"@@ready@@\n"


class GuestError(Exception):
    pass


class Guest:
    def __init__(self, images, workdir):
        """IMAGES: the folder with vmlinuz and initramfs.cpio (make_guest.sh)."""
        self._images = Path(images)
        self.workdir = Path(workdir)
        self.console_log = self.workdir / "console.log"
        self._process = None
        self._agent = None
        self._buffer = b""
        self.monitor = None

    # --- life ---------------------------------------------------------------

    def boot(self):
        """Boots the guest and waits for its agent; KVM first where asked for
        and usable, with a bound, TCG otherwise."""
        if os.environ.get("ZEL_VM_KVM") == "1" and os.access("/dev/kvm", os.R_OK | os.W_OK):
            try:
                self._start("kvm", KVM_BOOT_SECONDS)
                return
            except (GuestError, OSError):
                self.stop()
        self._start("tcg", BOOT_SECONDS)

    def stop(self):
        """Ends qemu, whatever state it is in."""
        for channel in (self.monitor, self._agent):
            if channel is not None:
                channel.close()
        self.monitor = self._agent = None
        if self._process is not None:
            self._process.kill()
            self._process.wait(timeout=10)
            self._process = None

    def _start(self, accel, timeout):
        self.workdir.mkdir(parents=True, exist_ok=True)
        agent_path, monitor_path = self.workdir / "agent.sock", self.workdir / "qmp.sock"
        for path in (agent_path, monitor_path):
            path.unlink(missing_ok=True)
        with open(self.workdir / "qemu.log", "ab") as log:
            self._process = subprocess.Popen(self._command(accel, agent_path, monitor_path),
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                             preexec_fn=die_with_parent)
        deadline = time.monotonic() + timeout
        self.monitor = Qmp(monitor_path, timeout)
        self._agent = connect_when_there(agent_path, timeout)
        self._read_until(READY, deadline)
        self._buffer = self._buffer.split(READY, 1)[1]

    def _command(self, accel, agent_path, monitor_path):
        return ["qemu-system-x86_64", "-accel", accel, "-m", "512", "-smp", "1",
                "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
                "-kernel", str(self._images / "vmlinuz"), "-initrd", str(self._images / "initramfs.cpio"),
                "-append", "console=ttyS0 panic=-1 loglevel=7",
                "-serial", f"file:{self.console_log}",
                "-qmp", f"unix:{monitor_path},server=on,wait=off",
                "-device", "virtio-serial-pci",
                "-chardev", f"socket,id=agent,path={agent_path},server=on,wait=off",
                "-device", "virtconsole,chardev=agent",
                "-device", "virtio-rng-pci",
                "-device", "qemu-xhci,id=xhci"]

    # --- commands -----------------------------------------------------------

    def run(self, command, timeout=30.0):
        """(exit status, output) of COMMAND, a line for the guest's sh."""
        if "\n" in command:
            raise ValueError("one line only")
        token = secrets.token_hex(8)
        self._agent.sendall(f"{token} {command}\n".encode())
        end = f"\n@@{token} ".encode()
        self._read_until(b"@@\n", time.monotonic() + timeout, after=end)
        output, rest = self._buffer.split(end, 1)
        status, self._buffer = rest.split(b"@@\n", 1)
        return int(status), output.decode(errors="replace")

    def check(self, command, timeout=30.0):
        """The output of COMMAND, which must succeed."""
        status, output = self.run(command, timeout)
        if status != 0:
            raise GuestError(f"{command}: status {status}: {output}")
        return output

    def _read_until(self, marker, deadline, after=b""):
        """Reads until MARKER follows AFTER (or stands alone) in the buffer."""
        while not self._holds(marker, after):
            left = deadline - time.monotonic()
            if left <= 0:
                raise GuestError(f"the guest did not answer in time; its console: {self.console_log}")
            if len(self._buffer) > MAX_OUTPUT:
                raise GuestError("the guest sent more than a command's output may be")
            self._agent.settimeout(left)
            try:
                chunk = self._agent.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise GuestError(f"the guest closed its console; see {self.console_log}")
            self._buffer += chunk

    def _holds(self, marker, after):
        start = self._buffer.find(after) if after else 0
        return start >= 0 and self._buffer.find(marker, start + len(after)) >= 0

    # --- converters ---------------------------------------------------------

    def plug(self, name, serial, tty):
        """An emulated FTDI converter with USB serial number SERIAL whose far
        side is the host's pseudo-terminal TTY; NAME names its parts."""
        self.monitor.execute("chardev-add", id=f"line-{name}",
                             backend={"type": "serial", "data": {"device": tty}})
        self.replug(name, serial)

    def replug(self, name, serial):
        """Converter NAME plugged in again, on the line it had."""
        self.monitor.execute("device_add", driver="usb-serial", id=name, bus="xhci.0",
                             chardev=f"line-{name}", serial=serial)

    def unplug(self, name, timeout=5.0):
        """Pulls converter NAME; its line to the host stays open (qemu keeps
        the pseudo-terminal), ready for replug()."""
        self.monitor.execute("device_del", id=name)
        self.monitor.wait_event("DEVICE_DELETED", timeout, device=name)

    def close_line(self, name):
        """Closes the line of a pulled converter NAME: the logger behind it is gone."""
        self.monitor.execute("chardev-remove", id=f"line-{name}")
