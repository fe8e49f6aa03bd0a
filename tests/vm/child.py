"""Programs that the harness starts (qemu, the simulated loggers) end with it,
however it ends: killed, interrupted or failed halfway through a test."""

import ctypes
import signal

PR_SET_PDEATHSIG = 1


def die_with_parent():
    """For subprocess.Popen's preexec_fn: the kernel kills the child when the harness goes."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
